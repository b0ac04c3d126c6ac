/*
 * Tests the fallback that plays previews on an audio device, first the callback alone and then the
 * whole output. For the callback, a fake device gives the rate and buffer size and the test itself
 * asks for blocks; for the output, real device managers talk to JACK, with no server running or
 * with one on the dummy driver. A looping sine made at the project's rate goes into the engine,
 * and the callback tests measure what comes out at the device's rate. Both JACK tests set their
 * own server name in the environment before the output first tries a device.
 */
#include "audio/fallback/FallbackOutput.h"
#include "bridge/tests/support/MessagePump.h"

#include "../prepare/PrepareTestSupport.h"

#include <gtest/gtest.h>

ZB_TEST_MESSAGE_THREAD;

namespace zb
{
namespace
{
    /** A device that only tells its rate and buffer size. */
    struct FakeDevice : juce::AudioIODevice
    {
        FakeDevice (double r, int b)
            : juce::AudioIODevice ("fake", "fake"), rate (r), bufferSize (b) {}
        juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { rate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
        int getDefaultBufferSize() override { return bufferSize; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 0; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
        double rate;
        int bufferSize;
    };

    /** Records the log lines written while it is installed. */
    struct RecordingLogger : juce::Logger
    {
        RecordingLogger() { juce::Logger::setCurrentLogger (this); }
        // JUCE does not own the current logger, so it has to be taken off before this object goes.
        ~RecordingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock lock (mutex);
            lines.add (message);
        }
        juce::StringArray copy()
        {
            const juce::ScopedLock lock (mutex);
            return lines;
        }
        juce::CriticalSection mutex;
        juce::StringArray lines;
    };

    /** A looping preview of a steady sine at the engine's rate. */
    void playSine (PreviewEngine& engine, double rate, double frequency)
    {
        // Two seconds hold 882 whole periods of 441 Hz, so the loop closes without a jump that
        // would disturb the level and pitch measurements.
        auto audio = std::make_shared<juce::AudioBuffer<float>> (1, (int) rate * 2);
        for (int i = 0; i < audio->getNumSamples(); ++i)
            audio->setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        PreviewRequest request;
        request.id = "sine";
        request.audio = audio;
        request.previewClass = previewOneShot;
        request.loop = true;
        engine.play (request, false, 0);
    }

    /** Runs device callbacks of n samples for about the seconds; the output of channel 0. */
    juce::AudioBuffer<float> runDevice (FallbackCallback& callback, FakeDevice& device, int n, double seconds)
    {
        callback.audioDeviceAboutToStart (&device);
        const int total = (int) (seconds * device.rate);
        // Whole blocks are written, so the last may run past the total; the extra n samples make
        // room and setSize then cuts them off. One second at 44100 Hz in blocks of 256 takes 173
        // blocks, 44288 samples.
        juce::AudioBuffer<float> out (1, total + n);
        juce::AudioBuffer<float> block (2, n);
        int written = 0;
        while (written < total)
        {
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, n, {});
            out.copyFrom (0, written, block, 0, 0, n);
            written += n;
        }
        out.setSize (1, total, true);
        return out;
    }

    struct RateCase
    {
        double projectRate, deviceRate;
        int deviceBlock;
        // When false, the project rate has to be 48000, the rate the engine has by itself.
        bool prepared;
    };

    class FallbackRates : public ::testing::TestWithParam<RateCase>
    {
    };

    TEST_P (FallbackRates, PlaysThePreviewAtItsPitchOnTheDevice)
    {
        const auto c = GetParam();
        PreviewEngine engine;
        if (c.prepared)
            engine.prepare (c.projectRate, 4096, 2); // else the engine's own 48 kHz and 512 samples
        playSine (engine, c.projectRate, 441.0);

        FallbackCallback callback (engine, c.projectRate);
        FakeDevice device (c.deviceRate, c.deviceBlock);
        const auto out = runDevice (callback, device, c.deviceBlock, 1.0);
        EXPECT_NEAR (callback.currentRatio(), c.projectRate / c.deviceRate, 1e-12);

        // Past the fade-in, steady at the preview's level and pitch.
        const int from = (int) (0.2 * c.deviceRate);
        EXPECT_NEAR (out.getMagnitude (0, from, (int) (0.5 * c.deviceRate)), 0.5f, 0.01f);
        // Played without conversion, the 44100 Hz sine would sound at 480 Hz on a 48000 Hz device,
        // still inside the 300 to 600 range, so the peak would show it.
        EXPECT_NEAR (testing::spectralPeak (out, c.deviceRate, from, 8192, 300, 600), 441.0, 0.5);
    }

    // With the buffer of 8192 at equal rates a callback needs 8192 engine samples, twice the
    // render block, so it has to render in several pieces; unprepared, 2048 samples against voices
    // of 512 need at least four.
    INSTANTIATE_TEST_SUITE_P (
        Devices,
        FallbackRates,
        ::testing::Values (
            RateCase { 44100.0, 48000.0, 480, true },
            RateCase { 48000.0, 48000.0, 512, true },
            RateCase { 96000.0, 44100.0, 256, true },
            // Device buffers past half the 4096-sample render block.
            RateCase { 44100.0, 48000.0, 3000, true },
            RateCase { 48000.0, 48000.0, 8192, true },
            // Before the host prepared the processor: the engine's voices hold 512 samples.
            RateCase { 48000.0, 48000.0, 2048, false },
            RateCase { 48000.0, 44100.0, 1024, false }));

    TEST (FallbackCallback, FollowsANewProjectRate)
    {
        PreviewEngine engine;
        engine.prepare (44100.0, 4096, 2);
        playSine (engine, 44100.0, 441.0);
        FallbackCallback callback (engine, 44100.0);
        FakeDevice device (48000.0, 512);
        runDevice (callback, device, 512, 0.1);

        engine.prepare (96000.0, 4096, 2);
        playSine (engine, 96000.0, 441.0);
        // The callback goes on without a new audioDeviceAboutToStart. If it kept the ratio
        // 0.91875, the 96000 Hz sine would come out near 203 Hz instead of 441.
        callback.setProjectRate (96000.0);
        juce::AudioBuffer<float> block (2, 512), out (1, 48000);
        // 93 whole blocks, 47616 samples; the rest of out is never written, but the measured
        // stretch from 12000 to 20192 lies well before it.
        for (int i = 0; i < 48000 / 512; ++i)
        {
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, 512, {});
            out.copyFrom (0, i * 512, block, 0, 0, 512);
        }
        EXPECT_NEAR (callback.currentRatio(), 2.0, 1e-12);
        EXPECT_NEAR (testing::spectralPeak (out, 48000.0, 12000, 8192, 300, 600), 441.0, 0.5);
    }

    //==============================================================================
    /** Device managers that know only JACK, so the tests never touch a sound card. */
    std::unique_ptr<juce::AudioDeviceManager> jackOnly()
    {
        struct JackOnly : juce::AudioDeviceManager
        {
            // Replaces the base's list of types, so no sound-card type is added. Without JACK
            // support the pointer is null and the list stays empty; otherwise the array takes
            // ownership.
            void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
            {
                if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
                    types.add (jack);
            }
        };
        return std::make_unique<JackOnly>();
    }

    juce::String uniqueServerName()
    {
        return "zbtest-" + juce::String (juce::Time::getCurrentTime().toMilliseconds() % 100000000) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (100000));
    }

    TEST (FallbackOutput, WithoutADeviceSaysSoOnceAndRetriesEveryFiveSeconds)
    {
        // No server of this name runs, and none may be started for us.
        ::setenv ("JACK_DEFAULT_SERVER", uniqueServerName().toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);

        RecordingLogger log;
        PreviewEngine engine;
        std::atomic<bool> active { false };
        int attempts = 0;
        FallbackOutput output (engine, active, [&]
                               { ++attempts; return jackOnly(); });

        const juce::uint32 t0 = 100000;
        // Time is simulated, passed in as t, so the 16 s take no waiting. In steps of 33 ms the
        // first retry falls on step 152, at 5016 ms, the first past 5000.
        for (juce::uint32 t = t0; t < t0 + 16000; t += 33)
            output.update (true, 48000.0, t);

        EXPECT_EQ (attempts, 4) << "at 0, 5, 10 and 15 s";
        EXPECT_FALSE (active.load());
        EXPECT_FALSE (output.hasDevice());
        const auto lines = log.copy();
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith ("preview.fallback unavailable: ")) << lines[0];
        EXPECT_GT (lines[0].length(), juce::String ("preview.fallback unavailable: ").length());

        // A retry is long due by this time, so only the false keeps it from happening.
        output.update (false, 48000.0, t0 + 30000);
        EXPECT_EQ (attempts, 4) << "not wanted: no attempt";
    }

    /** A JACK server on the dummy driver (no sound card), for the length of a test. A killed
        jackd leaves its entry in the machine's shared-memory registry, and a few such entries
        keep every later server from starting; so a small shell keeps the server while a flag
        file exists and ends it with SIGTERM, after which it removes its own entry. */
    struct DummyJackServer
    {
        DummyJackServer()
        {
            name = uniqueServerName();
            ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            ::setenv ("JACK_NO_START_SERVER", "1", 1);
            flag = juce::File::createTempFile (".jackflag");
            // createTempFile only picks a name. The file has to exist before the shell starts, or
            // its loop would end at once and stop the server.
            flag.create();
            // $1 is the server name and $2 the flag file; the "sh" passed before them becomes $0.
            // kill -0 only asks whether jackd still runs, so the loop also ends when the server
            // dies by itself. The final wait keeps the shell alive until jackd has gone, which
            // lets the destructor wait for the shell alone.
            const juce::String script = "jackd --no-realtime -n \"$1\" -d dummy -r 48000 -p 512 & j=$!; "
                                        "while [ -e \"$2\" ] && kill -0 $j 2>/dev/null; do sleep 0.05; done; "
                                        "kill -TERM $j 2>/dev/null; wait $j";
            // True once the shell is launched, which does not yet mean that the server accepts
            // clients.
            started = process.start (juce::StringArray { "/bin/sh", "-c", script, "sh", name, flag.getFullPathName() },
                                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        }
        ~DummyJackServer()
        {
            // The shell looks for the file about every 0.05 s, then stops the server; kill is only
            // for a shell still running after 5 s.
            flag.deleteFile();
            if (! process.waitForProcessToFinish (5000))
                process.kill();
        }
        juce::ChildProcess process;
        juce::File flag;
        juce::String name;
        bool started = false;
    };

    TEST (FallbackOutput, PlaysPreviewsThroughAJackServer)
    {
        // Declared first and so destroyed last: the output lets go of its device while the server
        // still runs.
        DummyJackServer server;
        ASSERT_TRUE (server.started);

        RecordingLogger log;
        PreviewEngine engine;
        engine.prepare (44100.0, 4096, 2);
        playSine (engine, 44100.0, 441.0);
        std::atomic<bool> active { false };
        FallbackOutput output (engine, active, jackOnly);

        // The server takes a moment to come up; each attempt after a failure waits 5 s.
        juce::uint32 now = 1000000;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! active.load() && juce::Time::getMillisecondCounter() < deadline)
        {
            output.update (true, 44100.0, now);
            // Two clocks run here: the real one limits the wait to about 10 s, while now jumps by
            // the full retry delay in each pass, so the next update may try again after only 100
            // ms of sleep.
            now += FallbackOutput::retryDelayMs;
            if (! active.load())
                juce::Thread::sleep (100);
        }
        ASSERT_TRUE (active.load()) << log.copy().joinIntoString ("\n");

        const auto lines = log.copy();
        ASSERT_FALSE (lines.isEmpty());
        // Only the last line is checked, as attempts before the server was up may have logged a
        // failure.
        EXPECT_EQ (lines[lines.size() - 1], "preview.fallback on: JACK 48000 Hz for a 44100 Hz project");

        // The device's thread renders the engine: the preview's position moves on.
        const auto startPosition = engine.position.load();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      { return engine.position.load() > startPosition + 0.2; },
                                      5000));

        output.update (false, 44100.0, now);
        EXPECT_FALSE (active.load());
        EXPECT_TRUE (output.hasDevice()) << "kept for the next time";
        const auto stoppedAt = engine.position.load();
        // In 200 ms the device would ask for about 18 blocks of 512, so an unchanged position
        // shows that the engine is no longer rendered.
        juce::Thread::sleep (200);
        EXPECT_EQ (engine.position.load(), stoppedAt) << "the callback is removed";

        // On again: the same device, no new line.
        const auto count = log.copy().size();
        output.update (true, 44100.0, now);
        EXPECT_TRUE (active.load());
        EXPECT_EQ (log.copy().size(), count);
        output.update (false, 44100.0, now);
    }
} // namespace
} // namespace zb
