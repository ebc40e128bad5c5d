/*
 * Implements an audio capture that is driven by hand: streams take their format, results and
 * failures from a Setup, and get sound only when deliver() is called. The capture's mutex guards
 * its lists and counters, and each stream's mutex guards its receiver and flags; the methods here
 * release one before taking the other. Streams and registrations own the capture, while it keeps
 * only their shared state, so no cycle arises.
 */
#include "Platform/system/AudioCapture.hpp"

#include <algorithm>

namespace platform::system {

// The message joins both parts, so step "start" and status 5 read "start 5". The base is
// initialised before step_, so the text is built before the string is moved away.
AudioCaptureFailure::AudioCaptureFailure(std::string step, int status)
    : std::runtime_error(step + " " + std::to_string(status)), step_(std::move(step)), status_(status) {}

// MARK: The fake

struct FakeAudioCapture::StreamState {
    std::mutex mutex; // held while delivering and closing: no delivery runs after close()
    AudioCaptureReceiver receiver;
    bool started = false;
    bool closed = false;
};

struct FakeAudioCapture::Listener {
    std::shared_ptr<core::Executor> executor;
    std::function<void()> changed;
    bool ended = false;
};

class FakeAudioCapture::Stream final : public AudioCaptureStream {
public:
    Stream(std::shared_ptr<FakeAudioCapture> owner, std::shared_ptr<StreamState> state, Setup setup)
        : owner_(std::move(owner)), state_(std::move(state)), setup_(std::move(setup)) {}
    ~Stream() override { close(); }

    double sampleRate() const override { return setup_.sampleRate; }
    int deviceInputStreams() const override { return setup_.deviceInputStreams; }
    int totalInputStreams() const override { return setup_.totalInputStreams; }
    // The request is recorded before the status is returned, so one that the setup answers with an
    // error is listed as well.
    int setInputStreamUsage(const std::vector<bool>& used) override {
        std::lock_guard lock(owner_->mutex_);
        owner_->usages_.push_back(used);
        return setup_.usageStatus;
    }
    void start() override {
        // Thrown before `started` is set, so a stream whose start failed receives nothing.
        if (setup_.startFailure)
            throw *setup_.startFailure;
        std::lock_guard lock(state_->mutex);
        state_->started = true;
    }
    // Only the first call counts, so an explicit close followed by the destructor adds one to
    // closes_. Taking the stream's lock waits for a delivery in progress to finish.
    void close() override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed)
                return;
            state_->closed = true;
            state_->receiver = nullptr;
        }
        std::lock_guard lock(owner_->mutex_);
        ++owner_->closes_;
        std::erase(owner_->streams_, state_);
    }

private:
    std::shared_ptr<FakeAudioCapture> owner_;
    std::shared_ptr<StreamState> state_;
    Setup setup_;
};

class FakeAudioCapture::Registration final : public AudioCapture::Observation {
public:
    Registration(std::shared_ptr<FakeAudioCapture> owner, std::shared_ptr<Listener> listener)
        : owner_(std::move(owner)), listener_(std::move(listener)) {}
    ~Registration() override {
        std::lock_guard lock(owner_->mutex_);
        std::erase(owner_->listeners_, listener_);
    }
    bool hasEnded() const override {
        std::lock_guard lock(owner_->mutex_);
        return listener_->ended;
    }

private:
    std::shared_ptr<FakeAudioCapture> owner_;
    std::shared_ptr<Listener> listener_;
};

// Shared ownership from the start is required, as open() and observeDefaultOutput() call
// shared_from_this().
std::shared_ptr<FakeAudioCapture> FakeAudioCapture::make() {
    return std::shared_ptr<FakeAudioCapture>(new FakeAudioCapture());
}

void FakeAudioCapture::setSetup(Setup setup) {
    std::lock_guard lock(mutex_);
    setup_ = std::move(setup);
}

std::unique_ptr<AudioCaptureStream> FakeAudioCapture::open(AudioCaptureReceiver receiver) {
    Setup setup;
    auto state = std::make_shared<StreamState>();
    {
        std::lock_guard lock(mutex_);
        // Counted before the failure is thrown, so failed attempts show in openCount() but add no
        // stream.
        ++opens_;
        // The stream gets a copy, so a later setSetup() affects only streams opened after it.
        setup = setup_;
        if (setup.openFailure)
            throw *setup.openFailure;
        state->receiver = std::move(receiver);
        streams_.push_back(state);
    }
    return std::make_unique<Stream>(shared_from_this(), state, std::move(setup));
}

void FakeAudioCapture::deliver(std::span<const AudioCaptureBuffer> buffers) {
    std::vector<std::shared_ptr<StreamState>> streams;
    {
        std::lock_guard lock(mutex_);
        // Receivers run on this copy without the capture's lock, so they may query the capture or
        // open another stream.
        streams = streams_;
    }
    for (auto& stream : streams) {
        // Held while the receiver runs, so a receiver must not close its own stream: close() would
        // wait for this same lock.
        std::lock_guard lock(stream->mutex);
        if (stream->started && !stream->closed && stream->receiver)
            stream->receiver(buffers);
    }
}

void FakeAudioCapture::deliverInterleaved(const std::vector<float>& samples, std::uint32_t channels) {
    // The size is in bytes: 960 samples of 4 bytes make 3840, which with 2 channels is 480 frames.
    // The buffer points into `samples` and is valid only during the call.
    const AudioCaptureBuffer buffer{samples.data(),
                                    static_cast<std::uint32_t>(samples.size() * sizeof(float)), channels};
    deliver(std::span<const AudioCaptureBuffer>(&buffer, 1));
}

void FakeAudioCapture::changeDefaultOutput() {
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (auto& listener : listeners)
        if (!listener->ended)
            listener->executor->post(listener->changed);
}

// Marks the listeners present now. They stay in the list until their registrations are destroyed,
// so observationCount() does not change.
void FakeAudioCapture::endObservations() {
    std::lock_guard lock(mutex_);
    for (auto& listener : listeners_)
        listener->ended = true;
}

// Gives null and registers nothing when the setup forbids observing. Otherwise the listener stays
// listed for as long as the returned registration lives.
std::unique_ptr<AudioCapture::Observation>
FakeAudioCapture::observeDefaultOutput(std::shared_ptr<core::Executor> executor,
                                       std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    if (!setup_.canObserve)
        return nullptr;
    auto listener = std::make_shared<Listener>();
    listener->executor = std::move(executor);
    listener->changed = std::move(changed);
    listeners_.push_back(listener);
    return std::make_unique<Registration>(shared_from_this(), listener);
}

int FakeAudioCapture::openCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

int FakeAudioCapture::liveStreamCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

int FakeAudioCapture::closeCount() const {
    std::lock_guard lock(mutex_);
    return closes_;
}

std::vector<std::vector<bool>> FakeAudioCapture::usages() const {
    std::lock_guard lock(mutex_);
    return usages_;
}

std::size_t FakeAudioCapture::observationCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

} // namespace platform::system
