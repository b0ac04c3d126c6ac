// Renders every source, envelope and LFO node and runs the sample resampler on fixed input,
// writing the raw float output to stdout. scripts/test.d/40-sources-determinism.sh builds this with GCC and
// Clang at -O0 and -O2 and requires the four outputs to be identical byte for byte.
#include "graph/EngineProfile.h"
#include "nodes/NodeKinds.h"
#include "runtime/SmoothedValue.h"
#include "samples/Resampler.h"
#include "samples/SampleBuffer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<int, double>>;

void emit (const float* data, size_t n) { std::fwrite (data, sizeof (float), n, stdout); }

zb::NodeDef lfoDef()
{
    // Only the sync options are read by the node; they are the node reference's, in order.
    zb::NodeDef def;
    def.params.resize (8);
    def.params[2].options = { "off", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/2d", "1/4d", "1/8d", "1/16d", "1/2t", "1/4t", "1/8t", "1/16t" };
    return def;
}

void render (std::unique_ptr<zb::Node> node, size_t paramCount, const Settings& settings, const zb::NodeDef* def = nullptr, const zb::SampleBuffer* buffer = nullptr)
{
    zb::VoiceSources voice;
    for (int i = 0; i < zb::kChunkSize; ++i)
        voice.pitch[i] = 61.3f;
    voice.velocity = 0.7;
    voice.noteSequence = 12345;
    std::vector<zb::SmoothedValue> fixed (paramCount);
    node->def = def;
    node->voice = &voice;
    node->params.resize (paramCount);
    node->outputs.resize (1);
    node->values.assign (paramCount, 0.0);
    node->sampleSlot = &buffer;
    for (size_t i = 0; i < paramCount; ++i)
        node->params[i].smoothed = &fixed[i];
    for (const auto& [index, v] : settings)
    {
        auto& p = node->params[(size_t) index];
        p.value = (float) v;
        for (float& s : p.samples)
            s = (float) v;
        node->values[(size_t) index] = v;
    }
    zb::Transport transport;
    transport.bpm = 133.0;
    node->prepare (48000.0);
    node->reset();
    node->noteOn();
    for (int chunk = 0; chunk < 256; ++chunk)
    {
        if (chunk == 200)
            node->noteOff();
        node->update (transport);
        node->process (0, zb::kChunkSize);
        emit (node->outputs[0].current[0], zb::kChunkSize);
        emit (node->outputs[0].current[1], zb::kChunkSize);
        transport.ppq += transport.bpm / 60.0 * zb::kChunkSize / 48000.0;
    }
}
} // namespace

int main()
{
    std::vector<float> source (20000);
    std::uint32_t seed = 1;
    for (auto& s : source)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (float) ((double) (seed >> 8) / 8388608.0 - 1.0);
    }
    zb::SampleBuffer sample;
    sample.stereo = true;
    zb::resampleSincStereo (source, source, 44100, 48000, sample.left, sample.right);
    emit (sample.left.data(), sample.left.size());
    const auto down = zb::resampleSinc (source, 96000, 44100);
    emit (down.data(), down.size());

    // Indices are the node reference's parameter order.
    for (int wave = 0; wave < 4; ++wave)
        render (zb::makeOscNode(), 11, { { 0, wave }, { 3, 13 }, { 5, 100 }, { 6, 7 }, { 7, 30 }, { 8, 80 }, { 9, 37 }, { 10, -3 } });
    for (int type = 0; type < 3; ++type)
        render (zb::makeNoiseNode(), 4, { { 0, type }, { 1, 900 }, { 2, -1 }, { 3, 77 } });
    render (zb::makeSamplerNode(), 10, { { 1, 57 }, { 2, 37 }, { 4, 100 }, { 5, 10 }, { 6, 1 }, { 7, 20 }, { 8, 60 }, { 9, -2 } }, nullptr, &sample);
    render (zb::makeAdsrNode(), 5, { { 0, 11 }, { 1, 35 }, { 2, 40 }, { 3, 20 }, { 4, 60 } });
    const auto def = lfoDef();
    for (int wave = 0; wave < 5; ++wave)
        for (int sync : { 0, 11 })
            render (zb::makeLfoNode(), 8, { { 0, wave }, { 1, 37.7 }, { 2, sync }, { 3, 80 }, { 4, 30 }, { 6, 0 }, { 7, 99 } }, &def);
    return 0;
}
