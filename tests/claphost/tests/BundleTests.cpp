// Checks every CLAP bundle of ours must pass, whatever processor it wraps.
#include "BundleFixture.h"

#include <cmath>
#include <cstring>

namespace zb::claphost
{
TEST_F (BundleTest, FactoryOffersOneDescriptorWithTheProductsFacts)
{
    // Everything expected comes from expected(), so the same checks serve bundles with different
    // products. Asking for index 1 when the count is 1 is the first position past the end and has
    // to give null.
    const auto& factory = bundle().factory();
    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);
    EXPECT_EQ (factory.get_plugin_descriptor (&factory, 1), nullptr);
    const auto* d = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));

    // The wanted side is a std::string, so the comparison is by content and not by pointer. Each
    // actual pointer is checked for null first, because building a std::string from null is
    // undefined.
    const struct
    {
        const char* field;
        const char* actual;
        std::string wanted;
    } rows[] = {
        { "id", d->id, expected().id },
        { "name", d->name, expected().name },
        { "vendor", d->vendor, expected().vendor },
        { "version", d->version, expected().version },
    };
    for (const auto& row : rows)
    {
        ASSERT_NE (row.actual, nullptr) << row.field;
        EXPECT_EQ (std::string (row.actual), row.wanted) << row.field;
    }

    std::vector<std::string> features;
    // The feature list is an array of C strings closed by a null entry. A null array is read as an
    // empty list, and the vector comparison below makes the order of the features count too.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, expected().features);
}

TEST_F (BundleTest, FactoryCreatesOnlyItsOwnId)
{
    Host host (bundle());
    // The foreign id is tried first, so the second call also shows that a refused creation leaves
    // the host and the bundle usable.
    EXPECT_FALSE (host.create ("com.example.other"));
    EXPECT_TRUE (host.create (expected().id.c_str()));
    EXPECT_EQ (bundle().entry().get_factory ("clap.no-such-factory"), nullptr);
}

TEST_F (BundleTest, PortsAreOneMainStereoPairProcessedInPlace)
{
    auto host = instance();
    const auto* ports = host->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    // Both directions have to describe the same layout and differ only in the port name.
    for (bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (host->plugin(), isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (host->plugin(), 0, isInput, &info));
        EXPECT_EQ (info.id, 0u);
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // This field names the id of the partner port in the other direction. Both ports have id
        // 0, so 0 on each side pairs them with each other and lets a host hand over one buffer for
        // both; no pairing would be CLAP_INVALID_ID.
        EXPECT_EQ (info.in_place_pair, 0u);
        EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
        EXPECT_FALSE (ports->get (host->plugin(), 1, isInput, &info));
    }
}

TEST_F (BundleTest, BypassIsASteppedAutomatableParameterWithValuesAndTexts)
{
    auto host = instance();
    const auto* params = host->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    const auto id = bypassId (*host);
    ASSERT_NE (id, CLAP_INVALID_ID);
    // Hosts store the id with automation: it is the hash of the parameter id "bypass".
    EXPECT_EQ (id, 0x5dcb1cadu);

    clap_param_info_t info {};
    // Parameters are listed by index but addressed by id, so the list is searched for the entry
    // whose id matches. The break keeps that entry in info for the checks that follow.
    for (uint32_t i = 0; i < params->count (host->plugin()); ++i)
        if (params->get_info (host->plugin(), i, &info) && info.id == id)
            break;
    EXPECT_STREQ (info.name, "Bypass");
    EXPECT_NE (info.flags & CLAP_PARAM_IS_STEPPED, 0u);
    EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    EXPECT_EQ (info.min_value, 0.0);
    EXPECT_EQ (info.max_value, 1.0);
    EXPECT_EQ (info.default_value, 0.0);

    const struct
    {
        double value;
        const char* text;
    } rows[] = { { 0.0, "Off" }, { 1.0, "On" } };
    for (const auto& row : rows)
    {
        char text[64];
        ASSERT_TRUE (params->value_to_text (host->plugin(), id, row.value, text, sizeof (text)));
        EXPECT_STREQ (text, row.text);
        // Starting at -1, which is outside the range 0 to 1, keeps an output that was never
        // written from passing as "Off".
        double back = -1.0;
        ASSERT_TRUE (params->text_to_value (host->plugin(), id, row.text, &back));
        EXPECT_EQ (back, row.value);
    }

    double value = -1.0;
    ASSERT_TRUE (params->get_value (host->plugin(), id, &value));
    EXPECT_EQ (value, 0.0);
    // The change travels through flush, without any audio block: 0 is read before it and 1 after
    // it.
    InputEvents in;
    in.addParameter (id, 1.0);
    OutputEvents out;
    params->flush (host->plugin(), in.list(), out.list());
    ASSERT_TRUE (params->get_value (host->plugin(), id, &value));
    EXPECT_EQ (value, 1.0);
    EXPECT_TRUE (out.received().empty()) << "a host's own change must not come back to it";
    EXPECT_FALSE (params->get_value (host->plugin(), id + 1, &value));
}

TEST_F (BundleTest, StateRestoresInAnotherInstanceWhateverTheChunkSizes)
{
    const struct
    {
        // The sizes 1, 3, 5 and 7 split the data at awkward places and differ between saving and
        // loading, while 1 << 20 is far larger than a small state needs and so covers the
        // undivided case.
        size_t saveChunk, loadChunk;
    } rows[] = { { 1, 1 }, { 3, 7 }, { 4096, 5 }, { 1u << 20, 1u << 20 } };

    auto first = instance();
    const auto id = bypassId (*first);
    InputEvents in;
    // Bypass is moved away from its default of 0. Otherwise a load that did nothing would still
    // give a matching state in a fresh instance.
    in.addParameter (id, 1.0);
    first->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (first->plugin(), in.list(), nullptr);
    std::string reference;
    ASSERT_TRUE (first->save (reference, 1u << 20));
    ASSERT_FALSE (reference.empty());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.saveChunk) + "/" + std::to_string (row.loadChunk));
        std::string saved;
        ASSERT_TRUE (first->save (saved, row.saveChunk));
        EXPECT_EQ (saved, reference);
        // A new instance for each row starts from the defaults, so a value restored in an earlier
        // row cannot hide a failed load.
        auto second = instance();
        ASSERT_TRUE (second->load (saved, row.loadChunk));
        std::string again;
        ASSERT_TRUE (second->save (again, 1u << 20));
        EXPECT_EQ (again, reference);
    }
}

TEST_F (BundleTest, AudioPassesThroughBitIdenticalAtEveryRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool inPlace : { false, true })
            for (bool bypassed : { false, true })
            {
                SCOPED_TRACE (std::to_string (rate) + (inPlace ? " in place" : " separate") + (bypassed ? " bypassed" : ""));
                auto host = active (rate, 4096);
                InputEvents events;
                // The same event list goes along with each block of this run, so the bypass value
                // is sent again every time and stays constant.
                events.addParameter (bypassId (*host), bypassed ? 1.0 : 0.0);
                uint32_t seed = 1;
                for (uint32_t frames : varyingBlockSizes (4096, 40, (uint32_t) rate))
                {
                    // The seed rises with each block, so output left over from the block before
                    // would not match the new input.
                    StereoBlock block (frames, seed++);
                    // The input is copied before processing, because with shared buffers the
                    // plug-in writes its output over it.
                    const auto left = block.left, right = block.right;
                    if (inPlace)
                        block.inPlace();
                    ASSERT_EQ (host->process (block.inputs, block.outputs, frames, nullptr, &events), CLAP_PROCESS_CONTINUE);
                    // Comparing bytes allows no tolerance: even 0.0 turned into -0.0 would fail,
                    // although the two compare equal as floats.
                    ASSERT_EQ (std::memcmp (block.outputs[0][0], left.data(), frames * sizeof (float)), 0) << frames;
                    ASSERT_EQ (std::memcmp (block.outputs[0][1], right.data(), frames * sizeof (float)), 0) << frames;
                }
            }
}

TEST_F (BundleTest, ProcessRefusesBlocksLargerThanActivatedAndAnInactiveInstance)
{
    auto host = instance();
    // The buffers hold 600 frames, enough for the largest call below, so the refused call never
    // describes more audio than there is.
    StereoBlock block (600, 1);
    // 64 frames would be an acceptable size, which leaves the missing activation as the reason for
    // the error.
    EXPECT_EQ (host->process (block.inputs, block.outputs, 64), CLAP_PROCESS_ERROR);
    ASSERT_TRUE (host->activate (48000.0, 1, 512));
    // With a maximum of 512, 600 is refused and exactly 512 is accepted, so the limit itself is
    // still allowed. The accepted block also shows that a refusal does not disable the instance.
    EXPECT_EQ (host->process (block.inputs, block.outputs, 600), CLAP_PROCESS_ERROR);
    EXPECT_EQ (host->process (block.inputs, block.outputs, 512), CLAP_PROCESS_CONTINUE);
}

} // namespace zb::claphost
