// zb_engine_demo <scratch folder> <WAV path>
//
// Shows the slot engine through its C interface, as a slot plug-in uses it: writes a small
// ".zb" instrument package, reads and loads it, plays a few MIDI notes while the cutoff
// moves, renders 2 s at 48 kHz and writes the result as a WAV file.

#include "DemoPackage.h"

#include "package/PackageFiles.h"
#include "zb_engine.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The engine is created for blocks of at most blockSize frames, and the render loop never asks for
// more.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int totalFrames = 96000; // 2 s

// Lets unique_ptr destroy the engine on every return from main, early failures included.
struct EngineDeleter
{
    void operator() (zb::Engine* e) const { zb_engine_destroy (e); }
};

/** One MIDI message at a frame of the render. */
struct Note
{
    // Counted from the start of the render; main turns it into an offset within the block.
    int frame;
    // Raw MIDI bytes: status 0x90 is note on and 0x80 note off, both on the first channel.
    unsigned char status, key, velocity;
};

// Flushes after each line so the progress so far is visible even if a later step crashes.
void say (const std::string& line) { std::printf ("%s\n", line.c_str()), std::fflush (stdout); }

std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

// Counts octaves so that key 60 is C4: 55 gives 55 % 12 = 7, "G", and 55 / 12 - 1 = 3, so "G3".
// The key must not be negative, as it indexes the table.
std::string noteName (int key)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[key % 12] + std::to_string (key / 12 - 1);
}

// Prints the reason twice, as a progress line and as the closing summary, and returns the exit
// code for main to pass on.
int fail (const std::string& why)
{
    say ("   -> FAILED: " + why);
    say ("");
    say ("Engine summary:");
    say ("  FAILED 6. Slot engine: " + why);
    return 1;
}

// A file that cannot be opened gives an empty vector and no error of its own.
std::vector<unsigned char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The current value is formatted by the engine, the range here without decimals, so the demo
// cutoff ends in "(20 to 20000 Hz)". Both info and text start out zeroed, so they can be printed
// even if a call fills in nothing.
std::string paramLine (zb::Engine* engine, int index)
{
    zb::ParamInfo info {};
    zb_engine_param_info (engine, index, &info);
    char text[64] = "";
    zb_engine_param_text (engine, index, zb_engine_param_value (engine, index), text, (int) sizeof (text));
    return std::string (info.name) + " " + text + " (" + fixed (info.min, 0) + " to " + fixed (info.max, 0) + " " + info.unit + ")";
}
} // namespace

// Returns 0 when the WAV is in place, 1 when a checked step failed and 2 for wrong arguments. A
// failed check leaves through fail, so a run prints one summary, either the failed or the ok one.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: zb_engine_demo <scratch folder> <WAV path>\n");
        return 2;
    }
    const std::string packagePath = std::string (argv[1]) + "/demo-saw.zb";
    const std::string wavPath = argv[2];

    say ("");
    say ("6. Slot engine: a package, MIDI notes, 2 s rendered");

    if (auto problem = demo::writeDemoInstrument (packagePath); ! problem.empty())
        return fail (problem);
    const auto archive = readFile (packagePath);
    say ("   wrote " + packagePath + " (" + std::to_string (archive.size()) + " bytes): saw -> svf -> gain, with an adsr as the VCA envelope");

    // Declared outside the try block because the entries built below point into it.
    zb::PackageFiles files;
    try
    {
        files = zb::readPackage (archive.data(), archive.size());
    }
    catch (const std::exception& e)
    {
        return fail (std::string ("the package does not read back: ") + e.what());
    }

    // The entries only borrow the names and bytes held by files, so files must stay unchanged
    // while they are in use. The loop binds by reference for the same reason: pointers into a copy
    // would dangle.
    std::vector<zb::PackageEntry> entries;
    for (const auto& [name, bytes] : files)
        entries.push_back ({ name.c_str(), bytes.data(), bytes.size() });

    std::unique_ptr<zb::Engine, EngineDeleter> engine (zb_engine_create (sampleRate, blockSize));
    if (engine == nullptr)
        return fail ("zb_engine_create gave no engine");
    // The error text is asked from the engine itself, so a refused engine has to live until the
    // message is built.
    if (zb_engine_load (engine.get(), entries.data(), (int) entries.size()) != 0)
        return fail (std::string ("zb_engine_load refused the package: ") + zb_engine_last_error (engine.get()));

    say ("   zb_engine_load: " + std::string (zb_engine_plugin_id (engine.get())) + " " + zb_engine_plugin_version (engine.get())
         + (zb_engine_is_instrument (engine.get()) == 1 ? ", an instrument" : ", an effect") + ", hash "
         + std::string (zb_engine_plugin_hash (engine.get())).substr (0, 16) + "..., latency "
         + std::to_string (zb_engine_latency (engine.get())) + " samples");
    for (int i = 0; i < zb_engine_param_count (engine.get()); ++i)
        say ("   parameter " + std::to_string (i) + ": " + paramLine (engine.get(), i));
    for (int i = 0; i < zb_engine_preset_count (engine.get()); ++i)
        say ("   preset " + std::to_string (i) + ": " + zb_engine_preset_name (engine.get(), i));

    // The render below sends notes and passes no input buffers, so it only suits an instrument.
    if (zb_engine_is_instrument (engine.get()) != 1)
        return fail ("the package loaded as an effect");

    // An arpeggio that becomes a chord, released at 1.4 s so the tails fade before the end.
    const std::vector<Note> notes = {
        { 0, 0x90, 48, 100 },
        { 12000, 0x90, 55, 90 },
        { 24000, 0x90, 60, 90 },
        { 36000, 0x90, 64, 90 },
        { 67200, 0x80, 48, 0 },
        { 67200, 0x80, 55, 0 },
        { 67200, 0x80, 60, 0 },
        { 67200, 0x80, 64, 0 },
    };
    // Collects the note-on messages only, giving "C3 at 0.00 s, G3 at 0.25 s, C4 at 0.50 s, E4 at
    // 0.75 s".
    std::string played;
    for (const auto& n : notes)
        if (n.status == 0x90)
            played += (played.empty() ? "" : ", ") + noteName (n.key) + " at " + fixed (n.frame / sampleRate, 2) + " s";
    say ("   playing " + played + "; all released at 1.40 s; the cutoff sweeps up from 300 Hz over the first second");

    // The cutoff's position in the demo manifest; reordering the parameters there would make the
    // sweep move another one.
    const int cutoff = 0;
    // The sweep is interpolated between normalized values, not in Hz, so the parameter's own scale
    // shapes it.
    const double sweepFrom = zb_engine_param_to_normalized (engine.get(), cutoff, 300.0);
    const double sweepTo = zb_engine_param_to_normalized (engine.get(), cutoff, 6000.0);

    std::vector<float> left ((size_t) totalFrames), right ((size_t) totalFrames);
    // Carries on from block to block, so each message is sent once. This needs notes sorted by
    // frame: an early note listed after a late one would be sent too late, with a negative offset.
    size_t next = 0;

    for (int done = 0; done < totalFrames; done += blockSize)
    {
        // 96000 is not a multiple of 512: after 187 full blocks, 95744 frames, the last one has
        // 256. Without the limit it would write past the end of the buffers.
        const int count = std::min (blockSize, totalFrames - done);

        // Sends the messages that fall inside this block, before rendering it. The note at frame
        // 12000 belongs to the block starting at 11776 and gets offset 224.
        for (; next < notes.size() && notes[next].frame < done + count; ++next)
        {
            const unsigned char bytes[3] = { notes[next].status, notes[next].key, notes[next].velocity };
            zb_engine_midi (engine.get(), bytes, 3, notes[next].frame - done);
        }

        // The cutoff moves once per block, about every 10.7 ms, and stays at its end value from
        // one second on.
        const double t = std::min (1.0, done / sampleRate);
        zb_engine_set_param (engine.get(), cutoff, sweepFrom + (sweepTo - sweepFrom) * t, 0);

        // The engine writes straight into the full-length buffers at the current position, so
        // nothing is copied afterwards.
        float* outputs[2] = { left.data() + done, right.data() + done };
        zb_engine_render (engine.get(), nullptr, outputs, count);
    }

    double peak = 0.0, sum = 0.0, tailSum = 0.0;
    bool finite = true;
    const int tailFrames = 4800; // the last 0.1 s

    for (int i = 0; i < totalFrames; ++i)
        for (float s : { left[(size_t) i], right[(size_t) i] })
        {
            // Tracked separately because std::max keeps the old peak when the sample is NaN, so
            // the peak alone would not reveal it.
            finite = finite && std::isfinite (s);
            peak = std::max (peak, (double) std::fabs (s));
            sum += (double) s * s;
            if (i >= totalFrames - tailFrames)
                tailSum += (double) s * s;
        }

    // The sum covers both channels, hence twice the frame count.
    const double rms = std::sqrt (sum / (2.0 * totalFrames));
    const double tailRms = std::sqrt (tailSum / (2.0 * tailFrames));
    // Zero has no logarithm, so it is reported as silence; 0.5 gives "-6.0 dBFS".
    auto dB = [] (double v)
    { return v > 0.0 ? fixed (20.0 * std::log10 (v), 1) + " dBFS" : std::string ("silence"); };

    say ("   rendered " + std::to_string (totalFrames) + " frames at " + fixed (sampleRate, 0) + " Hz in blocks of " + std::to_string (blockSize)
         + ": peak " + fixed (peak, 3) + " (" + dB (peak) + "), RMS " + fixed (rms, 3) + " (" + dB (rms) + "), last 0.1 s RMS " + dB (tailRms));

    if (! finite)
        return fail ("the render holds values that are not finite");
    // 0.01 is -40 dBFS. The checks come after the measurements are printed, so a failed run still
    // shows its numbers.
    if (peak < 0.01)
        return fail ("the render is (almost) silent");

    // Written as 32-bit float so the file holds exactly what the engine produced, to a file of
    // this process first: another run may be writing the same WAV at this moment.
    const std::string partPath = wavPath + "." + std::to_string ((long) getpid()) + ".part";
    SF_INFO format {};
    format.samplerate = (int) sampleRate;
    format.channels = 2;
    format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // When the open fails there is no handle, and sf_strerror takes null to report that error.
    SNDFILE* out = sf_open (partPath.c_str(), SFM_WRITE, &format);
    if (out == nullptr)
        return fail ("cannot write " + partPath + ": " + sf_strerror (nullptr));

    // libsndfile expects the channels of a frame side by side: left 0, right 0, left 1, right 1.
    std::vector<float> interleaved ((size_t) totalFrames * 2);
    for (size_t i = 0; i < (size_t) totalFrames; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    // Counts frames, not single samples, so it is compared with totalFrames below.
    const auto written = sf_writef_float (out, interleaved.data(), totalFrames);
    sf_close (out);

    // Reopens the file after sf_close, once its header is final, and checks length, channels and
    // rate. The zeroed format lets libsndfile detect the type itself.
    SF_INFO check {};
    SNDFILE* in = sf_open (partPath.c_str(), SFM_READ, &check);
    const bool readsBack = in != nullptr && check.frames == totalFrames && check.channels == 2 && check.samplerate == (int) sampleRate;
    if (in != nullptr)
        sf_close (in);

    // The rename comes last in the condition, so it only runs once the other checks have passed. A
    // short or unreadable file therefore never replaces an existing WAV.
    if (written != totalFrames || ! readsBack || std::rename (partPath.c_str(), wavPath.c_str()) != 0)
    {
        std::remove (partPath.c_str());
        return fail ("the WAV file " + wavPath + " did not come out whole");
    }

    say ("   wrote " + wavPath + " (2 channels, 48000 Hz, 32-bit float, 2.00 s)");
    say ("   -> worked");
    say ("");
    say ("Engine summary:");
    say ("  ok     6. Slot engine: " + std::string (zb_engine_plugin_id (engine.get())) + " loaded, 4 notes, 2 s rendered, peak "
         + fixed (peak, 3) + ", RMS " + fixed (rms, 3) + ", WAV written");
    return 0;
}
