// Cost of one 32-sample chunk through each effect kind, the way a voice or the main section runs it.
#include "graph/EngineProfile.h"
#include "nodes/Node.h"
#include "nodes/NodeRegistry.h"
#include "runtime/SmoothedValue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Stands in for the engine around a single node: it owns the parameter records and supplies the
// input signal, so the node can run without a compiled graph.
struct Rig
{
    std::unique_ptr<zb::Node> node;
    // The node's parameter slots point into this vector, so it must not be resized once they are
    // linked.
    std::vector<zb::SmoothedValue> records;
    zb::Transport transport;

    Rig (const std::string& type, const std::vector<std::pair<std::string, double>>& settings)
        : node (zb::createNode (type))
    {
        const auto* def = zb::engineProfile().findNode (type);
        node->def = def;
        node->values.resize (def->params.size());
        records.resize (def->params.size());
        node->params.resize (def->params.size());
        node->inputs.resize (def->inputs.size());
        node->outputs.resize (def->outputs.size());
        for (size_t i = 0; i < def->params.size(); ++i)
            node->values[i] = def->params[i].def;
        // Overrides go in after the defaults and before the slots are filled below, since each
        // slot copies its value from here.
        for (const auto& [name, value] : settings)
            node->values[(size_t) def->paramIndex (name)] = value;
        for (size_t i = 0; i < def->params.size(); ++i)
        {
            auto& slot = node->params[i];
            slot.def = &def->params[i];
            slot.smoothed = &records[i];
            slot.value = (float) node->values[i];
            // Every sample of the chunk holds the same value, so parameters stay constant
            // throughout the run.
            for (auto& s : slot.samples)
                s = slot.value;
        }
        // Both channels get the same sine of amplitude 0.5. At 0.05 radians per sample and 48 kHz
        // that is about 382 Hz.
        for (auto& port : node->inputs)
            for (int i = 0; i < zb::kChunkSize; ++i)
                port.buffer[0][i] = port.buffer[1][i] = (float) (0.5 * std::sin (0.05 * i));
        node->prepare (48000.0);
        node->reset();
    }
};

void chunk (benchmark::State& state, const std::string& type, std::vector<std::pair<std::string, double>> settings)
{
    // Built before the timed loop, so allocation and preparation are not measured.
    Rig rig (type, settings);
    for (auto _ : state)
    {
        rig.node->update (rig.transport);
        rig.node->process (0, zb::kChunkSize);
        benchmark::DoNotOptimize (rig.node->outputs[0].current[0][0]);
    }
    // Items are samples, so the reported rate is samples per second for each effect.
    state.SetItemsProcessed (state.iterations() * zb::kChunkSize);
}
} // namespace

BENCHMARK_CAPTURE (chunk, svf, std::string ("svf@1"), {});
BENCHMARK_CAPTURE (chunk, eq, std::string ("eq@1"), {});
BENCHMARK_CAPTURE (chunk, gain, std::string ("gain@1"), {});
BENCHMARK_CAPTURE (chunk, mix, std::string ("mix@1"), {});
BENCHMARK_CAPTURE (chunk, width, std::string ("width@1"), {});
// The setting is a choice index, not the factor: 0, 1 and 2 go with the x1, x2 and x4 runs.
BENCHMARK_CAPTURE (chunk, saturate_x1, std::string ("saturate@1"), { { "oversample", 0 } });
BENCHMARK_CAPTURE (chunk, saturate_x2, std::string ("saturate@1"), { { "oversample", 1 } });
BENCHMARK_CAPTURE (chunk, saturate_x4, std::string ("saturate@1"), { { "oversample", 2 } });
BENCHMARK_CAPTURE (chunk, chorus, std::string ("chorus@1"), {});
BENCHMARK_CAPTURE (chunk, delay, std::string ("delay@1"), {});
BENCHMARK_CAPTURE (chunk, reverb, std::string ("reverb@1"), {});
