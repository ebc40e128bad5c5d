#pragma once
// Capture of what the computer plays: every application's output, mixed, as 32-bit float samples,
// for the scenes that react to sound. `AudioCapture` builds captures and says when the default
// output changes; `AudioCaptureStream` is one running capture. `PulseAudioCapture` (in its own
// header) is the system's; `FakeAudioCapture` below serves the tests.
#include "Platform/core/Executor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::system {

// One buffer of a delivery: `byteSize` bytes of 32-bit float samples at `data`, `channels`
// channels interleaved (0 is read as 1).
struct AudioCaptureBuffer {
    const void* data = nullptr;
    std::uint32_t byteSize = 0;
    std::uint32_t channels = 0;
};

// A step of building or starting a capture failed. `what()` is "<step> <status>", the status
// being the sound library's error code of that step as a signed decimal.
class AudioCaptureFailure : public std::runtime_error {
public:
    AudioCaptureFailure(std::string step, int status);
    const std::string& step() const { return step_; }
    int status() const { return status_; }

private:
    std::string step_;
    int status_ = 0;
};

// One capture, built but delivering only once started. Its input streams are the output device's
// own inputs first (`deviceInputStreams`), then the streams of the captured output.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // The nominal sample rate; 0 when unknown.
    virtual double sampleRate() const = 0;
    virtual int deviceInputStreams() const = 0;
    virtual int totalInputStreams() const = 0;
    // Which input streams deliver, one flag per stream; 0 or the library's error code.
    virtual int setInputStreamUsage(const std::vector<bool>& used) = 0;
    // Starts the deliveries; throws AudioCaptureFailure ("start <status>").
    virtual void start() = 0;
    // Stops and releases everything; no delivery runs once it returns. Safe to call twice.
    virtual void close() = 0;
};

// Called on the capture's own thread with each delivery's buffers, one per input stream. It must
// be quick (copy and return) and must not close its own stream.
using AudioCaptureReceiver = std::function<void(std::span<const AudioCaptureBuffer>)>;

class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // Builds a capture of all output. Throws AudioCaptureFailure naming the step that failed,
    // after releasing what the earlier steps made.
    virtual std::unique_ptr<AudioCaptureStream> open(AudioCaptureReceiver receiver) = 0;

    // A registration of a default-output listener; dropping it unregisters.
    class Observation {
    public:
        virtual ~Observation() = default;
        // True once the listener can no longer hear anything (the sound server went away): the
        // owner registers again.
        virtual bool hasEnded() const = 0;
    };
    // Calls `changed` on `executor` whenever the default output device changes. Null when the
    // listener cannot be registered.
    virtual std::unique_ptr<Observation> observeDefaultOutput(std::shared_ptr<core::Executor> executor,
                                                              std::function<void()> changed) = 0;

    // The system's capture (PulseAudioCapture over the user's sound server).
    static std::shared_ptr<AudioCapture> shared();
};

// Captures made by hand: the test says what a build gives or throws, and delivers buffers to the
// running capture from its own thread.
class FakeAudioCapture final : public AudioCapture, public std::enable_shared_from_this<FakeAudioCapture> {
public:
    static std::shared_ptr<FakeAudioCapture> make();

    struct Setup {
        double sampleRate = 48000;
        int deviceInputStreams = 0;
        int totalInputStreams = 1;
        // Thrown by open() or start() when set (the step and its status).
        std::optional<AudioCaptureFailure> openFailure;
        std::optional<AudioCaptureFailure> startFailure;
        int usageStatus = 0; // what setInputStreamUsage returns
        bool canObserve = true;
    };
    // What the next builds give.
    void setSetup(Setup setup);

    // Hands `buffers` to every started, open capture, on the calling thread.
    void deliver(std::span<const AudioCaptureBuffer> buffers);
    // Interleaved samples in one buffer of `channels` channels.
    void deliverInterleaved(const std::vector<float>& samples, std::uint32_t channels);
    // Tells the default-output listeners that the default output changed.
    void changeDefaultOutput();
    // Ends every listener registration, as a sound server that went away does.
    void endObservations();

    int openCount() const;                         // builds asked for, failed ones included
    int liveStreamCount() const;                   // built and not closed
    int closeCount() const;                        // streams closed
    std::vector<std::vector<bool>> usages() const; // every setInputStreamUsage call
    std::size_t observationCount() const;          // live registrations

    std::unique_ptr<AudioCaptureStream> open(AudioCaptureReceiver receiver) override;
    std::unique_ptr<Observation> observeDefaultOutput(std::shared_ptr<core::Executor> executor,
                                                      std::function<void()> changed) override;

private:
    FakeAudioCapture() = default;
    class Stream;
    class Registration;
    struct StreamState;
    struct Listener;

    mutable std::mutex mutex_; // guards every field below
    Setup setup_;
    int opens_ = 0;
    int closes_ = 0;
    std::vector<std::shared_ptr<StreamState>> streams_;
    std::vector<std::vector<bool>> usages_;
    std::vector<std::shared_ptr<Listener>> listeners_;
};

} // namespace platform::system
