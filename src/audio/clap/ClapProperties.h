#pragma once

namespace clap_juce_extensions
{
/** Stands where the CLAP wrapper's processor base goes, with the member the processor reads:
    whether the CLAP wrapper hosts this instance. Until the CLAP build exists no instance is
    ever hosted by it. The CLAP wrapper's own base replaces this header without any change to
    the processor. */
struct clap_properties
{
    explicit clap_properties (bool indicateClapSupport = true) { (void) indicateClapSupport; }
    virtual ~clap_properties() = default;

    /** True only in the CLAP wrapper; set by it before the host sees the instance. */
    bool is_clap = false;
};
} // namespace clap_juce_extensions
