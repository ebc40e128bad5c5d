/*
 * Keeps one yes or no in user defaults and turns overlapping requests into a single question.
 * request() reads the stored status; if it is undetermined and a prompt is installed, the callback
 * is queued and the first caller runs the prompt. The answer handler then stores the status and
 * calls the queued callbacks, with the mutex held only around the flag and the queue.
 */
#include "Platform/system/AudioCapturePermission.hpp"

namespace platform::system {

// setStatus() stores these words for granted and denied and status() compares against the same
// ones, so both places must change together.
const char* AudioCapturePermission::toString(Status status) {
    switch (status) {
    case Status::granted:
        return "granted";
    case Status::denied:
        return "denied";
    case Status::notDetermined:
        break;
    }
    return "not determined";
}

AudioCapturePermission::AudioCapturePermission(foundation::UserDefaults defaults)
    : defaults_(std::move(defaults)) {}

AudioCapturePermission& AudioCapturePermission::shared() {
    // Never deleted, so the `this` captured by a pending answer stays valid until the process
    // ends.
    static auto* permission = new AudioCapturePermission(foundation::UserDefaults::standard());
    return *permission;
}

AudioCapturePermission::Status AudioCapturePermission::status() const {
    const auto value = defaults_.string(key);
    if (value == "granted")
        return Status::granted;
    if (value == "denied")
        return Status::denied;
    return Status::notDetermined;
}

void AudioCapturePermission::setStatus(Status status) {
    if (status == Status::notDetermined)
        defaults_.removeObject(key);
    else
        defaults_.set(foundation::PropertyList(std::string(toString(status))), key);
}

void AudioCapturePermission::setPrompt(Prompt prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = std::move(prompt);
}

bool AudioCapturePermission::isAsking() const {
    std::lock_guard lock(mutex_);
    return asking_;
}

void AudioCapturePermission::request(std::function<void(Status)> done) {
    const auto current = status();
    Prompt prompt;
    {
        std::lock_guard lock(mutex_);
        if (current == Status::notDetermined && prompt_) {
            if (done)
                waiting_.push_back(std::move(done));
            if (asking_)
                return;
            asking_ = true;
            prompt = prompt_;
        }
    }
    // Empty when the status is already settled or no prompt is installed; `done` was not moved
    // from in either case.
    if (!prompt) {
        if (done)
            done(current);
        return;
    }
    // Called without the lock, because a prompt may answer before it returns and the handler locks
    // `mutex_` itself.
    prompt([this](bool allowed) {
        std::vector<std::function<void(Status)>> waiting;
        {
            std::lock_guard lock(mutex_);
            if (!asking_)
                return; // a second answer to the one question
            asking_ = false;
            waiting.swap(waiting_);
        }
        const auto answer = allowed ? Status::granted : Status::denied;
        try {
            setStatus(answer);
        } catch (const std::exception&) {
            // The setting could not be written: the answer is not kept, and the question stays
            // open for the next request.
        }
        for (auto& callback : waiting)
            callback(answer);
    });
}

} // namespace platform::system
