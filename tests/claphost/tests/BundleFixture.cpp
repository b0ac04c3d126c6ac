/*
 * Chooses the CLAP bundle under test, loads it and supplies tests with hosts, parameter ids and
 * audio. A fixture's expected() gives the path and plug-in id; bundle() loads by that path,
 * instance() creates a plug-in on it and active() also activates it. Loaded bundles sit in a
 * static map shared by the fixtures, while each call to instance() makes a new Host.
 */
#include "BundleFixture.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

namespace zb::claphost
{
namespace
{
    // Empty parts are kept: "a||b" gives "a", "" and "b", and empty text gives one empty part. The
    // field count in expectedBundle relies on this.
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;)
        {
            const auto at = text.find (separator, start);
            parts.push_back (text.substr (start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos)
                return parts;
            start = at + 1;
        }
    }
} // namespace

Expected fixtureBundle()
{
    return { ZB_CLAP_FIXTURE, "com.zembroline.clap-fixture", "Clap Fixture", "Zembroline", "0.1.0", { "audio-effect", "utility" } };
}

Expected expectedBundle()
{
    const char* env = std::getenv ("ZB_CLAP_BUNDLE");
    if (env == nullptr || *env == '\0')
        return fixtureBundle();
    const auto fields = split (env, '|');
    // Five bars make six fields. Any other count selects the fixture without a message, so a bar
    // inside a name does too.
    if (fields.size() != 6)
        return fixtureBundle();
    return { fields[0], fields[1], fields[2], fields[3], fields[4], split (fields[5], ',') };
}

const Expected& BundleTest::expected() const
{
    // Computed on the first call; later changes to the environment variable have no effect.
    static const Expected e = expectedBundle();
    return e;
}

const Expected& FixtureTest::expected() const
{
    static const Expected e = fixtureBundle();
    return e;
}

const Bundle& LoadedBundle::bundle()
{
    // Loaded once per path and kept until the process ends, as a host keeps a scanned bundle.
    static std::map<std::string, std::unique_ptr<Bundle>> loaded;
    // A new path inserts a null slot, which marks the bundle as not yet loaded.
    auto& slot = loaded[expected().path];
    if (slot == nullptr)
    {
        std::string error;
        slot = Bundle::open (expected().path, error);
        if (slot == nullptr)
        {
            ADD_FAILURE() << "cannot load " << expected().path << ": " << error;
            // The function returns a reference and has none to give without a bundle, so the whole
            // run stops.
            std::abort();
        }
    }
    return *slot;
}

std::unique_ptr<Host> LoadedBundle::instance()
{
    auto host = std::make_unique<Host> (bundle());
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value. The host is
    // returned even when creation failed.
    EXPECT_TRUE (host->create (expected().id.c_str()));
    return host;
}

std::unique_ptr<Host> LoadedBundle::active (double rate, uint32_t maxFrames)
{
    auto host = instance();
    EXPECT_TRUE (host->activate (rate, 1, maxFrames));
    return host;
}

clap_id bypassId (Host& host)
{
    const auto* params = host.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (params == nullptr)
        return CLAP_INVALID_ID;
    for (uint32_t i = 0; i < params->count (host.plugin()); ++i)
    {
        clap_param_info_t info {};
        // info is read only after get_info succeeds; the first match by index wins.
        if (params->get_info (host.plugin(), i, &info) && (info.flags & CLAP_PARAM_IS_BYPASS) != 0)
            return info.id;
    }
    return CLAP_INVALID_ID;
}

clap_id parameterNamed (Host& host, const std::string& name)
{
    const auto* params = host.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (params == nullptr)
        return CLAP_INVALID_ID;
    for (uint32_t i = 0; i < params->count (host.plugin()); ++i)
    {
        clap_param_info_t info {};
        // The whole name must match, including case.
        if (params->get_info (host.plugin(), i, &info) && name == info.name)
            return info.id;
    }
    return CLAP_INVALID_ID;
}

// The outputs start at 9.0, outside the noise range of -1 to 1, so samples the plug-in never wrote
// stand out.
StereoBlock::StereoBlock (uint32_t frames, uint32_t seed)
    : left (frames), right (frames), outLeft (frames, 9.0f), outRight (frames, 9.0f)
{
    // The same seed and length repeat the same noise within one build.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (uint32_t i = 0; i < frames; ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }
    inputs = { { left.data(), right.data() } };
    outputs = { { outLeft.data(), outRight.data() } };
}

// Processing then overwrites left and right, so a test that needs the input afterwards must copy
// it first; outLeft and outRight stay at 9.0.
void StereoBlock::inPlace()
{
    outputs = { { left.data(), right.data() } };
}
} // namespace zb::claphost
