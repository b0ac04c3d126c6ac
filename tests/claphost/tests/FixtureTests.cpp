// The wrapper around our test processor: parameters, state, transport, latency, tail, render
// mode, bypass, activation, thread rules and the host-driven event loop.
#include "BundleFixture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace zb::claphost
{
namespace
{
    /** A number of the fixture's one-line JSON state; NaN when absent. */
    double field (const std::string& state, const std::string& key)
    {
        // The opening quote is part of the search, so a key is not found inside a longer key that
        // merely ends with it. The space after the colon has to be there as well.
        const auto at = state.find ("\"" + key + "\": ");
        if (at == std::string::npos)
            return std::nan ("");
        // The 4 covers two quotes, the colon and the space: for "bpm": 140 the key has 3
        // characters, so 7 are skipped and the text starts at 140.
        const auto value = state.substr (at + key.size() + 4);
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test. Booleans become 1 and 0 so that tables can hold them beside numbers.
        if (value.rfind ("true", 0) == 0)
            return 1.0;
        if (value.rfind ("false", 0) == 0)
            return 0.0;
        // The conversion stops at the first character that cannot belong to a number, so the rest
        // of the JSON line does no harm.
        return std::strtod (value.c_str(), nullptr);
    }

    std::string savedState (Host& host)
    {
        std::string s;
        // A failed save is recorded without leaving the function, since the fatal ASSERT macros
        // only work in functions that return void.
        EXPECT_TRUE (host.save (s, 1u << 20));
        return s;
    }

    double valueOf (Host& host, clap_id id)
    {
        // If the plug-in refuses the id, v stays NaN, which equals nothing, so a caller's
        // comparison fails instead of passing on a stale number.
        double v = std::nan ("");
        host.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_value (host.plugin(), id, &v);
        return v;
    }

    void flush (Host& host, const InputEvents& in, OutputEvents* out = nullptr)
    {
        // Without an output list the plug-in gets a null pointer, so callers that expect events
        // back have to pass one.
        host.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (host.plugin(), in.list(), out != nullptr ? out->list() : nullptr);
    }

    void processBlocks (Host& host, int count, uint32_t frames, const clap_event_transport_t* transport = nullptr, const InputEvents* in = nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            StereoBlock block (frames, (uint32_t) i);
            // A failed assertion here ends only this helper; the test that called it records the
            // failure and carries on.
            ASSERT_EQ (host.process (block.inputs, block.outputs, frames, transport, in), CLAP_PROCESS_CONTINUE);
        }
    }

    bool loggedMisbehaviour (Host& host, const std::string& text)
    {
        // Both the severity and a part of the text have to match, so the plug-in is free to put
        // more words around the expected phrase.
        for (const auto& line : host.logLines)
            if (line.first == CLAP_LOG_HOST_MISBEHAVING && line.second.find (text) != std::string::npos)
                return true;
        return false;
    }
} // namespace

TEST_F (FixtureTest, ParametersShowTheirRangesValuesAndTexts)
{
    auto host = instance();
    const auto* params = host->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_EQ (params->count (host->plugin()), 3u);

    const struct
    {
        const char* name;
        double min, max, defaultValue;
        bool stepped;
        double value;
        // Start and end are checked separately to leave the number format open: for Amount at 25,
        // both "25 %" and "25.0 %" would pass. Mode and Bypass give the whole word on both sides.
        const char* textStart;
        const char* textEnd;
        const char* parse;
        double parsed;
    } rows[] = {
        { "Amount", 0.0, 100.0, 50.0, false, 25.0, "25", " %", "75 %", 75.0 },
        { "Mode", 0.0, 2.0, 0.0, true, 1.0, "Warm", "Warm", "Bright", 2.0 },
        { "Bypass", 0.0, 1.0, 0.0, true, 1.0, "On", "On", "Off", 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto id = parameterNamed (*host, row.name);
        ASSERT_NE (id, CLAP_INVALID_ID);
        clap_param_info_t info {};
        for (uint32_t i = 0; i < 3; ++i)
            if (params->get_info (host->plugin(), i, &info) && info.id == id)
                break;
        EXPECT_EQ (info.min_value, row.min);
        EXPECT_EQ (info.max_value, row.max);
        EXPECT_EQ (info.default_value, row.defaultValue);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped);
        // This is read before anything has set a value, so a fresh instance has to stand at its
        // declared defaults.
        EXPECT_EQ (valueOf (*host, id), row.defaultValue);

        char text[128];
        ASSERT_TRUE (params->value_to_text (host->plugin(), id, row.value, text, sizeof (text)));
        const std::string t (text);
        EXPECT_EQ (t.rfind (row.textStart, 0), 0u) << t;
        // The tail is cut to the length of the expected ending, so " %" is compared with the last
        // two characters.
        EXPECT_EQ (t.substr (t.size() - std::strlen (row.textEnd)), row.textEnd) << t;

        double parsed = -1.0;
        ASSERT_TRUE (params->text_to_value (host->plugin(), id, row.parse, &parsed));
        // A small tolerance absorbs the rounding of a percentage that is converted to the
        // parameter's internal form and back.
        EXPECT_NEAR (parsed, row.parsed, 1e-4);
    }

    const auto mode = parameterNamed (*host, "Mode");
    // "Warm" needs five bytes with its terminator. With four, the text has to be cut to "War" and
    // still be terminated, and the call still counts as a success.
    char small[4];
    ASSERT_TRUE (params->value_to_text (host->plugin(), mode, 1.0, small, sizeof (small)));
    EXPECT_STREQ (small, "War");
    double ignored = 0.0;
    char text[32];
    // A value that is not a number has no text, blanks hold no value and 12345 belongs to no
    // parameter. Each has to be refused rather than answered with a default.
    EXPECT_FALSE (params->value_to_text (host->plugin(), mode, std::numeric_limits<double>::quiet_NaN(), text, sizeof (text)));
    EXPECT_FALSE (params->text_to_value (host->plugin(), mode, "   ", &ignored));
    EXPECT_FALSE (params->text_to_value (host->plugin(), 12345u, "1", &ignored));
    // Index 3 is one past the last parameter. The null info also requires the index to be checked
    // before anything is written.
    EXPECT_FALSE (params->get_info (host->plugin(), 3, nullptr));
}

TEST_F (FixtureTest, HostValuesReachTheProcessorAndItsOwnChangesReachTheHost)
{
    auto host = active();
    const auto amount = parameterNamed (*host, "Amount");
    const auto mode = parameterNamed (*host, "Mode");

    // In a block and in a flush.
    InputEvents inBlock;
    inBlock.addParameter (amount, 80.0, 3);
    // Reading the value back after a single block shows that the event was applied within that
    // block.
    processBlocks (*host, 1, 64, nullptr, &inBlock);
    EXPECT_EQ (valueOf (*host, amount), 80.0);
    InputEvents inFlush;
    inFlush.addParameter (mode, 2.0);
    inFlush.addParameter (99999u, 1.0); // unknown ids are ignored
    flush (*host, inFlush);
    EXPECT_EQ (valueOf (*host, mode), 2.0);
    EXPECT_GT (host->callbackRequests.load(), 0) << "listeners hear of host values on the main thread";
    host->idle();

    // The processor restores values through the notifying path: they go to the host.
    host->deactivate();
    ASSERT_TRUE (host->load (R"({"amount": 10.0, "mode": 1, "note": ""})", 1u << 20));
    // The instance is inactive, so no block can carry the restored values out. The plug-in has to
    // ask the host for a flush, and the one below then collects them.
    EXPECT_GT (host->flushRequests.load(), 0);
    OutputEvents out;
    flush (*host, InputEvents(), &out);
    // The flags gather over all events, so neither their order nor an additional event matters.
    // Amount is compared with a tolerance because of rounding, while Mode is a whole step and has
    // to match exactly.
    bool sawAmount = false, sawMode = false;
    for (const auto& e : out.received())
    {
        sawAmount |= e.type == CLAP_EVENT_PARAM_VALUE && e.param == amount && std::abs (e.value - 10.0) < 1e-4;
        sawMode |= e.type == CLAP_EVENT_PARAM_VALUE && e.param == mode && e.value == 1.0;
    }
    EXPECT_TRUE (sawAmount);
    EXPECT_TRUE (sawMode);
    // The list is emptied so that the second flush shows only what is sent anew.
    out.clear();
    flush (*host, InputEvents(), &out);
    EXPECT_TRUE (out.received().empty()) << "each change goes to the host once";
}

TEST_F (FixtureTest, ChangesOnTheMainThreadReachTheHostThroughBlocksProcessedMeanwhile)
{
    // The instance has to be active before the thread starts, since blocks are refused otherwise.
    auto host = active (48000.0, 256);
    const auto amount = parameterNamed (*host, "Amount");
    std::atomic<bool> stop { false };
    // Only the feeder writes to this vector, and it is read after join, so it needs no lock. The
    // stop flag is shared while both threads run and is therefore atomic.
    std::vector<double> seen;
    std::thread feeder ([&]
                        {
        OutputEvents out;
        while (! stop.load())
        {
            // Clearing before each block keeps events of an earlier round from being recorded a
            // second time.
            out.clear();
            StereoBlock block (64, 1);
            host->process (block.inputs, block.outputs, 64, nullptr, nullptr, &out);
            for (const auto& e : out.received())
                if (e.type == CLAP_EVENT_PARAM_VALUE && e.param == amount)
                    seen.push_back (e.value);
        } });
    // The amounts run from 1 to 99, then 0, and the same again, so neighbouring loads always
    // differ and each one is a real change. The last is 200 % 100, which is 0.
    for (int i = 1; i <= 200; ++i)
        ASSERT_TRUE (host->load (R"({"amount": )" + std::to_string (i % 100) + R"(, "mode": 0, "note": ""})", 1u << 20));
    // Let the audio thread drain the last changes, then stop it.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    feeder.join();

    ASSERT_FALSE (seen.empty());
    // Values in between may be skipped when several loads fall between two blocks. What has to
    // hold is that the newest value is never overtaken by an older one.
    EXPECT_NEAR (seen.back(), 0.0, 1e-4) << "the last change (200 % 100) arrives last";
    EXPECT_EQ (valueOf (*host, amount), 0.0);
}

TEST_F (FixtureTest, StateCarriesValuesAndTextAcrossInstancesInSmallChunks)
{
    // A long text forces many stream calls: in pieces of 3 bytes, the note alone takes more than
    // 1600 of them.
    const std::string note (5000, 'n');
    auto first = instance();
    ASSERT_TRUE (first->load (R"({"amount": 12.5, "mode": 2, "note": ")" + note + "\"}", 3));
    std::string saved;
    // Saving and loading use different piece sizes, 1 and 7, so the loader cannot depend on the
    // boundaries the saver produced.
    ASSERT_TRUE (first->save (saved, 1));

    auto second = instance();
    ASSERT_TRUE (second->load (saved, 7));
    // None of these values is a default (Amount starts at 50 and Mode at 0), so they can only have
    // come from the loaded state.
    EXPECT_NEAR (valueOf (*second, parameterNamed (*second, "Amount")), 12.5, 1e-4);
    EXPECT_EQ (valueOf (*second, parameterNamed (*second, "Mode")), 2.0);
    EXPECT_NE (savedState (*second).find (note), std::string::npos);
}

TEST_F (FixtureTest, BrokenStreamsFailTheSaveOrLoadAndLeaveTheProcessorAlone)
{
    auto host = instance();
    const auto* state = host->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    // This snapshot is the reference for showing that failed loads change nothing.
    const auto before = savedState (*host);

    using Read = int64_t (*) (const clap_istream_t*, void*, uint64_t);
    // The lambdas capture nothing, so they convert to the plain function pointers that a CLAP
    // stream holds. A read returns the number of bytes delivered, 0 at the end and -1 on an error;
    // a count above the size asked for breaks that contract.
    const struct
    {
        const char* name;
        Read read;
    } reads[] = {
        { "error", [] (const clap_istream_t*, void*, uint64_t) -> int64_t
          { return -1; } },
        { "more than asked", [] (const clap_istream_t*, void*, uint64_t size) -> int64_t
          { return (int64_t) size + 1; } },
        // Endless bytes stop at the size limit instead of filling the memory.
        { "endless", [] (const clap_istream_t*, void* b, uint64_t size) -> int64_t
          {
              // The buffer is filled completely and 0, the mark for the end, is never returned, so
              // the stream itself gives no reason to stop.
              std::memset (b, ' ', (size_t) size);
              return (int64_t) size;
          } },
    };
    for (const auto& row : reads)
    {
        SCOPED_TRACE (row.name);
        // Emptying the log for each row makes every failure write a line of its own.
        host->logLines.clear();
        clap_istream_t stream { nullptr, row.read };
        EXPECT_FALSE (state->load (host->plugin(), &stream));
        EXPECT_FALSE (host->logLines.empty());
    }
    // One comparison after all the rows is enough, as a change left by any of the failed loads
    // would still show here.
    EXPECT_EQ (savedState (*host), before);

    using Write = int64_t (*) (const clap_ostream_t*, const void*, uint64_t);
    // Besides a plain error, a stream may accept 0 bytes. A save that counted this as progress and
    // tried again would never return.
    const Write writes[] = {
        [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t
        { return -1; },
        [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t
        { return 0; },
    };
    for (auto write : writes)
    {
        clap_ostream_t stream { nullptr, write };
        EXPECT_FALSE (state->save (host->plugin(), &stream));
    }
}

TEST_F (FixtureTest, EachBlocksTransportReachesTheProcessorsPlayHead)
{
    auto host = active (48000.0, 1024);
    clap_event_transport_t full {};
    full.header = { sizeof (full), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    full.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                 | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    full.tempo = 140.0;
    // CLAP carries beats and seconds as fixed-point integers, so each value is multiplied by its
    // factor. Halves and quarters survive this without rounding, which lets the results be
    // compared as exact doubles.
    full.song_pos_beats = (clap_beattime) (13.5 * CLAP_BEATTIME_FACTOR);
    full.bar_start = (clap_beattime) (10.5 * CLAP_BEATTIME_FACTOR);
    full.bar_number = 3;
    full.song_pos_seconds = (clap_sectime) (5.75 * CLAP_SECTIME_FACTOR);
    full.loop_start_beats = (clap_beattime) (7.0 * CLAP_BEATTIME_FACTOR);
    full.loop_end_beats = (clap_beattime) (14.0 * CLAP_BEATTIME_FACTOR);
    full.tsig_num = 7;
    full.tsig_denom = 8;

    // The copy keeps all the numbers and drops only the flags. A wrapper that read a field without
    // checking its flag would therefore report 13.5 beats where nothing is expected.
    auto tempoOnly = full;
    tempoOnly.flags = CLAP_TRANSPORT_HAS_TEMPO;

    // The sample position is not sent by the host but follows from the time: 5.75 s at 48000 Hz is
    // 276000. The bar numbers agree with each other too: a 7/8 bar lasts 3.5 quarter notes, so
    // three full bars end at 10.5, the start given for bar 3.
    const struct
    {
        const char* name;
        const clap_event_transport_t* transport;
        std::vector<std::pair<const char*, double>> fields;
    } rows[] = {
        { "playing in a loop", &full, { { "hadPosition", 1 }, { "playing", 1 }, { "looping", 1 }, { "bpm", 140 }, { "ppq", 13.5 }, { "barStart", 10.5 }, { "barCount", 3 }, { "seconds", 5.75 }, { "samples", 276000 }, { "loopStart", 7 }, { "loopEnd", 14 }, { "numerator", 7 }, { "denominator", 8 } } },
        { "tempo alone", &tempoOnly, { { "hadPosition", 1 }, { "playing", 0 }, { "looping", 0 }, { "bpm", 140 }, { "ppq", -1 }, { "barCount", -1 }, { "seconds", -1 }, { "numerator", 0 } } },
        { "no transport", nullptr, { { "hadPosition", 0 } } },
    };
    // All the rows share one instance, so the later ones also show that a position from the block
    // before is not carried over.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        processBlocks (*host, 1, 256, row.transport);
        const auto state = savedState (*host);
        for (const auto& f : row.fields)
            EXPECT_DOUBLE_EQ (field (state, f.first), f.second) << f.first;
    }
}

TEST_F (FixtureTest, LatencyAndTailFollowTheProcessorAndTheRate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto host = instance();
        ASSERT_TRUE (host->activate (rate, 1, 512));
        EXPECT_GE (host->latencyChanges.load(), 1) << "the processor set its latency while being activated";
        // Latency may change during activation without a restart. A restart request is meant for a
        // change that comes up while the instance is already active.
        EXPECT_EQ (host->restartRequests.load(), 0);
        // Latency is counted in samples and stays at 32 for both rates, while the tail is half a
        // second and grows with the rate: 22050 samples at 44100 Hz and 48000 at 96000 Hz.
        EXPECT_EQ (host->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY)->get (host->plugin()), 32u);
        EXPECT_EQ (host->extension<clap_plugin_tail_t> (CLAP_EXT_TAIL)->get (host->plugin()), (uint32_t) (rate / 2));
    }
}

TEST_F (FixtureTest, RenderModeReachesTheProcessor)
{
    auto host = active();
    const auto* render = host->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    EXPECT_FALSE (render->has_hard_realtime_requirement (host->plugin()));
    const struct
    {
        clap_plugin_render_mode mode;
        bool accepted;
        // The order of the rows matters. The unknown mode 7 comes after realtime, so its 0 means
        // that the refused call left the previous mode in force.
        double offline;
    } rows[] = { { CLAP_RENDER_OFFLINE, true, 1 }, { CLAP_RENDER_REALTIME, true, 0 }, { 7, false, 0 } };
    for (const auto& row : rows)
    {
        EXPECT_EQ (render->set (host->plugin(), row.mode), row.accepted);
        processBlocks (*host, 1, 32);
        EXPECT_EQ (field (savedState (*host), "offline"), row.offline) << row.mode;
    }
}

TEST_F (FixtureTest, BypassRunsTheProcessorsBypassedPath)
{
    auto host = active();
    // Each list is sent with every block of its run, which repeats the value without changing it
    // again.
    InputEvents on, off;
    on.addParameter (bypassId (*host), 1.0);
    off.addParameter (bypassId (*host), 0.0);
    processBlocks (*host, 3, 128, nullptr, &on);
    processBlocks (*host, 2, 128, nullptr, &off);
    const auto state = savedState (*host);
    // Three blocks run bypassed and two run normally. The separate counters show that a bypassed
    // block reaches the processor, but through its other path.
    EXPECT_EQ (field (state, "bypassedBlocks"), 3);
    EXPECT_EQ (field (state, "blocks"), 2);
    EXPECT_EQ (field (state, "largestBlock"), 128);
}

TEST_F (FixtureTest, ActivationRefusesRatesAndSizesItCannotUse)
{
    const struct
    {
        double rate;
        uint32_t minFrames, maxFrames;
    } rows[] = { { 0.0, 1, 512 }, { -44100.0, 1, 512 }, { std::numeric_limits<double>::quiet_NaN(), 1, 512 }, { 48000.0, 1, 0 }, { 48000.0, 600, 512 } };
    // The plug-in is called directly, with one instance for all the rows. NaN has a row of its own
    // because a check for rate <= 0 is false for it and would let it through; the last row has a
    // minimum above its maximum.
    auto host = instance();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.rate) + " " + std::to_string (row.minFrames) + ".." + std::to_string (row.maxFrames));
        EXPECT_FALSE (host->plugin()->activate (host->plugin(), row.rate, row.minFrames, row.maxFrames));
    }
    // After five refusals a valid activation still has to work, so a refused one must not leave
    // the instance half active.
    EXPECT_TRUE (host->plugin()->activate (host->plugin(), 48000.0, 1, 512));
    EXPECT_FALSE (host->plugin()->activate (host->plugin(), 48000.0, 1, 512)) << "already active";
    host->plugin()->deactivate (host->plugin());
}

TEST_F (FixtureTest, CallsOnTheWrongThreadAreReportedToTheHostsLog)
{
    auto host = instance();
    // Activation belongs to the main thread, so running it on the host's audio thread breaks the
    // rule on purpose.
    host->audio.run ([&]
                     { host->plugin()->activate (host->plugin(), 48000.0, 1, 256); });
    EXPECT_TRUE (loggedMisbehaviour (*host, "activate was called off the main thread"));

    // The log is cleared so that the next check sees only what the process call reports.
    host->logLines.clear();
    clap_process_t p {};
    // With no frames and no buffers there is no audio to touch, which leaves the thread as the
    // point under test.
    p.frames_count = 0;
    host->plugin()->process (host->plugin(), &p);
    EXPECT_TRUE (loggedMisbehaviour (*host, "process was called off the audio thread"));
    host->plugin()->deactivate (host->plugin());

    // A host that keeps the rules hears nothing.
    auto good = active();
    processBlocks (*good, 2, 64);
    savedState (*good);
    good->idle (true);
    // Only the severity for host misbehaviour is forbidden here; other messages may appear in the
    // log.
    for (const auto& line : good->logLines)
        EXPECT_NE (line.first, CLAP_LOG_HOST_MISBEHAVING) << line.second;
}

TEST_F (FixtureTest, OneInstanceAtATimeDrivesJUCEsLoopThroughItsHost)
{
    auto first = instance();
    // JUCE has one message loop for the whole process, so it must be driven from one place. The
    // first instance registers the timer and descriptors, and the second registers nothing while
    // the first exists.
    ASSERT_EQ (first->timers.size(), 1u);
    EXPECT_FALSE (first->fds.empty()) << "JUCE's message queue is registered with the host";
    auto second = instance();
    EXPECT_TRUE (second->timers.empty());
    EXPECT_TRUE (second->fds.empty());

    // Timer and descriptor calls of the driving host run; the other's are ignored.
    first->idle (true);
    second->idle (true);
    EXPECT_GT (first->timerCalls, 0);

    // The driving instance goes first, the harder order: its registrations have to leave its own
    // host and appear at the other one, without an idle round in between.
    first->destroyPlugin();
    EXPECT_TRUE (first->timers.empty());
    EXPECT_TRUE (first->fds.empty());
    EXPECT_EQ (second->timers.size(), 1u) << "the remaining instance takes the loop over";
    EXPECT_FALSE (second->fds.empty());
    // With the last instance gone nobody is left to take over, so no timer or descriptor may stay
    // registered with the host.
    second->destroyPlugin();
    EXPECT_TRUE (second->timers.empty());
    EXPECT_TRUE (second->fds.empty());
}
} // namespace zb::claphost
