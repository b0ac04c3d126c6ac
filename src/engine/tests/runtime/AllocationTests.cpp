// Shows the render path allocation-free: operator new is replaced for this test executable
// and counts calls made while a thread has counting switched on.

#include "RuntimeFixtures.h"

#include "runtime/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// This file replaces the global allocation functions with malloc and free to count calls;
// GCC takes the pair for a mismatch.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept
{
    if (counting && p != nullptr)
        allocations.fetch_add (1);
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }

namespace
{
/** Renders with counting on; returns the allocations and frees it made. */
int countedRender (zb::Engine* engine, int samples, int block)
{
    std::vector<float> l ((size_t) block), r ((size_t) block);
    float* out[2] = { l.data(), r.data() };
    allocations = 0;
    counting = true;
    for (int done = 0; done < samples; done += block)
        zb_engine_render (engine, nullptr, out, block);
    counting = false;
    return allocations.load();
}

void queueAll (zb::Engine* engine)
{
    counting = true;
    for (int n = 0; n < 16; ++n)
        rt::midi (engine, 0x90, 48 + n, 100, n * 7);
    rt::midi (engine, 0xE0, 0, 0x50, 3);
    rt::midi (engine, 0xB0, 64, 127, 9);
    rt::midi (engine, 0xB0, 74, 90, 9);
    zb_engine_set_param (engine, 0, 0.3, 17);
    zb_engine_set_param (engine, 1, 0.9, 40);
    zb_engine_select_preset (engine, 1, 100);
    zb_engine_transport (engine, 128, 2.0, 1, 0);
    counting = false;
}

TEST (RenderPath, NeverAllocates)
{
    // The counter itself works.
    allocations = 0;
    counting = true;
    delete new int (1);
    counting = false;
    ASSERT_EQ (allocations.load(), 2);

    zb::Engine* engine = zb_engine_create (48000, 512);
    ASSERT_EQ (rt::synth (8).loadInto (engine), 0) << zb_engine_last_error (engine);
    EXPECT_EQ (countedRender (engine, 512, 512), 0) << "install";

    queueAll (engine);
    EXPECT_EQ (allocations.load(), 0) << "queueing events";
    EXPECT_EQ (countedRender (engine, 2048, 512), 0) << "notes, stealing, parameters, presets";
    EXPECT_NE (rt::renderLeft (engine, 64)[63], 0.0f) << "the voices sound";

    // A package change: install, crossfade, retire. The change queued before the load is
    // converted again for the new package when it is due.
    counting = true;
    zb_engine_set_param (engine, 0, 0.6, 300);
    counting = false;
    auto other = rt::synth (4);
    other.manifest["id"] = "zbp_synth0002";
    ASSERT_EQ (other.loadInto (engine), 0);
    queueAll (engine);
    EXPECT_EQ (countedRender (engine, 4096, 100), 0) << "crossfade with odd block sizes";

    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_prepare (engine, 44100, 512), 0);
    EXPECT_EQ (countedRender (engine, 1024, 256), 0) << "rebuild at a new rate";

    for (int n = 0; n < 16; ++n)
        rt::midi (engine, 0x80, 48 + n, 0);
    rt::midi (engine, 0xB0, 120, 0);
    EXPECT_EQ (countedRender (engine, 1024, 64), 0) << "all sound off";
    zb_engine_destroy (engine);
}
} // namespace
