/*
 * Captures the sound the system plays and turns it into levels that wallpaper scenes poll. The
 * first listener starts a build: the tap is opened on the setup queue and handed back to the main
 * executor, where finishBuild() installs it. The stream then delivers samples into the tap's
 * rings, and latestLevels() takes the newest window from them, runs the spectrum and shares the
 * result between views. The same polling drives the retries when there is no tap or it has gone
 * quiet. The rings are guarded by the tap's lock, while the other state has no lock and belongs to
 * the main executor.
 */
#include "MarivoltWallpaper/Scenes/SceneAudio.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace system = platform::system;
using pelwarn::AppLogger;

namespace {

using namespace std::chrono_literals;

// Times of the media clock (the environment's monotonic clock), compared in its own units so that
// 28 ms is 28 ms exactly.
constexpr core::Clock::Duration freshness = 250ms; // without samples for this long the tap is silent
// With views drawing every 16.7 ms, levels computed at 0 also serve the frame at 16.7 ms, and the
// frame at 33.3 ms computes new ones.
constexpr core::Clock::Duration sharing = 28ms;    // levels computed this recently serve every view
constexpr core::Clock::Duration delayedStop = 5s;  // how long the tap outlives its last listener
constexpr double firstRetryDelay = 3.0;
constexpr double longestRetryDelay = 60.0;
constexpr std::size_t windowSamples = SceneAudioSpectrum::fftSize;

core::Clock::Duration inClockUnits(double seconds) {
    return std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds));
}

// Copies the bytes rather than casting the pointer, so the capture buffer need not be aligned for
// float.
float sampleAt(const void* data, std::size_t index) {
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + index * sizeof(float), sizeof value);
    return value;
}

// Keeps the permission alert alive while it is on screen, as the work that shows it returns before
// the user answers.
std::shared_ptr<platform::ui::Alert>& shownAlert() {
    static std::shared_ptr<platform::ui::Alert> alert;
    return alert;
}

} // namespace

// MARK: The tap

SceneAudio::Tap::Tap(core::Clock& clock) : clock_(clock) {}

SceneAudio::Tap::~Tap() {
    close();
}

// Opens and starts a capture, or throws Failure. It runs on the setup queue, so the caller's warn
// function must cope with being called there.
std::shared_ptr<SceneAudio::Tap> SceneAudio::Tap::make(system::AudioCapture& capture, core::Clock& clock,
                                                       const std::function<void(const std::string&)>& warn) {
    // 1. Empty rings (made zero-filled) and no delivery yet.
    std::shared_ptr<Tap> tap(new Tap(clock));
    // 2. to 7. The capture, delivering into the rings once started. The receiver does not keep
    // the tap: the tap closes its stream (which ends the deliveries) before its rings go.
    Tap* rings = tap.get();
    try {
        tap->stream_ = capture.open(
            [rings](std::span<const system::AudioCaptureBuffer> buffers) { rings->receive(buffers); });
    } catch (const system::AudioCaptureFailure& failure) {
        throw Failure(failure.what());
    }
    const double rate = tap->stream_->sampleRate();
    // A rate that is NaN, infinite, zero or negative is replaced by 48000, because the spectrum is
    // later built from this value.
    tap->sampleRate_ = std::isfinite(rate) && rate > 0 ? rate : 48000;
    const int total = std::max(tap->stream_->totalInputStreams(), 0);
    const int deviceInputs = std::max(tap->stream_->deviceInputStreams(), 0);
    // Limited to the total, so the number of tap streams cannot go negative: 3 streams with 2
    // device inputs leave 1 tap stream, and 1 stream with 2 device inputs leaves 0. It is set
    // before start(), which lets receive() read it without the lock.
    tap->skipped_ = std::min(total, deviceInputs);
    tap->layout_ = std::to_string(total - tap->skipped_) + " tap stream(s) after " +
                   std::to_string(tap->skipped_) + " device input(s)";
    // 8. The output device's own inputs are switched off.
    if (tap->skipped_ > 0) {
        std::vector<bool> used(static_cast<std::size_t>(std::max(total, 1)), true);
        for (int i = 0; i < tap->skipped_; ++i)
            used[static_cast<std::size_t>(i)] = false;
        // For 3 streams with 2 skipped, the list is false, false, true. A failure here is only a
        // warning, as receive() steps over those buffers anyway.
        if (const int status = tap->stream_->setInputStreamUsage(used); status != 0 && warn)
            warn("Scene audio: couldn't switch off the output device's inputs: " + std::to_string(status));
    }
    // 9. Start.
    try {
        tap->stream_->start();
    } catch (const system::AudioCaptureFailure& failure) {
        tap->close();
        throw Failure(failure.what());
    }
    return tap;
}

// Called by the stream with each delivery. A delivery without data returns before the time is
// noted, so it doesn't count as fresh sound in latestLevels().
void SceneAudio::Tap::receive(std::span<const system::AudioCaptureBuffer> buffers) {
    // 1. Past the device's inputs, the first buffer with data and the next one.
    const system::AudioCaptureBuffer* first = nullptr;
    const system::AudioCaptureBuffer* second = nullptr;
    for (std::size_t i = static_cast<std::size_t>(skipped_); i < buffers.size(); ++i) {
        const auto& buffer = buffers[i];
        if (!buffer.data || buffer.byteSize == 0)
            continue;
        if (!first) {
            first = &buffer;
        } else {
            second = &buffer;
            break;
        }
    }
    if (!first)
        return;
    // 2. to 5. Under the lock: the time and the samples.
    std::lock_guard lock(lock_);
    lastDelivery_ = clock_.now();
    // One buffer with two or more channels is interleaved, and a lone buffer is treated the same
    // way whatever its channel count. Only a first buffer with fewer than two channels followed by
    // a second one is read as planar.
    if (first->channels >= 2 || !second) {
        // Interleaved (or mono) samples.
        const std::size_t channels = std::max<std::uint32_t>(first->channels, 1);
        // A stereo buffer of 4096 bytes holds 4096 / (4 * 2) = 512 frames. The minimum of one
        // channel above keeps this from dividing by zero.
        const std::size_t frames = first->byteSize / (sizeof(float) * channels);
        for (std::size_t j = 0; j < frames; ++j) {
            const float left = sampleAt(first->data, j * channels);
            left_[head_] = left;
            // Mono sound goes to both sides; of more than two channels only the first two are
            // used.
            right_[head_] = channels >= 2 ? sampleAt(first->data, j * channels + 1) : left;
            head_ = (head_ + 1) % ringSize;
        }
        return;
    }
    // Planar stereo: one buffer per channel.
    const std::size_t smaller = std::min(first->byteSize, second->byteSize);
    // The shorter buffer sets the count so that neither is read past its end: 2048 and 2000 bytes
    // give 500 frames.
    const std::size_t frames = smaller <= 3 ? 0 : smaller / sizeof(float);
    for (std::size_t j = 0; j < frames; ++j) {
        left_[head_] = sampleAt(first->data, j);
        right_[head_] = sampleAt(second->data, j);
        head_ = (head_ + 1) % ringSize;
    }
}

// Copies out the newest samples, oldest first, so the spectrum can work on them without holding up
// deliveries. More than the ring holds is cut to the ring's size, and places not yet written read
// as silence.
SceneAudio::Tap::Window SceneAudio::Tap::window(std::size_t n) const {
    std::lock_guard lock(lock_);
    const std::size_t k = std::min(n, ringSize);
    Window result;
    result.left.resize(k);
    result.right.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        // ringSize is added before k is taken away so that the unsigned index cannot wrap below
        // zero. In a ring of 8 with the head at 2, the newest 4 samples are at 6, 7, 0 and 1.
        const std::size_t at = (head_ + ringSize - k + i) % ringSize;
        result.left[i] = left_[at];
        result.right[i] = right_[at];
    }
    return result;
}

// Empty until the first delivery with data, which latestLevels() treats like a silent tap.
std::optional<core::Clock::TimePoint> SceneAudio::Tap::lastDelivery() const {
    std::lock_guard lock(lock_);
    return lastDelivery_;
}

// Takes closing_ and not lock_, so a receive() that is under way can still get lock_ and finish.
// Closing again does nothing, which lets the destructor follow an explicit close.
void SceneAudio::Tap::close() {
    std::lock_guard closing(closing_);
    if (stream_) {
        stream_->close();
        stream_.reset();
    }
}

// MARK: The shared capture

void SceneAudio::askForCapturePermission(std::function<void(bool)> answer) {
    core::MainExecutor::shared().post([answer = std::move(answer)] {
        if (!platform::ui::Application::exists())
            return; // nobody to ask: the question stays open and nothing is captured
        auto alert = std::make_shared<platform::ui::Alert>();
        alert->messageText =
            "Allow Marivolt to hear the sound this computer plays, so that wallpapers can react to it?";
        alert->alertStyle = platform::ui::Alert::Style::informational;
        // The order matters: "Allow" must be added first, because the answer below counts as a yes
        // only for the first button.
        alert->addButton("Allow");
        alert->addButton("Don't Allow");
        shownAlert() = alert;
        alert->show([answer](long response) {
            answer(response == platform::ui::ModalResponse::firstButton);
            // The alert is still running its completion: it goes afterwards.
            core::MainExecutor::shared().post([] { shownAlert().reset(); });
        });
    });
}

std::shared_ptr<platform::ui::Alert> SceneAudio::capturePermissionAlert() {
    return shownAlert();
}

// Fills in the clock, queue and capture when they are absent, but leaves a null permission as it
// is: build() then asks nobody and treats capture as granted.
SceneAudio::SceneAudio(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.clock)
        environment_.clock = &core::defaultClock();
    if (!environment_.setupQueue)
        environment_.setupQueue = core::SerialExecutor::make("com.pelwarn.Marivolt.SceneAudio.setup");
    if (!environment_.capture)
        environment_.capture = system::AudioCapture::shared();
}

std::shared_ptr<SceneAudio> SceneAudio::make(Environment environment) {
    return std::shared_ptr<SceneAudio>(new SceneAudio(std::move(environment)));
}

std::shared_ptr<SceneAudio> SceneAudio::shared() {
    static auto* audio = [] {
        // The prompt is set before the instance exists, so the first build() that requests consent
        // already has a way to ask.
        auto& permission = system::AudioCapturePermission::shared();
        permission.setPrompt(&SceneAudio::askForCapturePermission);
        Environment environment;
        environment.permission = &permission;
        // Held through a pointer that is never deleted, so the instance is not destroyed among the
        // other statics at exit, when work posted to the executors could still refer to it.
        return new std::shared_ptr<SceneAudio>(make(std::move(environment)));
    }();
    return *audio;
}

void SceneAudio::info(const std::string& text) const {
    if (environment_.log)
        environment_.log(false, text);
    else
        AppLogger::info(text);
}

void SceneAudio::warning(const std::string& text) const {
    if (environment_.log)
        environment_.log(true, text);
    else
        AppLogger::warning(text);
}

// Cancels a pending stop first, so a scene that arrives within the delay takes over the running
// tap without a new build. Adding the same listener twice has no further effect.
void SceneAudio::addListener(Listener listener) {
    if (stopWork_) {
        stopWork_->cancel();
        stopWork_.reset();
    }
    const bool inserted = listeners_.insert(listener).second;
    if (inserted && !tap_)
        start();
}

// The last listener to go stops the capture, at once or after delayedStop. A stop already pending
// is replaced, so the delay counts from the latest call.
void SceneAudio::removeListener(Listener listener, bool immediately) {
    listeners_.erase(listener);
    if (!listeners_.empty())
        return;
    if (stopWork_) {
        stopWork_->cancel();
        stopWork_.reset();
    }
    if (immediately) {
        stop();
        return;
    }
    // The delayed work holds only a weak reference, so a pending stop does not keep this object
    // alive.
    std::weak_ptr<SceneAudio> weak = weak_from_this();
    stopWork_ = core::postAfter(
        core::MainExecutor::shared(), delayedStop,
        [weak] {
            if (auto self = weak.lock()) {
                self->stopWork_.reset();
                self->stop();
            }
        },
        *environment_.clock);
}

// While a build is under way, its result will serve the new listener as well.
void SceneAudio::start() {
    if (starting_)
        return;
    build();
}

// Lets go of the current tap before asking for a new one. Both steps are posted to the setup
// queue, which is serial by default, so the old stream is closed before the new one opens.
void SceneAudio::rebuild() {
    if (tap_) {
        auto old = std::move(tap_);
        tap_.reset();
        closeOnSetupQueue(std::move(old));
    }
    if (!starting_)
        build();
}

// Starts one attempt to get a tap, in three steps: consent and the output listener here, opening
// the tap on the setup queue, and finishBuild() back on the main executor. Callers check starting_
// first, and it stays set until finishBuild(), so attempts do not overlap.
void SceneAudio::build() {
    starting_ = true;
    // latestLevels() measures the retry delay from here, the start of the attempt and not its
    // failure.
    lastStartAttempt_ = environment_.clock->now();
    std::weak_ptr<SceneAudio> weak = weak_from_this();
    auto* permission = environment_.permission;
    // Without consent nothing reaches the sound server, not even the output listener.
    if (!permission || permission->status() == system::AudioCapturePermission::Status::granted)
        observeDefaultOutput();
    // Consent is asked once, the first time a scene listens while it is not determined; a yes
    // builds at once instead of waiting for the next retry.
    if (permission && permission->status() == system::AudioCapturePermission::Status::notDetermined)
        permission->request([weak](system::AudioCapturePermission::Status status) {
            if (status != system::AudioCapturePermission::Status::granted)
                return;
            core::MainExecutor::shared().post([weak] {
                auto self = weak.lock();
                // By the time the user answers, the scenes may have left or a retry may have
                // succeeded, so all three conditions are checked again.
                if (self && !self->listeners_.empty() && !self->tap_ && !self->starting_)
                    self->rebuild();
            });
        });
    // The queued work gets copies of what it needs and only a weak reference to this object, so it
    // never touches members off the main executor.
    auto capture = environment_.capture;
    auto* clock = environment_.clock;
    auto setupQueue = environment_.setupQueue;
    auto log = environment_.log;
    environment_.setupQueue->post([weak, capture, clock, permission, setupQueue, log] {
        std::shared_ptr<Tap> tap;
        std::optional<std::string> failure;
        // Consent is read again on the queue. While it is not granted, the attempt ends as an
        // ordinary failure and takes the usual retry path.
        const auto allowed =
            permission ? permission->status() : system::AudioCapturePermission::Status::granted;
        if (allowed != system::AudioCapturePermission::Status::granted) {
            failure = std::string("capture not allowed (") +
                      system::AudioCapturePermission::toString(allowed) + ")";
        } else {
            try {
                tap = Tap::make(*capture, *clock, [log](const std::string& text) {
                    // Warnings raised while opening hop to the main executor, where the log is
                    // also called for the other messages.
                    core::MainExecutor::shared().post([log, text] {
                        if (log)
                            log(true, text);
                        else
                            AppLogger::warning(text);
                    });
                });
            } catch (const Failure& error) {
                failure = error.description();
            }
        }
        core::MainExecutor::shared().post([weak, tap, failure, setupQueue] {
            if (auto self = weak.lock()) {
                self->finishBuild(tap, failure);
            } else if (tap) {
                // The owner went away during the build, so nobody will install the tap; it is
                // still closed on the setup queue, as closeOnSetupQueue() would do.
                setupQueue->post([tap] { tap->close(); });
            }
        });
    });
}

// Installs the tap or drops it. starting_ is cleared before anything else, since on every path a
// later attempt must be able to start.
void SceneAudio::finishBuild(std::shared_ptr<Tap> tap, std::optional<std::string> failure) {
    starting_ = false;
    if (failure) {
        warning("Scene audio: no tap (retrying while scenes listen): " + *failure);
        return;
    }
    // The last listener may have left while the tap was being opened; stop() had no tap to close
    // then, so the late one is closed here.
    if (listeners_.empty() || tap_) {
        closeOnSetupQueue(std::move(tap));
        return;
    }
    tap_ = std::move(tap);
    // The spectrum was made for the old tap's sample rate and the latest levels came from its
    // sound, so neither may outlive it.
    spectrum_.reset();
    latest_.reset();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", tap_->sampleRate());
    info(std::string("Scene audio: listening to system output (") + rate + " Hz, " + tap_->layout() + ")");
}

void SceneAudio::closeOnSetupQueue(std::shared_ptr<Tap> tap) {
    if (!tap)
        return;
    // The posted work shares ownership, so the tap lives until its stream has been closed.
    environment_.setupQueue->post([tap] { tap->close(); });
}

void SceneAudio::stop() {
    if (!listeners_.empty())
        return; // a late delayed stop finds a new listener
    if (tap_) {
        auto old = std::move(tap_);
        tap_.reset();
        closeOnSetupQueue(std::move(old));
    }
    spectrum_.reset();
    latest_.reset();
    // Dropping the output listener makes the next build() register a new one.
    outputListener_.reset();
    info("Scene audio: stopped");
}

// Runs at each build() that has consent, and registers only when there is no live listener.
void SceneAudio::observeDefaultOutput() {
    // A listener whose server went away hears nothing more: it is registered anew.
    if (outputListener_ && !outputListener_->hasEnded())
        return;
    outputListener_.reset();
    std::weak_ptr<SceneAudio> weak = weak_from_this();
    outputListener_ =
        environment_.capture->observeDefaultOutput(core::MainExecutor::shared().shared_from_this(), [weak] {
            auto self = weak.lock();
            // A change of output matters only while a tap is in use; otherwise the next build
            // opens on the new device anyway.
            if (self && self->tap_ && !self->listeners_.empty()) {
                self->info("Scene audio: output device changed; rebuilding the tap");
                self->rebuild();
            }
        });
}

// Returns levels while sound arrives and nothing otherwise. Views must keep calling it even when
// it returns nothing, because the retries happen only inside these calls.
std::optional<SceneAudio::Levels> SceneAudio::latestLevels() {
    const auto time = environment_.clock->now();
    if (tap_) {
        const auto delivered = tap_->lastDelivery();
        if (delivered && time - *delivered < freshness) {
            // Fresh sound sets the delay back, so the next interruption is again met with a quick
            // first retry.
            retryDelay_ = firstRetryDelay;
            if (latest_ && time - latest_->at < sharing)
                return latest_->values;
            // Made on first use after a tap is installed, and kept between calls until
            // finishBuild() or stop() drops it.
            if (!spectrum_)
                spectrum_.emplace(tap_->sampleRate());
            const auto window = tap_->window(windowSamples);
            auto values = spectrum_->process(window.left, window.right);
            ++computations_;
            latest_ = Latest{time, values};
            return values;
        }
    }
    // No tap, or nothing heard for a while: retry with a growing delay, while views listen.
    if (listeners_.empty())
        return std::nullopt;
    // From 3 s the delay doubles with each retry to 6, 12, 24 and 48 s, then stays at 60 s. It is
    // compared before it is doubled, so a tap that falls silent more than 3 s after its build is
    // rebuilt at the first poll past the freshness limit.
    if (!lastStartAttempt_ || time - *lastStartAttempt_ > inClockUnits(retryDelay_)) {
        retryDelay_ = std::min(2 * retryDelay_, longestRetryDelay);
        rebuild();
    }
    return std::nullopt;
}

} // namespace marivolt::wallpaper
