#pragma once

#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zb::claphost
{
/** The bundle under test and the descriptor it must show. */
struct Expected
{
    std::string path, id, name, vendor, version;
    std::vector<std::string> features;
};

/** From ZB_CLAP_BUNDLE ("path|id|name|vendor|version|feature,feature"), else the fixture. */
Expected expectedBundle();
/** The wrapper's test bundle and its descriptor. */
Expected fixtureBundle();

/** Loads the bundle once for the test executable and gives each test a fresh host. */
class LoadedBundle : public ::testing::Test
{
protected:
    /** A host with an initialised instance; the test fails when creation fails. */
    std::unique_ptr<Host> instance();
    /** The same, activated and processing. */
    std::unique_ptr<Host> active (double rate = 48000.0, uint32_t maxFrames = 4096);

    virtual const Expected& expected() const = 0;
    const Bundle& bundle();
};

class BundleTest : public LoadedBundle
{
protected:
    const Expected& expected() const override;
};

class FixtureTest : public LoadedBundle
{
protected:
    const Expected& expected() const override;
};

/** The id of the parameter that carries CLAP's bypass flag, or CLAP_INVALID_ID. */
clap_id bypassId (Host& host);
/** The id of the parameter of the given name, or CLAP_INVALID_ID. */
clap_id parameterNamed (Host& host, const std::string& name);

/** Planar stereo audio that a test hands to process. */
struct StereoBlock
{
    explicit StereoBlock (uint32_t frames, uint32_t seed);
    std::vector<float> left, right, outLeft, outRight;
    std::vector<std::vector<float*>> inputs, outputs;
    /** The outputs point at the inputs, as a host processing in place does. */
    void inPlace();
};
} // namespace zb::claphost
