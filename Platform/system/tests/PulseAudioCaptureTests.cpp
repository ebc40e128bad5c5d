// The PulseAudio-protocol capture against a private server started by the test: what it delivers
// and how often, the default sink changing, and the failures of each step.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/PulseAudioCapture.hpp"
#include "PrivateSoundServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace platform;
using namespace platform::system;
using namespace std::chrono_literals;

namespace {

// Gives each test its own sound server with the null sinks tap_one, the default, and tap_two, and
// a capture pointed at its socket. A skip in SetUp also skips the test body, so tests may use
// server and capture without checking them for null.
class PulseAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        testsupport::PrivateSoundServer::Options options;
        options.rate = 44100; // the stream follows the sink's rate, not a fixed one
        server = testsupport::PrivateSoundServer::start(directory.path(), options, whyNot);
        if (!server)
            GTEST_SKIP() << "no private sound server: " << whyNot;
        PulseAudioCapture::Options captureOptions;
        captureOptions.server = server->address();
        capture = PulseAudioCapture::make(captureOptions);
    }

    // What the receiver has seen so far. The test thread sleeps and polls while buffers come in on
    // another thread, so the fields are touched under the mutex.
    struct Deliveries {
        std::mutex mutex;
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint32_t> channels;
        float peak = 0;
    };
    // The returned receiver refers to the Deliveries and does not own it, so that object must
    // outlive the stream. Declaring it before the stream does this.
    AudioCaptureReceiver recordInto(Deliveries& deliveries) {
        return [&deliveries](std::span<const AudioCaptureBuffer> buffers) {
            std::lock_guard lock(deliveries.mutex);
            for (const auto& buffer : buffers) {
                deliveries.sizes.push_back(buffer.byteSize);
                deliveries.channels.push_back(buffer.channels);
                const auto* samples = static_cast<const float*>(buffer.data);
                // The byte size is divided by the size of a float, which counts the samples of
                // both channels together: the peak is taken over left and right.
                for (std::size_t i = 0; i < buffer.byteSize / sizeof(float); ++i)
                    deliveries.peak = std::max(deliveries.peak, std::fabs(samples[i]));
            }
        };
    }

    // Declared first, so destroyed last: the capture goes, then the server stops, and then the
    // folder with its socket and logs is removed.
    foundation::TemporaryDirectory directory{"pulse-capture"};
    std::unique_ptr<testsupport::PrivateSoundServer> server;
    std::shared_ptr<PulseAudioCapture> capture;
};

TEST_F(PulseAudioCaptureTest, TheMonitorArrivesAsStereoFloatsAtTheSinksRateInFragmentsOfAbout10ms) {
    // The handle is kept in a variable because the tone lasts no longer than the process object.
    // An amplitude of 0.5 should come back as a peak near 0.5, hence the limits of 0.4 and 0.6
    // below.
    auto tone = server->playTone("tap_one", 1000, 5, 0.5f);
    Deliveries deliveries;
    auto stream = capture->open(recordInto(deliveries));
    EXPECT_EQ(stream->sampleRate(), 44100);
    EXPECT_EQ(stream->deviceInputStreams(), 0);
    EXPECT_EQ(stream->totalInputStreams(), 1);
    const auto started = std::chrono::steady_clock::now();
    stream->start();
    // The library's default fragment is seconds long; the stream asks for about 10 ms.
    for (;;) {
        {
            std::lock_guard lock(deliveries.mutex);
            // Twenty fragments of about 10 ms are some 0.2 s of sound, well inside the 1 s allowed
            // for them below. The lock ends with this inner block; if it were held during the
            // sleep, the receiver could not add anything.
            if (deliveries.sizes.size() >= 20)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - started, 3s) << "too few deliveries within 3 s";
        std::this_thread::sleep_for(5ms);
    }
    // Taken before the wait for the tone, so that a late tone does not count as late delivery.
    const auto took = std::chrono::steady_clock::now() - started;
    // The tone's own client may reach the sink after the first fragments (a loaded machine
    // starts it late): the monitor is read on until the tone shows, for up to 3 s.
    for (;;) {
        {
            std::lock_guard lock(deliveries.mutex);
            if (deliveries.peak > 0.4f)
                break;
        }
        // Giving up here is no failure yet: the check of the peak below reports it, after the
        // stream has been closed.
        if (std::chrono::steady_clock::now() - started > 3s)
            break;
        std::this_thread::sleep_for(5ms);
    }
    stream->close();
    stream->close(); // twice is fine
    EXPECT_LT(took, 1s) << "the first deliveries were late";
    std::lock_guard lock(deliveries.mutex);
    const std::size_t count = deliveries.sizes.size();
    EXPECT_TRUE(
        std::all_of(deliveries.channels.begin(), deliveries.channels.end(), [](auto c) { return c == 2; }));
    // Sorted as a copy, and the median is used so that a few unusually large or small fragments do
    // not decide the result.
    auto sizes = deliveries.sizes;
    std::sort(sizes.begin(), sizes.end());
    const auto median = sizes[sizes.size() / 2];
    // At 44100 Hz, 10 ms are 441 frames, each of 2 floats of 4 bytes: 3528 bytes. The limit of
    // three times that, 10584 bytes, is about 30 ms. A whole frame is 8 bytes, so the median has
    // to be a multiple of 8.
    const std::uint32_t bytesPer10ms = 441 * 2 * sizeof(float);
    EXPECT_LE(median, 3 * bytesPer10ms) << "fragments of " << median << " bytes";
    EXPECT_EQ(median % (2 * sizeof(float)), 0u) << "not whole stereo float frames";
    EXPECT_GT(deliveries.peak, 0.4f) << "the tone played into the sink did not come back";
    EXPECT_LT(deliveries.peak, 0.6f);
    // Nothing arrives once closed.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(deliveries.sizes.size(), count);
}

TEST_F(PulseAudioCaptureTest, TheDefaultSinkChangingIsHeardOnTheExecutor) {
    std::atomic<int> changes{0};
    auto observation =
        capture->observeDefaultOutput(core::MainExecutor::shared().shared_from_this(), [&] { ++changes; });
    ASSERT_TRUE(observation);
    // The condition is never true, so this simply runs the executor for 300 ms. The default sink
    // found at the start must not be reported as a change.
    core::MainExecutor::shared().runUntil([] { return false; }, 300ms); // connected and subscribed
    EXPECT_EQ(changes.load(), 0);
    ASSERT_TRUE(server->pactl({"set-default-sink", "tap_two"}).termination.succeeded());
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return changes.load() == 1; }, 3s));
    // Other server changes that leave the default sink alone are not a change.
    ASSERT_TRUE(server->pactl({"set-sink-volume", "tap_one", "50%"}).termination.succeeded());
    // Gives a wrong report time to arrive. The wait above ended as soon as the count was 1, so it
    // says nothing about later calls.
    core::MainExecutor::shared().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(changes.load(), 1);
    EXPECT_FALSE(observation->hasEnded());

    // With the server gone the observation has to end by itself, without being cancelled, so that
    // its owner can notice through hasEnded().
    server->stop();
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return observation->hasEnded(); }, 3s))
        << "the listener of a stopped server did not end";
}

// A plain test without the fixture, as it needs no server and so also runs where none is
// installed.
TEST(PulseAudioCaptureFailures, EachStepNamesItselfAndTheLibrarysCode) {
    foundation::TemporaryDirectory directory("pulse-capture-failures");
    PulseAudioCapture::Options options;
    // The folder exists and is new, so no socket can be at this path and the connection must fail.
    options.server = "unix:" + (directory.path() / "nobody-here").string();
    auto capture = PulseAudioCapture::make(options);
    try {
        capture->open([](std::span<const AudioCaptureBuffer>) {});
        ADD_FAILURE() << "a capture without a server";
    } catch (const AudioCaptureFailure& failure) {
        EXPECT_EQ(failure.step(), "sound server");
        EXPECT_NE(failure.status(), 0);
        // The message is the step, a space and the code: a status of 6 would read "sound server
        // 6".
        EXPECT_EQ(std::string(failure.what()), "sound server " + std::to_string(failure.status()));
    }
    // The listener, made without waiting, ends as soon as the connection fails.
    auto observation = capture->observeDefaultOutput(core::MainExecutor::shared().shared_from_this(), [] {});
    // Null is accepted as an answer too. If there is a handle, it has to end within 3 s.
    if (observation) {
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return observation->hasEnded(); }, 3s));
    }
}

TEST_F(PulseAudioCaptureTest, AServerWithoutSinksFailsAtTheDefaultSink) {
    // Both sinks come from this module, and unloading it by name removes all of its instances. The
    // server keeps running, so the connection succeeds and the failure must name the later step,
    // the default sink.
    ASSERT_TRUE(server->pactl({"unload-module", "module-null-sink"}).termination.succeeded());
    try {
        capture->open([](std::span<const AudioCaptureBuffer>) {});
        ADD_FAILURE() << "a capture without a sink";
    } catch (const AudioCaptureFailure& failure) {
        EXPECT_EQ(failure.step(), "default sink") << failure.what();
    }
}

} // namespace
