// Our preparation and resampling beside the command-line tools on the same material: the
// rubberband tool (R3 "finer" engine, the one our stretcher runs, and its default R2) for tempo
// and key, sox's very-high-quality rate for sample-rate conversion. Fixtures are made by sox and
// espeak-ng; every output is read back from its file. Prints one table.

#include "audio/files/Resample.h"
#include "audio/prepare/PrepareFile.h"

#include "../../tests/prepare/PrepareTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using namespace zb;
using zb::testing::readBack;
using zb::testing::runTool;
using zb::testing::sox;

// Every output is written and analysed at this rate: ours is given it, and the conform fixtures
// are already 48 kHz files, so onsetTimes and spectralPeak take it as the rate of what was read
// back.
constexpr double rate = 48000.0;
constexpr double tempoFactor = 1.25; // 25 % faster: output length = input / 1.25
constexpr int semitones = 7;

// One test sound and what can be measured on it. With pitchHz at 0 or onsets at false that
// measurement is skipped and its column prints "-".
struct Fixture
{
    const char* name;
    juce::File file;
    double pitchHz = 0; // the fundamental to follow at +7 semitones, 0 when it has none
    bool onsets = false; // sharp onsets to time
};

/** Wall-clock seconds of the work. */
double timed (const std::function<bool()>& work, bool& ok)
{
    // The clock runs around the whole call, so for a command-line tool the time also holds
    // starting the process and reading and writing the files.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ok = work();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

// Finds where sounds begin, in seconds at rate r, by level alone. The threshold is relative to the
// peak, so a change of overall gain between source and output doesn't move the onsets.
std::vector<double> onsetTimes (const juce::AudioBuffer<float>& audio, double r)
{
    std::vector<double> times;
    const float top = audio.getMagnitude (0, 0, audio.getNumSamples());
    // 50 ms in samples, 2400 at 48 kHz. Starting sinceLoud at this value lets a sound on the very
    // first sample count as an onset, as in the click fixture.
    const int quiet = (int) (0.05 * r);
    int sinceLoud = quiet;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        float v = 0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            v = juce::jmax (v, std::abs (audio.getSample (c, i)));
        // An onset is the first sample above a tenth of the peak after 50 ms below it.
        const bool loud = v > 0.1f * top;
        if (loud && sinceLoud >= quiet)
            times.push_back (i / r);
        // One loud sample restarts the wait, so the dips between the cycles of a ringing sound
        // don't yield new onsets.
        sinceLoud = loud ? 0 : sinceLoud + 1;
    }
    return times;
}

/** Median distance in ms from each expected onset to the nearest found one: a soft hat the
    detector misses counts as one outlier, not as a shift of every onset. */
double onsetError (const std::vector<double>& expected, const std::vector<double>& found)
{
    // -1 stands for "nothing to compare" and prints as "-1.00 ms"; a real error can't be negative.
    // The check also keeps the median below from indexing an empty vector.
    if (expected.empty() || found.empty())
        return -1;
    std::vector<double> errors;
    for (double e : expected)
    {
        // Each expected onset is matched on its own: two may share one found onset, and extra
        // found onsets cost nothing.
        double best = 1e9;
        for (double f : found)
            best = std::min (best, std::abs (f - e));
        errors.push_back (best);
    }
    // Only the middle element has to be in place, so a full sort isn't needed. With an even count
    // it is the upper of the two middle ones: index 10 of 20.
    std::nth_element (errors.begin(), errors.begin() + (long) errors.size() / 2, errors.end());
    return 1000.0 * errors[errors.size() / 2];
}

// Signed distance in hundredths of a semitone, positive when measured is sharp: 441 Hz against 440
// Hz gives about 3.93. Both values must be above zero.
double cents (double measured, double wanted) { return 1200.0 * std::log2 (measured / wanted); }

// One printed line, with the results already formatted as text. A failed job puts "failed" into
// length and leaves the other results empty.
struct Row
{
    juce::String fixture, job, tool;
    juce::String length, pitch, onset, speed;
};

// Filled through addRow by conformBy and resampleBy and read by print, so the table keeps the
// order in which the jobs ran.
std::vector<Row> rows;

void addRow (const Row& r) { rows.push_back (r); }

juce::String fmt (double v, int places) { return juce::String (v, places); }

/** Measures one tempo and one key conform of the fixture by one tool. */
void conformBy (const Fixture& f, const juce::String& tool, const juce::File& folder, const std::function<bool (const juce::File& in, const juce::File& out, double factor, int semis)>& run)
{
    double srcRate = 0;
    const auto source = readBack (f.file, &srcRate);
    // Length of the source audio. Divided by the wall-clock time it gives the speed column: 10 s
    // of audio done in 0.5 s is "20.0x".
    const double seconds = source.getNumSamples() / srcRate;

    // Tempo.
    const auto outT = folder.getChildFile (juce::String (f.name) + "-" + tool.removeCharacters (" ()") + "-t.wav");
    // Shared by both jobs; timed overwrites it each time, so a failed tempo job doesn't keep the
    // key job from being measured.
    bool ok = false;
    const double tTime = timed ([&]
                                { return run (f.file, outT, tempoFactor, 0); },
                                ok);
    Row row { f.name, "tempo x1.25", tool };
    if (ok)
    {
        const auto out = readBack (outT);
        // A faster tempo shortens the file: the 10 s sine has 480000 samples and should come out
        // with 384000.
        const auto expected = std::llrint (source.getNumSamples() / tempoFactor);
        row.length = juce::String (std::llabs ((long long) out.getNumSamples() - expected)) + " smp";
        row.speed = fmt (seconds / tTime, 1) + "x";
        if (f.onsets)
        {
            // The source's own detected onsets are the reference, moved to where the new tempo
            // puts them: a click at 0.5 s is expected at 0.4 s. Detector bias common to both files
            // thus largely cancels.
            auto want = onsetTimes (source, srcRate);
            for (auto& w : want)
                w /= tempoFactor;
            row.onset = fmt (onsetError (want, onsetTimes (out, rate)), 2) + " ms";
        }
    }
    else
        row.length = "failed";
    addRow (row);

    // Key.
    const auto outP = folder.getChildFile (juce::String (f.name) + "-" + tool.removeCharacters (" ()") + "-p.wav");
    // With a tempo factor of 1.0 only the key changes, so the output is expected to be as long as
    // the source.
    const double pTime = timed ([&]
                                { return run (f.file, outP, 1.0, semitones); },
                                ok);
    Row key { f.name, "key +7", tool };
    if (ok)
    {
        const auto out = readBack (outP);
        key.length = juce::String (std::llabs ((long long) out.getNumSamples() - source.getNumSamples())) + " smp";
        key.speed = fmt (seconds / pTime, 1) + "x";
        if (f.pitchHz > 0)
        {
            // Seven equal-tempered semitones multiply the frequency by about 1.498: 440 Hz becomes
            // about 659.3 Hz. The band of 15 % either side, about 560 to 758 Hz, leaves out the
            // unshifted 440 Hz.
            const double wanted = f.pitchHz * std::pow (2.0, semitones / 12.0);
            const double peak = testing::spectralPeak (out, rate, (int) rate, 16384, wanted * 0.85, wanted * 1.15);
            key.pitch = fmt (std::abs (cents (peak, wanted)), 2) + " ct";
        }
    }
    else
        key.length = "failed";
    addRow (key);
}

// Has the signature that conformBy expects of a tool. prepareFile returns a text, and an empty one
// counts as success.
bool ours (const juce::File& in, const juce::File& out, double factor, int semis)
{
    return audiofiles::prepareFile (in, out, audiofiles::OutputFormat::wav, rate, { factor, semis, 0.0 }, {}).isEmpty();
}

// Builds a runner with the same signature as ours. The lambda keeps only the engine pointer, so
// the text must outlive it, as the string literals passed in main do.
std::function<bool (const juce::File&, const juce::File&, double, int)> rubberbandCli (const char* engine)
{
    return [engine] (const juce::File& in, const juce::File& out, double factor, int semis)
    {
        juce::StringArray command { "rubberband", engine, "-q" };
        // The tool's -t takes a ratio of durations, the inverse of our tempo factor: 1.25 becomes
        // 0.800000. Neutral tempo and key leave their options out altogether.
        if (factor != 1.0)
            command.addArray ({ "-t", juce::String (1.0 / factor, 6) });
        if (semis != 0)
            command.addArray ({ "-p", juce::String (semis) });
        command.addArray ({ in.getFullPathName(), out.getFullPathName() });
        return runTool (command, nullptr, 300000);
    };
}

// Measures one sample-rate conversion. Neither pitch nor timing should change, so the source's own
// values are the reference.
void resampleBy (const Fixture& f, const juce::String& tool, const juce::File& folder, const std::function<bool (const juce::File&, const juce::File&)>& run)
{
    const auto out = folder.getChildFile (juce::String (f.name) + "-" + tool.removeCharacters (" ") + "-r.wav");
    double srcRate = 0;
    const auto source = readBack (f.file, &srcRate);
    bool ok = false;
    const double t = timed ([&]
                            { return run (f.file, out); },
                            ok);
    Row row { f.name, "44.1 to 48 kHz", tool };
    if (! ok)
    {
        row.length = "failed";
        addRow (row);
        return;
    }
    const auto audio = readBack (out);
    // A fraction of a sample at the end counts as a whole one. For the 10 s sine, 441000 samples
    // at 44.1 kHz give 480000.
    const auto expected = (long long) std::ceil (source.getNumSamples() * rate / srcRate);
    row.length = juce::String (std::llabs ((long long) audio.getNumSamples() - expected)) + " smp";
    row.speed = fmt (source.getNumSamples() / srcRate / t, 1) + "x";
    if (f.pitchHz > 0)
        row.pitch = fmt (std::abs (cents (testing::spectralPeak (audio, rate, (int) rate, 16384, f.pitchHz * 0.9, f.pitchHz * 1.1), f.pitchHz)), 3) + " ct";
    // Each side is converted to seconds at its own rate, which makes the onsets comparable without
    // scaling.
    if (f.onsets)
        row.onset = fmt (onsetError (onsetTimes (source, srcRate), onsetTimes (audio, rate)), 2) + " ms";
    addRow (row);
}

void print()
{
    std::printf ("%-8s %-15s %-17s %12s %10s %10s %10s\n", "fixture", "job", "tool", "length err", "pitch err", "onset err", "speed");
    for (const auto& r : rows)
        std::printf ("%-8s %-15s %-17s %12s %10s %10s %10s\n",
                     r.fixture.toRawUTF8(),
                     r.job.toRawUTF8(),
                     r.tool.toRawUTF8(),
                     r.length.toRawUTF8(),
                     r.pitch.isEmpty() ? "-" : r.pitch.toRawUTF8(),
                     r.onset.isEmpty() ? "-" : r.onset.toRawUTF8(),
                     r.speed.toRawUTF8());
}
} // namespace

// Makes the fixtures, runs every tool on them and prints the table at the end. Only missing
// fixtures give exit code 1; a tool that fails later shows up as a "failed" row.
int main()
{
    zb::testing::ScratchFolder scratch;
    const auto path = [&] (const char* n)
    { return scratch.path (n); };

    // The chain stops at the first failure, and its order matters: drums.wav mixes the kick and
    // hat files, and speech.wav is converted from speech22.wav. Kick and hat patterns both last
    // 0.5 s, with the hat 0.25 s in, so the mix has an onset every quarter of a second.
    bool made = sox ("-n -r 48000 -c 1 -b 24 " + path ("sine.wav") + " synth 10 sine 440 vol 0.5")
                && sox ("-n -r 48000 -c 1 -b 24 " + path ("click.wav") + " synth 0.002 sine 2000 pad 0 0.498 repeat 19")
                && sox ("-n -r 48000 -c 1 -b 24 " + path ("kick.wav") + " synth 0.2 sine 120:40 fade q 0.001 0.2 0.19 pad 0 0.3 repeat 15")
                && sox ("-n -r 48000 -c 1 -b 24 " + path ("hat.wav") + " synth 0.03 whitenoise fade q 0.001 0.03 0.029 vol 0.3 pad 0.25 0.22 repeat 15")
                && sox ("-m " + path ("kick.wav") + " " + path ("hat.wav") + " -b 24 " + path ("drums.wav"))
                && runTool ({ "espeak-ng", "-w", scratch.file ("speech22.wav").getFullPathName(), "The quick brown fox jumps over the lazy dog, and the band plays on through the night while the drummer keeps time." })
                && sox (path ("speech22.wav") + " -r 48000 -b 24 " + path ("speech.wav") + " rate -v")
                && sox ("-n -r 48000 -c 2 -b 24 " + path ("pad.wav") + " synth 8 sawtooth 220 sawtooth 220.5 lowpass 1500 fade 0.3 8 0.3 vol 0.5")
                && sox ("-n -r 44100 -c 1 -b 24 " + path ("sine44.wav") + " synth 10 sine 440 vol 0.5")
                && sox ("-n -r 44100 -c 1 -b 24 " + path ("click44.wav") + " synth 0.002 sine 2000 pad 0 0.498 repeat 19");
    if (! made)
    {
        std::fprintf (stderr, "could not make the fixtures (sox, espeak-ng)\n");
        return 1;
    }

    // Speech has neither a fixed pitch nor marked onsets, so it yields only length and speed. The
    // pad holds sawtooths at 220 and 220.5 Hz and is judged against 220.
    const Fixture fixtures[] = {
        { "sine", scratch.file ("sine.wav"), 440.0, false },
        { "clicks", scratch.file ("click.wav"), 0, true },
        { "drums", scratch.file ("drums.wav"), 0, true },
        { "speech", scratch.file ("speech.wav"), 0, false },
        { "pad", scratch.file ("pad.wav"), 220.0, false },
    };

    for (const auto& f : fixtures)
    {
        conformBy (f, "ours", scratch.folder, ours);
        conformBy (f, "rubberband -3", scratch.folder, rubberbandCli ("-3"));
        conformBy (f, "rubberband (R2)", scratch.folder, rubberbandCli ("-2"));
    }

    const Fixture at44[] = {
        { "sine", scratch.file ("sine44.wav"), 440.0, false },
        { "clicks", scratch.file ("click44.wav"), 0, true },
    };
    for (const auto& f : at44)
    {
        resampleBy (f, "ours", scratch.folder, [] (const juce::File& in, const juce::File& out)
                    { return audiofiles::prepareFile (in, out, audiofiles::OutputFormat::wav, rate, {}, {}).isEmpty(); });
        resampleBy (f, "sox rate -v", scratch.folder, [] (const juce::File& in, const juce::File& out)
                    { return sox (in.getFullPathName() + " -r 48000 -b 24 " + out.getFullPathName() + " rate -v"); });
    }

    print();
    return 0;
}
