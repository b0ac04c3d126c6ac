#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** The one way bytes from outside (the network, files other processes write, other programs'
    answers) become text. JUCE takes any byte run handed to it as well-formed UTF-8; a lead
    byte left at the end of a run makes later string operations step over the terminator and
    read memory that was never sent.

    Well-formed UTF-8 is kept exactly. Every ill-formed sequence (a stray continuation byte, an
    overlong form, a surrogate, a value past U+10FFFF, a sequence cut short by the end or by a
    byte that does not continue it) becomes one U+FFFD per maximal ill-formed part, as browsers
    decode. A NUL, which a juce::String cannot hold without losing what follows, becomes U+FFFD
    too. Reads exactly size bytes, never more; data may be null when size is 0. Any thread. */
juce::String decodeForeignText (const void* data, size_t size);

/** The same for a whole block. */
juce::String decodeForeignText (const juce::MemoryBlock& bytes);

} // namespace zb::net
