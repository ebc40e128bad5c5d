#pragma once
// The one capture of what the computer plays, shared by every scene view that listens to sound.
// It runs only while a view listens (and for 5 s after the last one left, unless the user turned
// sound off), rebuilds itself when the default output changes, retries with a growing delay while
// it cannot capture or hears nothing, and turns the most recent samples into spectrum levels at
// most once per 28 ms, however many views ask.
//
// State is main-thread only. Taps are built and closed on the serial setup queue; the capture
// thread shares only a tap's rings, head and last delivery time, under the tap's lock. Every time
// comes from the environment's clock.
#include "MarivoltKit/Scenes/SceneAudioSpectrum.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/system/AudioCapture.hpp"
#include "Platform/system/AudioCapturePermission.hpp"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::ui {
class Alert;
}

namespace marivolt::wallpaper {

class SceneAudio : public std::enable_shared_from_this<SceneAudio> {
public:
    using Levels = SceneAudioSpectrum::Frame;
    // A listening view, by identity.
    using Listener = const void*;

    // A capture that could not be built; `description()` is the text logged.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
    };

    // One capture: its rings of the latest samples and the stream that fills them.
    class Tap : public std::enable_shared_from_this<Tap> {
    public:
        static constexpr std::size_t ringSize = 8192;

        // Builds and starts a capture from `capture` (on the setup queue); throws Failure, with
        // whatever was built closed. `warn` hears of inputs that could not be switched off.
        static std::shared_ptr<Tap> make(platform::system::AudioCapture& capture,
                                         platform::core::Clock& clock,
                                         const std::function<void(const std::string&)>& warn = {});
        ~Tap();

        double sampleRate() const { return sampleRate_; }
        // "<t> tap stream(s) after <d> device input(s)"
        const std::string& layout() const { return layout_; }
        int skippedInputs() const { return skipped_; }

        struct Window {
            std::vector<float> left;
            std::vector<float> right;
        };
        // The last min(n, 8192) samples of both channels, oldest first.
        Window window(std::size_t n) const;
        // When the last delivery came; none before the first.
        std::optional<platform::core::Clock::TimePoint> lastDelivery() const;

        // The receive step: the capture thread's copy of one delivery into the rings.
        void receive(std::span<const platform::system::AudioCaptureBuffer> buffers);
        // Stops the capture; safe to call twice.
        void close();

    private:
        explicit Tap(platform::core::Clock& clock);

        platform::core::Clock& clock_;
        double sampleRate_ = 48000;
        std::string layout_;
        int skipped_ = 0;
        std::unique_ptr<platform::system::AudioCaptureStream> stream_;
        std::mutex closing_; // one close at a time

        mutable std::mutex lock_; // guards the four fields below
        std::array<float, ringSize> left_{};
        std::array<float, ringSize> right_{};
        std::size_t head_ = 0;
        std::optional<platform::core::Clock::TimePoint> lastDelivery_;
    };

    struct Environment {
        std::shared_ptr<platform::system::AudioCapture> capture;
        platform::core::Clock* clock = nullptr;
        // Where taps are built and closed (a serial executor).
        std::shared_ptr<platform::core::Executor> setupQueue;
        // The user's consent; null: always granted.
        platform::system::AudioCapturePermission* permission = nullptr;
        // Where warnings and information go; by default the application logger.
        std::function<void(bool warning, const std::string& text)> log;
    };

    // The process's instance: the system's capture, the default clock, its own setup queue, the
    // standard suite's permission asked with an alert.
    static std::shared_ptr<SceneAudio> shared();
    static std::shared_ptr<SceneAudio> make(Environment environment);

    // The question the process's instance asks once, on the main thread: an alert with "Allow"
    // and "Don't Allow" (closing it counts as the latter); `answer` gets true for Allow. Without
    // an application nothing is shown and nothing answered.
    static void askForCapturePermission(std::function<void(bool allowed)> answer);
    // That alert while it is shown.
    static std::shared_ptr<platform::ui::Alert> capturePermissionAlert();

    void addListener(Listener listener);
    void removeListener(Listener listener, bool immediately);
    // The current levels, or none while nothing is heard. Called once per tick by each listening
    // view; also drives the retries.
    std::optional<Levels> latestLevels();

    // For inspection.
    std::shared_ptr<Tap> tap() const { return tap_; }
    bool isStarting() const { return starting_; }
    double retryDelay() const { return retryDelay_; }
    std::optional<platform::core::Clock::TimePoint> lastStartAttempt() const { return lastStartAttempt_; }
    std::size_t listenerCount() const { return listeners_.size(); }
    bool hasStopPending() const { return stopWork_.has_value(); }
    bool observesDefaultOutput() const { return outputListener_ != nullptr; }
    // How many analyses ran (one per 28 ms at most).
    std::uint64_t computations() const { return computations_; }

private:
    explicit SceneAudio(Environment environment);

    void start();
    void rebuild();
    void build();
    void stop();
    void observeDefaultOutput();
    void closeOnSetupQueue(std::shared_ptr<Tap> tap);
    void finishBuild(std::shared_ptr<Tap> tap, std::optional<std::string> failure);
    void info(const std::string& text) const;
    void warning(const std::string& text) const;

    Environment environment_;
    std::set<Listener> listeners_;
    std::shared_ptr<Tap> tap_;
    bool starting_ = false;
    std::optional<platform::core::Clock::TimePoint> lastStartAttempt_; // none: never (minus infinity)
    double retryDelay_ = 3.0;                                          // seconds
    std::optional<SceneAudioSpectrum> spectrum_;
    struct Latest {
        platform::core::Clock::TimePoint at;
        Levels values{};
    };
    std::optional<Latest> latest_;
    std::optional<platform::core::WorkHandle> stopWork_;
    std::unique_ptr<platform::system::AudioCapture::Observation> outputListener_;
    std::uint64_t computations_ = 0;
};

} // namespace marivolt::wallpaper
