#pragma once

#include "MarivoltKit/Downloads/DownloadedMarivoltPayload.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <optional>
#include <string_view>

namespace marivolt {

// One wallpaper download as screens see it: its progress and state, observable, and the task
// that runs it. Identified (and compared) by a fresh identifier. Main executor only.
class DownloadOperation : public platform::reactive::ObservableObject {
public:
    enum class State { pending, downloading, completed, cancelled, failed };
    using DownloadTask = platform::core::TaskHandle<DownloadedMarivoltPayload>;

    DownloadOperation() = default;
    DownloadOperation(const DownloadOperation&) = delete;
    DownloadOperation& operator=(const DownloadOperation&) = delete;

    const platform::foundation::UUID& id() const { return id_; }

    // Every progress value reported; none until the first.
    std::optional<double> fractionCompleted() const { return fractionCompleted_.get(); }
    platform::reactive::AnyPublisher<std::optional<double>> fractionCompletedPublisher() const {
        return fractionCompleted_.publisher();
    }
    void setFractionCompleted(std::optional<double> value) { fractionCompleted_ = value; }

    State state() const { return state_.get(); }
    platform::reactive::AnyPublisher<State> statePublisher() const { return state_.publisher(); }
    void setState(State state) { state_ = state; }

    const std::optional<DownloadTask>& task() const { return task_; }
    void setTask(std::optional<DownloadTask> task) { task_ = std::move(task); }

    // Set once by a cancellation, never cleared.
    bool isCancellationRequested() const { return isCancellationRequested_; }
    void markCancellationRequested() { isCancellationRequested_ = true; }

    bool operator==(const DownloadOperation& other) const { return id_ == other.id_; }

private:
    platform::foundation::UUID id_;
    platform::reactive::Published<std::optional<double>> fractionCompleted_{*this, std::nullopt};
    platform::reactive::Published<State> state_{*this, State::pending};
    std::optional<DownloadTask> task_;
    bool isCancellationRequested_ = false;
};

// "pending", "downloading", "completed", "cancelled", "failed".
const char* toString(DownloadOperation::State state);
// Exactly those five strings; none for any other.
std::optional<DownloadOperation::State> downloadStateFromString(std::string_view text);

} // namespace marivolt
