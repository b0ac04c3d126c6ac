#pragma once

#include <string>

namespace demo
{
/** Writes the demo instrument as a ".zb" package (a ZIP archive of its manifest, graph and
    presets) at the path: per voice a saw through a state-variable filter into a VCA driven
    by an ADSR, with cutoff, release and level parameters and two presets. Returns "" on
    success, else what went wrong. */
std::string writeDemoInstrument (const std::string& path);

} // namespace demo
