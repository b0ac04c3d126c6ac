// The sample resampler's speed and quality, side by side with libsamplerate and libsoxr on
// the same input (one second of mono audio). Quality figures are counters of each run, in dB
// relative to the input tone: passband ripple, the gain near the band edge, and the worst
// alias or image in the output band and below 20 kHz.
#include "samples/Resampler.h"
#include "samples/SampleFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#if ZB_HAVE_REFERENCE_RESAMPLERS
#include <samplerate.h>
#include <soxr.h>
#endif

namespace
{
using Converter = std::function<std::vector<float> (const std::vector<float>&, double, double)>;

std::vector<float> tone (size_t n, double frequency, double rate, double amplitude = 0.5)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (float) (amplitude * std::sin (2.0 * M_PI * frequency * (double) i / rate));
    return v;
}

// Amplitude of one frequency in the middle of a signal, by a least-squares sine and cosine fit.
double amplitudeAt (const std::vector<float>& v, double frequency, double rate)
{
    const size_t margin = v.size() / 8;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = margin; i + margin < v.size(); ++i)
    {
        const double s = std::sin (2.0 * M_PI * frequency * (double) i / rate);
        const double c = std::cos (2.0 * M_PI * frequency * (double) i / rate);
        ss += s * s, cc += c * c, sc += s * c, ys += v[i] * s, yc += v[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::sqrt (a * a + b * b);
}

double dB (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

struct Quality
{
    double rippleDb = 0; // max - min gain from 20 Hz to 0.8 of the lower Nyquist frequency
    double gainAt09Db = 0; // gain at 0.9 of the lower Nyquist frequency
    double spuriousDb = -200; // worst alias or image anywhere in the output band
    double audibleDb = -200; // worst alias or image that lands below 20 kHz
};

Quality measure (const Converter& convert, double from, double to)
{
    const double nyquist = std::min (from, to) / 2.0;
    const size_t n = (size_t) from / 4; // 0.25 s per tone
    auto gainAt = [&] (double f, double measuredAt)
    { return dB (amplitudeAt (convert (tone (n, f, from), from, to), measuredAt, to) / 0.5); };

    Quality q;
    double low = 1e9, high = -1e9;
    for (double f = 20.0; f <= 0.8 * nyquist; f *= 1.12)
    {
        const double g = gainAt (f, f);
        low = std::min (low, g);
        high = std::max (high, g);
    }
    q.rippleDb = high - low;
    q.gainAt09Db = gainAt (0.9 * nyquist, 0.9 * nyquist);

    // Downsampling folds tones above the output Nyquist frequency to to - f; upsampling leaves
    // images of every tone at from - f. Either counts once it lands inside the output band.
    for (double f = 150.0; f < 0.99 * from / 2.0; f += 487.0)
    {
        double spurious;
        if (from > to)
        {
            if (f <= to / 2.0 + 100.0)
                continue;
            spurious = to - f;
        }
        else
            spurious = from - f;
        if (spurious <= 0.0 || spurious >= to / 2.0 - 50.0)
            continue;
        const double g = gainAt (f, spurious);
        q.spuriousDb = std::max (q.spuriousDb, g);
        if (spurious < 20000.0)
            q.audibleDb = std::max (q.audibleDb, g);
    }
    return q;
}

void run (benchmark::State& state, const Converter& convert, double from, double to)
{
    const auto input = tone ((size_t) from, 997.0, from); // one second
    size_t produced = 0;
    for (auto _ : state)
    {
        auto out = convert (input, from, to);
        produced += out.size();
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed ((int64_t) produced);
    state.counters["secPerAudioSec"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const auto q = measure (convert, from, to);
    state.counters["rippleDb"] = q.rippleDb;
    state.counters["gainAt09Db"] = q.gainAt09Db;
    state.counters["spuriousDb"] = q.spuriousDb;
    state.counters["audibleDb"] = q.audibleDb;
}

std::vector<float> ours (const std::vector<float>& in, double from, double to) { return zb::resampleSinc (in, from, to); }

// The same kernel evaluated at every tap: what the tabulated kernel is measured against.
std::vector<float> oursDirect (const std::vector<float>& in, double from, double to) { return zb::resampleSincDirect (in, from, to); }

#if ZB_HAVE_REFERENCE_RESAMPLERS
Converter libsamplerate (int converter)
{
    return [converter] (const std::vector<float>& in, double from, double to)
    {
        std::vector<float> out ((size_t) std::ceil ((double) in.size() * to / from) + 16);
        SRC_DATA data {};
        data.data_in = in.data();
        data.input_frames = (long) in.size();
        data.data_out = out.data();
        data.output_frames = (long) out.size();
        data.src_ratio = to / from;
        data.end_of_input = 1;
        src_simple (&data, converter, 1);
        out.resize ((size_t) data.output_frames_gen);
        return out;
    };
}

Converter libsoxr (unsigned long recipe)
{
    return [recipe] (const std::vector<float>& in, double from, double to)
    {
        std::vector<float> out ((size_t) std::ceil ((double) in.size() * to / from) + 16);
        size_t done = 0;
        const soxr_quality_spec_t quality = soxr_quality_spec (recipe, 0);
        soxr_oneshot (from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, nullptr, &quality, nullptr);
        out.resize (done);
        return out;
    };
}
#endif

// A 16-bit stereo RIFF WAV of a slow chirp.
std::vector<unsigned char> stereoWav (double seconds, unsigned rate)
{
    const unsigned frames = (unsigned) (seconds * rate), dataBytes = frames * 4;
    std::vector<unsigned char> b;
    auto u16 = [&] (unsigned v)
    { b.push_back ((unsigned char) v), b.push_back ((unsigned char) (v >> 8)); };
    auto u32 = [&] (unsigned v)
    { u16 (v & 0xffff), u16 (v >> 16); };
    auto tag = [&] (const char* t)
    { b.insert (b.end(), t, t + 4); };
    tag ("RIFF"), u32 (36 + dataBytes), tag ("WAVE"), tag ("fmt "), u32 (16), u16 (1), u16 (2), u32 (rate), u32 (rate * 4), u16 (4), u16 (16);
    tag ("data"), u32 (dataBytes);
    for (unsigned i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        u16 ((unsigned) (int) (12000.0 * std::sin (2.0 * M_PI * (100.0 + 300.0 * t) * t)) & 0xffff);
        u16 ((unsigned) (int) (12000.0 * std::cos (2.0 * M_PI * (150.0 + 200.0 * t) * t)) & 0xffff);
    }
    return b;
}

// Decoding and converting one long default sample, as a package load does.
void BM_LoadSample30sStereo44k1Into48k (benchmark::State& state)
{
    const auto wav = stereoWav (30.0, 44100);
    for (auto _ : state)
    {
        auto buffer = zb::loadSampleFile (wav.data(), wav.size(), 48000.0);
        benchmark::DoNotOptimize (buffer->left.data());
    }
}
BENCHMARK (BM_LoadSample30sStereo44k1Into48k)->Unit (benchmark::kMillisecond)->UseRealTime();

void registerAll()
{
    struct Pair
    {
        const char* name;
        double from, to;
    };
    const Pair pairs[] = { { "44k1_to_48k", 44100, 48000 }, { "96k_to_48k", 96000, 48000 }, { "48k_to_44k1", 48000, 44100 } };
    std::vector<std::pair<std::string, Converter>> converters = { { "zb_sinc", ours }, { "zb_sinc_direct", oursDirect } };
#if ZB_HAVE_REFERENCE_RESAMPLERS
    converters.push_back ({ "libsamplerate_best", libsamplerate (SRC_SINC_BEST_QUALITY) });
    converters.push_back ({ "libsamplerate_medium", libsamplerate (SRC_SINC_MEDIUM_QUALITY) });
    converters.push_back ({ "soxr_vhq", libsoxr (SOXR_VHQ) });
    converters.push_back ({ "soxr_hq", libsoxr (SOXR_HQ) });
#endif
    for (const auto& p : pairs)
        for (const auto& [name, convert] : converters)
            benchmark::RegisterBenchmark ((std::string ("Resample/") + p.name + "/" + name).c_str(),
                                          [convert = convert, p] (benchmark::State& s)
                                          { run (s, convert, p.from, p.to); })
                ->Unit (benchmark::kMillisecond);
}

const bool registered = (registerAll(), true);
} // namespace

// Render cost of one source node for a 512-sample block at 48 kHz, driven through the node
// contract alone (no cv, values set by hand), to compare against the per-voice budget.
#include "graph/EngineProfile.h"
#include "nodes/NodeRegistry.h"
#include "runtime/SmoothedValue.h"
#include "samples/SampleBuffer.h"

namespace
{
struct BenchNode
{
    explicit BenchNode (const std::string& type, std::vector<std::pair<std::string, double>> settings)
        : def (zb::engineProfile().findNode (type))
        , node (zb::createNode (type))
    {
        fixed.resize (def->params.size());
        node->def = def;
        node->params.resize (def->params.size());
        node->outputs.resize (def->outputs.size());
        node->values.resize (def->params.size());
        for (size_t i = 0; i < def->params.size(); ++i)
        {
            node->params[i].def = &def->params[i];
            node->params[i].smoothed = &fixed[i];
            set (i, def->params[i].def);
        }
        for (const auto& [name, v] : settings)
            set ((size_t) def->paramIndex (name), v);
        std::fill (std::begin (voice.pitch), std::end (voice.pitch), 57.0f);
        voice.velocity = 0.8;
        node->voice = &voice;
        buffer.left.resize (48000 * 4);
        buffer.right.resize (48000 * 4);
        buffer.stereo = true;
        for (size_t i = 0; i < buffer.left.size(); ++i)
            buffer.left[i] = buffer.right[i] = (float) std::sin ((double) i * 0.01);
        node->sampleSlot = &active;
        node->prepare (48000.0);
        node->reset();
        node->noteOn();
    }

    void set (size_t i, double v)
    {
        node->params[i].value = (float) v;
        std::fill (std::begin (node->params[i].samples), std::end (node->params[i].samples), (float) v);
        node->values[i] = v;
    }

    void block()
    {
        for (int chunk = 0; chunk < 512 / zb::kChunkSize; ++chunk)
        {
            node->update (transport);
            node->process (0, zb::kChunkSize);
        }
        benchmark::DoNotOptimize (node->outputs[0].current[0][0]);
    }

    const zb::NodeDef* def;
    std::unique_ptr<zb::Node> node;
    std::vector<zb::SmoothedValue> fixed;
    zb::VoiceSources voice;
    zb::Transport transport;
    zb::SampleBuffer buffer;
    const zb::SampleBuffer* active = &buffer;
};

void renderNode (benchmark::State& state, const std::string& type, std::vector<std::pair<std::string, double>> settings)
{
    BenchNode n (type, std::move (settings));
    for (auto _ : state)
    {
        n.block();
        // Keep the sampler and the envelope in their sounding stages.
        if (state.iterations() % 256 == 0)
            n.node->noteOn();
    }
    // Share of one core when rendering in real time: time per block over 512 / 48000 s.
    state.counters["coreShare"] = benchmark::Counter ((double) state.iterations() * 512.0 / 48000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool nodesRegistered = []
{
    const std::pair<const char*, std::vector<std::pair<std::string, double>>> cases[] = {
        { "osc@1/saw", { { "wave", 1 } } },
        { "osc@1/sine", { { "wave", 0 } } },
        { "osc@1/square_unison7", { { "wave", 2 }, { "unison", 7 }, { "detune", 20 } } },
        { "noise@1/pink", { { "type", 1 } } },
        { "sampler@1/pitched", { { "fine", 37 } } },
        { "adsr@1/decay", { { "attack", 1 }, { "decay", 20000 } } },
        { "lfo@1/sine", { { "wave", 0 } } },
    };
    for (const auto& [name, settings] : cases)
    {
        const std::string type = std::string (name).substr (0, std::string (name).find ('/'));
        benchmark::RegisterBenchmark ((std::string ("RenderNode/") + name).c_str(),
                                      [type, settings = settings] (benchmark::State& s)
                                      { renderNode (s, type, settings); });
    }
    return true;
}();
} // namespace
