// The shared audio tap against a real sound server that the test starts in its own folder (a
// PulseAudio daemon, and PipeWire with pipewire-pulse where both are installed): a tone's levels
// land in the band numpy's FFT of the same samples gives, a new default sink rebuilds the tap,
// and a server that stops and starts again is retried and recovered. The tap's times come from a
// manual clock; only the server and the builds take real time.
#include "MarivoltWallpaper/Scenes/SceneAudio.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/PulseAudioCapture.hpp"
#include "Platform/system/tests/PrivateSoundServer.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace platform;
using namespace std::chrono_literals;
using Server = system::testsupport::PrivateSoundServer;

namespace {

// Becomes the last part of each test's name, where GoogleTest accepts only letters, digits and
// underscores and needs a different text for each parameter.
std::string kindName(const ::testing::TestParamInfo<Server::Kind>& info) {
    return info.param == Server::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
}

// Runs every test once per kind of server. The tap is built on a real queue and delivers its
// results through the main executor, so tests must keep running that executor while they wait.
class SceneAudioServerTest : public ::testing::TestWithParam<Server::Kind> {
protected:
    void SetUp() override {
        Server::Options options;
        options.kind = GetParam();
        std::string whyNot;
        server = Server::start(directory.path(), options, whyNot);
        // The skip returns from SetUp at once and leaves the audio object null, which TearDown
        // checks for.
        if (!server)
            GTEST_SKIP() << "the sound server cannot start here: " << whyNot;
        system::PulseAudioCapture::Options captureOptions;
        // Points the capture at the test's own server instead of the one the user's session runs.
        captureOptions.server = server->address();
        SceneAudio::Environment environment;
        environment.capture = system::PulseAudioCapture::make(captureOptions);
        environment.clock = &clock;
        environment.setupQueue = core::SerialExecutor::make("scene-audio-server-test");
        environment.log = [this](bool, const std::string& text) { log.push_back(text); };
        audio = SceneAudio::make(std::move(environment));
    }

    void TearDown() override {
        if (audio) {
            // Passing true closes the tap without the 5 s grace, which the manual clock would
            // never reach by itself.
            audio->removeListener(&listener, true);
            // The condition never holds, so this simply runs the main executor for 100 ms and lets
            // the closing finish while the server is still there.
            core::MainExecutor::shared().runUntil([] { return false; }, 100ms);
        }
    }

    // The limit is real time. The manual clock does not move while this waits.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        return core::MainExecutor::shared().runUntil(done, limit);
    }
    bool logged(const std::string& text) const {
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    // For messages that end in an error number the test does not want to fix.
    bool loggedStarting(const std::string& text) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const auto& line) { return line.rfind(text, 0) == 0; });
    }
    std::string logText() const {
        std::string text;
        for (const auto& line : log)
            text += line + "\n";
        return text;
    }

    // A tap that has samples; null when none came.
    std::shared_ptr<SceneAudio::Tap> listeningTap() {
        // Up to 5 s for the tap to be built, then up to 3 s for its first samples. A built tap
        // alone does not prove that the server sends sound.
        if (!waitFor([&] { return audio->tap() != nullptr; }))
            return nullptr;
        auto tap = audio->tap();
        if (!waitFor([&] { return tap->lastDelivery().has_value(); }, 3s))
            return nullptr;
        return tap;
    }
    // The levels after `calls` calls 30 ms apart (real and media time), the smoothing settled.
    std::optional<SceneAudio::Levels> settledLevels(int calls = 15) {
        std::optional<SceneAudio::Levels> levels;
        for (int i = 0; i < calls; ++i) {
            // The real pause lets the server record new samples, and the manual clock moves by the
            // same 30 ms. That is longer than the 28 ms for which computed levels are shared, so
            // each call computes again and moves the smoothing on.
            std::this_thread::sleep_for(30ms);
            clock.advance(30ms);
            levels = audio->latestLevels();
        }
        return levels;
    }

    // Destruction runs from the bottom up: the audio object goes before the log and clock it
    // refers to, then the server, and its folder last.
    foundation::TemporaryDirectory directory{"scene-audio-server"};
    std::unique_ptr<Server> server;
    core::ManualClock clock;
    std::vector<std::string> log;
    std::shared_ptr<SceneAudio> audio;
    // Its address serves as the listener's identity; the value is not used.
    int listener = 0;
};

TEST_P(SceneAudioServerTest, AToneLandsInTheBandNumpysFFTOfTheSameSamplesGives) {
    auto tone = server->playTone("tap_one", 1000, 20);
    audio->addListener(&listener);
    auto tap = listeningTap();
    ASSERT_TRUE(tap) << logText();
    EXPECT_TRUE(
        logged("Scene audio: listening to system output (48000 Hz, 1 tap stream(s) after 0 device input(s))"))
        << logText();
    // 2048 samples at 48000 Hz last about 43 ms, so 200 ms is ample.
    std::this_thread::sleep_for(200ms); // the tone fills the window
    auto levels = settledLevels();
    ASSERT_TRUE(levels) << "no levels while the tone plays";
    // Taken a moment after the levels, which does no harm because the tone is steady.
    const auto window = tap->window(SceneAudioSpectrum::fftSize);

    // numpy's transform of the same 2048 samples, under the same Hann window.
    const auto samples = directory.path() / "window.f32";
    // Raw 32-bit floats, read back as '<f4'. The temporary stream is closed at the end of the
    // statement, before Python opens the file.
    std::ofstream(samples, std::ios::binary)
        .write(reinterpret_cast<const char*>(window.left.data()),
               static_cast<std::streamsize>(window.left.size() * sizeof(float)));
    foundation::Process::Configuration python;
    python.executable = "/usr/bin/python3";
    // The search leaves out bin 0, the constant part, and adds 1 to undo the shift of the slice. A
    // tone of 1000 Hz falls at 1000 * 2048 / 48000 = 42.7, so the peak should be bin 43, about
    // 1008 Hz.
    python.arguments = {"-c",
                        "import sys, numpy as np\n"
                        "x = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
                        "n = np.arange(len(x))\n"
                        "w = 0.5 * (1 - np.cos(2 * np.pi * n / len(x)))\n"
                        "m = np.abs(np.fft.rfft(x * w))\n"
                        "peak = int(np.argmax(m[1:1024])) + 1\n"
                        "print(peak, peak * 48000.0 / len(x))\n",
                        samples.string()};
    auto result = foundation::Process::run(python);
    // Only an error that mentions numpy skips the test; any other failure of the script fails it.
    if (!result.termination.succeeded() && result.error.find("numpy") != std::string::npos)
        GTEST_SKIP() << "numpy is not installed: " << result.error;
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    int peakBin = 0;
    double peakHertz = 0;
    std::istringstream(result.output) >> peakBin >> peakHertz;
    // The tolerance is the width of one bin, about 23.4 Hz.
    EXPECT_NEAR(peakHertz, 1000, 48000.0 / 2048) << "numpy heard the tone elsewhere";

    // The loudest left band of the tap's levels holds numpy's peak bin.
    const SceneAudioSpectrum bands(48000);
    // Index 0 of the levels is the overall level and the left bands start at index 1, hence the 1
    // + b. On a tie the lower band wins.
    std::size_t loudest = 0;
    for (std::size_t b = 1; b < SceneAudioSpectrum::bandCount; ++b)
        if ((*levels)[1 + b] > (*levels)[1 + loudest])
            loudest = b;
    const auto bins = bands.bandBins()[loudest];
    EXPECT_LE(bins.lower, peakBin) << "band " << loudest;
    EXPECT_GE(bins.upper, peakBin) << "band " << loudest;
    EXPECT_GT((*levels)[0], 0.5f) << "the tone's overall level";
    EXPECT_GT((*levels)[SceneAudioSpectrum::midIndex], (*levels)[SceneAudioSpectrum::trebleIndex]);
}

TEST_P(SceneAudioServerTest, ANewDefaultSinkRebuildsTheTapOnItsMonitor) {
    auto tone = server->playTone("tap_two", 1000, 20); // only the second sink plays
    audio->addListener(&listener);
    auto first = listeningTap();
    ASSERT_TRUE(first) << logText();
    auto levels = settledLevels(5);
    ASSERT_TRUE(levels);
    // The silent sink still delivers samples, all zero, so there are levels and the overall one is
    // exactly 0. Without samples there would be no levels at all.
    EXPECT_EQ((*levels)[0], 0.0f) << "the first sink is silent";

    ASSERT_TRUE(server->pactl({"set-default-sink", "tap_two"}).termination.succeeded());
    ASSERT_TRUE(waitFor([&] { return logged("Scene audio: output device changed; rebuilding the tap"); }))
        << logText();
    // The tap may be null between the two builds, so both conditions are needed. Holding the first
    // tap keeps its address from being used again, which makes the comparison reliable.
    ASSERT_TRUE(waitFor([&] { return audio->tap() && audio->tap() != first; }));
    ASSERT_TRUE(listeningTap());
    levels = settledLevels();
    ASSERT_TRUE(levels);
    EXPECT_GT((*levels)[0], 0.5f) << "the rebuilt tap does not hear the new default sink";
}

TEST_P(SceneAudioServerTest, AServerThatStopsAndStartsAgainIsRetriedAndRecovered) {
    audio->addListener(&listener);
    ASSERT_TRUE(listeningTap()) << logText();
    ASSERT_TRUE(settledLevels(2));

    server->stop();
    std::this_thread::sleep_for(100ms);
    // Past the 250 ms after which the last samples count as stale.
    clock.advance(300ms);
    EXPECT_FALSE(audio->latestLevels()) << "levels from a stopped server";
    clock.advance(3s); // past the first delay: a rebuild, which cannot reach the server
    // This call is also what starts the rebuild: retries happen when levels are asked for, not on
    // a timer.
    EXPECT_FALSE(audio->latestLevels());
    ASSERT_TRUE(waitFor([&] {
        return loggedStarting("Scene audio: no tap (retrying while scenes listen): sound server ");
    })) << logText();
    // The failed retry doubled the delay from 3 s to 6 s.
    EXPECT_EQ(audio->retryDelay(), 6);

    std::string whyNot;
    ASSERT_TRUE(server->restart(whyNot)) << whyNot;
    clock.advance(6100ms);
    // Starts the retry now that more than 6 s have passed. Without this call no new tap would be
    // built and the wait below would run out.
    EXPECT_FALSE(audio->latestLevels());
    ASSERT_TRUE(listeningTap()) << logText();
    clock.advance(30ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(audio->latestLevels()) << "no levels after the server came back";
    // Fresh samples put the delay back to its starting value.
    EXPECT_EQ(audio->retryDelay(), 3);
}

// Runs each test under both servers; a server that cannot start skips its own half.
INSTANTIATE_TEST_SUITE_P(Servers, SceneAudioServerTest,
                         ::testing::Values(Server::Kind::pulseAudio, Server::Kind::pipeWire), kindName);

} // namespace
