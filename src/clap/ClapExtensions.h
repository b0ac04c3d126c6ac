#pragma once

namespace zb::clap
{
/** The plug-in extension table of the given CLAP id, or null for one we do not offer. The
    tables are shared by every instance; each call finds its instance through the plug-in. */
const void* extensionFor (const char* id);
} // namespace zb::clap
