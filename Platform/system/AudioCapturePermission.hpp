#pragma once
// Whether the user lets this application hear what the computer plays. The answer is a user
// setting: the key "SceneAudioCapturePermission" of a defaults suite (the process's own by
// default), "granted" or "denied"; absent (or anything else) means not determined. The question
// itself is the application's to ask: it installs a prompt, and request() asks once.
#include "Platform/foundation/UserDefaults.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

class AudioCapturePermission {
public:
    enum class Status { notDetermined, denied, granted };
    static const char* toString(Status status);

    static constexpr const char* key = "SceneAudioCapturePermission";

    explicit AudioCapturePermission(foundation::UserDefaults defaults);
    // Over the process's standard suite.
    static AudioCapturePermission& shared();

    // Reads the setting (so a change made while the program runs counts at once).
    Status status() const;
    // Stores an answer; notDetermined removes the key.
    void setStatus(Status status);

    // Asks the user and calls `answer` with true for yes, on any thread, exactly once.
    using Prompt = std::function<void(std::function<void(bool allowed)> answer)>;
    void setPrompt(Prompt prompt);

    // Not determined: asks once (later calls while the question is open only wait for it), stores
    // the answer and calls `done` with the new status. Otherwise calls `done` at once with the
    // stored status. Without a prompt the status stays not determined.
    void request(std::function<void(Status)> done);
    bool isAsking() const;

private:
    foundation::UserDefaults defaults_;
    mutable std::mutex mutex_; // guards the fields below
    Prompt prompt_;
    bool asking_ = false;
    std::vector<std::function<void(Status)>> waiting_;
};

} // namespace platform::system
