#pragma once

// Counts heap allocations, frees and blocking mutex locks made by one thread while a
// RealtimeScope is open on it. The allocation functions and pthread_mutex_lock of the test
// executable are replaced, so calls from JUCE, the standard library and shared libraries such
// as Rubber Band are seen too.
//
// Defines the replacements: include this header in exactly one source file of a test
// executable. Under a sanitizer, which owns the allocation functions itself, nothing is
// replaced and every report is empty (hooksActive says so).

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ZB_REALTIME_HOOKS 0
#else
#define ZB_REALTIME_HOOKS 1
#endif

namespace zb::testing
{
/** False under a sanitizer: the counts are then always 0. */
constexpr bool hooksActive = ZB_REALTIME_HOOKS != 0;

namespace hooks
{
    inline thread_local bool counting = false;
    inline std::atomic<int> allocations { 0 };
    inline std::atomic<int> frees { 0 };
    inline std::atomic<int> locks { 0 };

    // Out of line so that a debugger can stop on it: "break zb::testing::hooks::allocationSeen".
    [[gnu::noinline]] inline void allocationSeen()
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
    }

    inline void noteAllocation()
    {
        if (counting)
            allocationSeen();
    }
} // namespace hooks

/** What one thread did while a scope was open. */
struct RealtimeReport
{
    int allocations = 0;
    int frees = 0;
    int locks = 0;
};

/** Counts on the calling thread from construction to report(); one open scope at a time. */
class RealtimeScope
{
public:
    RealtimeScope()
    {
        hooks::allocations = 0;
        hooks::frees = 0;
        hooks::locks = 0;
        hooks::counting = true;
    }
    ~RealtimeScope() { hooks::counting = false; }

    RealtimeReport report()
    {
        hooks::counting = false;
        return { hooks::allocations.load(), hooks::frees.load(), hooks::locks.load() };
    }
};
} // namespace zb::testing

#if ZB_REALTIME_HOOKS
extern "C"
{
    void* malloc (size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size) __THROW
    {
        zb::testing::hooks::noteAllocation();
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void free (void* p) __THROW
    {
        if (p != nullptr && zb::testing::hooks::counting)
            zb::testing::hooks::frees.fetch_add (1, std::memory_order_relaxed);
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* m) __THROWNL
    {
        // Looked up without a function-local static: its guard would lock a mutex itself.
        using Lock = int (*) (pthread_mutex_t*);
        static std::atomic<Lock> real { nullptr };
        Lock next = real.load (std::memory_order_acquire);
        if (next == nullptr)
        {
            next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            real.store (next, std::memory_order_release);
        }
        if (zb::testing::hooks::counting)
            zb::testing::hooks::locks.fetch_add (1, std::memory_order_relaxed);
        return next (m);
    }
}
#endif
