// A parameter change queued around a load: it lands on the instance it is applied to, converted
// with that instance's package, and the mirror answers it before anything is rendered.

#include "RuntimeFixtures.h"

#include "package/ParsedPlugin.h"
#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
/** The test effect with "amp" on 0..0.5 instead of 0..1: the same normalised value means half. */
rt::Package narrow()
{
    auto p = rt::effect ("zbp_narrow0001");
    p.manifest["parameters"][0]["max"] = 0.5;
    p.manifest["parameters"][0]["default"] = 0.4;
    return p;
}

struct Rig
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    ~Rig() { zb_engine_destroy (engine); }

    const zb::PluginInstance& current() const { return *engine->currentInstance(); }

    /** The value slot of the parameter's first binding in the current instance. */
    const zb::SmoothedValue& slotOf (int index) const
    {
        return current().valueSlot (current().compiledGraph().bindings[(size_t) index][0].slot);
    }
};

TEST (ParameterHandOver, AChangeRightAfterALoadRampsOnTheNewInstanceFromTheNextChunk)
{
    struct Case
    {
        const char* name;
        std::optional<rt::Package> before; // playing when the new package is loaded
        rt::Package after;
        int index;
        double normalized;
        double plain; // converted with the new package's ranges
        double mapped; // what the bound node parameter heads for
    };
    const Case cases[] = {
        { "first load", std::nullopt, rt::effect(), 0, 0.25, 0.25, 0.25 },
        { "crossfade to other ranges", rt::effect(), narrow(), 0, 0.5, 0.25, 0.25 },
        { "crossfade to a package with more parameters", rt::gateInstrument(), rt::effect(), 1, 0.5, 5.0, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig s;
        if (c.before)
        {
            ASSERT_EQ (c.before->loadInto (s.engine), 0);
            rt::renderLeft (s.engine, 64);
        }
        ASSERT_EQ (c.after.loadInto (s.engine), 0) << zb_engine_last_error (s.engine);

        zb_engine_set_param (s.engine, c.index, c.normalized, 5);
        EXPECT_EQ (zb_engine_param_value (s.engine, c.index), c.plain) << "the mirror answers before the render";

        rt::renderLeft (s.engine, 32); // installs the new instance; the change is not due yet
        ASSERT_EQ (s.current().plugin().manifest.id, c.after.manifest["id"].get<std::string>());
        EXPECT_EQ (s.engine->fadingInstance() != nullptr, c.before.has_value()) << "crossfading";
        const auto& slot = s.slotOf (c.index);
        const double initial = slot.end;
        EXPECT_EQ (slot.remaining, 0);
        EXPECT_NE (slot.target, c.mapped);

        rt::renderLeft (s.engine, 32); // the next chunk start applies it with a ramp
        EXPECT_EQ (slot.start, initial);
        EXPECT_EQ (slot.target, c.mapped);
        EXPECT_EQ (slot.remaining, s.current().smoothingChunkCount() - 1);
        EXPECT_EQ (zb_engine_param_value (s.engine, c.index), c.plain);
    }
}

TEST (ParameterHandOver, AChangeQueuedBeforeAHandOverIsConvertedForTheInstanceItLandsOn)
{
    struct Case
    {
        const char* name;
        std::function<void (zb::Engine*)> between;
        double plain; // 0.5 normalised, converted with the package that plays when it is due
    };
    const Case cases[] = {
        { "a load of other ranges", [] (zb::Engine* e)
          { ASSERT_EQ (narrow().loadInto (e), 0); },
          0.25 },
        { "a rebuild at a new rate", [] (zb::Engine* e)
          { ASSERT_EQ (zb_engine_prepare (e, 44100, 512), 0); },
          0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig s;
        ASSERT_EQ (rt::effect().loadInto (s.engine), 0);
        rt::renderLeft (s.engine, 64);

        zb_engine_set_param (s.engine, 0, 0.5, 40); // due at the chunk of sample 128
        c.between (s.engine);
        rt::renderLeft (s.engine, 96);

        EXPECT_EQ (s.slotOf (0).target, c.plain);
        EXPECT_EQ (zb_engine_param_value (s.engine, 0), c.plain) << "the mirror ends at what plays";
    }
}
} // namespace
