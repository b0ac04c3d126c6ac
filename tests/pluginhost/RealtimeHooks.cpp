// Replaces the global allocation functions and the blocking pthread calls for the test host
// executable. Each counts only while the calling thread has a RealtimeScope open, and only when
// the plug-in made the call: JUCE's own hosting code in this executable takes a lock and sizes
// its channel lists inside processBlock, which is not the plug-in's doing. Then it forwards to
// malloc/free or to the C library's own function.

#include "RealtimeHooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

// The replacements pair operator new with free; GCC takes that for a mismatch.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
thread_local bool watching = false;
thread_local bool inHook = false;
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };
const void* executableBase = nullptr;

bool isSystemLibrary (const char* path)
{
    return path != nullptr && (std::strncmp (path, "/lib/", 5) == 0 || std::strncmp (path, "/usr/lib/", 9) == 0 || std::strncmp (path, "/lib64/", 7) == 0);
}

enum class Caller
{
    host,
    plugin,
    system
};

Caller classify (const void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fbase == executableBase)
        return Caller::host;
    return isSystemLibrary (info.dli_fname) ? Caller::system : Caller::plugin;
}

/** Who asked: the hook's direct caller when that is this executable (the host) or a plug-in;
    when it is a system library (libstdc++ growing a string, say), the first frame further out
    that is not. */
bool calledByPlugin (const void* caller)
{
    const auto direct = classify (caller);
    if (direct != Caller::system)
        return direct == Caller::plugin;

    void* frames[48];
    const int depth = backtrace (frames, 48);
    int i = 0;
    while (i < depth && frames[i] != caller)
        ++i;
    for (++i; i < depth; ++i)
    {
        const auto who = classify (frames[i]);
        if (who != Caller::system)
            return who == Caller::plugin;
    }
    return false;
}

void count (std::atomic<int>& counter, const void* caller)
{
    if (! watching || inHook)
        return;
    inHook = true;
    if (calledByPlugin (caller))
    {
        counter.fetch_add (1, std::memory_order_relaxed);
        // ZB_HOST_TRAP stops a debugger at the offending call.
        if (std::getenv (&counter == &locks ? "ZB_HOST_TRAP_LOCK" : "ZB_HOST_TRAP") != nullptr)
            __builtin_trap();
    }
    inHook = false;
}

void* allocate (std::size_t size, const void* caller)
{
    count (allocations, caller);
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller)
{
    count (allocations, caller);
    auto align = static_cast<std::size_t> (alignment);
    if (align < sizeof (void*))
        align = sizeof (void*);
    void* p = nullptr;
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        return nullptr;
    return p;
}

void release (void* p, const void* caller) noexcept
{
    if (p != nullptr)
        count (allocations, caller);
    std::free (p);
}

void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

#define ZB_CALLER __builtin_return_address (0)

void* operator new (std::size_t size)
{
    return orThrow (allocate (size, ZB_CALLER));
}
void* operator new[] (std::size_t size) { return orThrow (allocate (size, ZB_CALLER)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, ZB_CALLER); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, ZB_CALLER); }
void* operator new (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment, ZB_CALLER)); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment, ZB_CALLER)); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment, ZB_CALLER); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment, ZB_CALLER); }

void operator delete (void* p) noexcept { release (p, ZB_CALLER); }
void operator delete[] (void* p) noexcept { release (p, ZB_CALLER); }
void operator delete (void* p, std::size_t) noexcept { release (p, ZB_CALLER); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, ZB_CALLER); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, ZB_CALLER); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, ZB_CALLER); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, ZB_CALLER); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, ZB_CALLER); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, ZB_CALLER); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, ZB_CALLER); }

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        count (locks, ZB_CALLER);
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        count (locks, ZB_CALLER);
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        count (locks, ZB_CALLER);
        return real (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        static auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*)> (dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
        count (locks, ZB_CALLER);
        return real (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        static auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
        count (locks, ZB_CALLER);
        return real (condition, mutex, until);
    }

    int sem_wait (sem_t* semaphore)
    {
        static auto real = next<int (*) (sem_t*)> ("sem_wait");
        count (locks, ZB_CALLER);
        return real (semaphore);
    }
}

namespace zb::pluginhost
{
RealtimeScope::RealtimeScope()
{
    if (executableBase == nullptr)
    {
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&classify), &info) != 0)
            executableBase = info.dli_fbase;
        // The first backtrace loads the unwinder; do it before anything is watched.
        void* frames[4];
        backtrace (frames, 4);
    }
    allocations.store (0);
    locks.store (0);
    watching = true;
}

RealtimeScope::~RealtimeScope()
{
    watching = false;
}

RealtimeCounts RealtimeScope::counts() const
{
    return { allocations.load(), locks.load() };
}
} // namespace zb::pluginhost
