#pragma once

namespace clap_juce_extensions
{
/** Base of a processor that wants to know whether the CLAP wrapper hosts it. The wrapper sets
    is_clap on every instance it creates, before the host sees the instance; under any other
    wrapper it stays false. */
struct clap_properties
{
    explicit clap_properties (bool indicateClapSupport = true) { (void) indicateClapSupport; }
    virtual ~clap_properties() = default;

    bool is_clap = false;
};
} // namespace clap_juce_extensions
