#pragma once

namespace zb::pluginhost
{
/** What the watched thread did while a RealtimeScope was open on it. */
struct RealtimeCounts
{
    int allocations = 0; ///< operator new and delete calls, every form
    int locks = 0; ///< blocking mutex, read-write lock, condition and semaphore waits
};

/** Watches the calling thread for allocations and blocking locks that a loaded plug-in makes,
    until destroyed. The hooks are linked into the test host executable, which exports them so
    that the plug-in's calls reach them; calls made by the executable's own code (JUCE's hosting
    side, the test) are not counted. One scope in the process at a time. */
class RealtimeScope
{
public:
    RealtimeScope();
    ~RealtimeScope();

    RealtimeCounts counts() const;

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;
};
} // namespace zb::pluginhost
