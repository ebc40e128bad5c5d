#pragma once

// The board asks the backend again every 5 seconds while one of its topics is still pending
// (a topic the backend has not yet reviewed): one poll task at most, started when a topic list
// with a pending topic arrives, cancelled when a list without one arrives or the board goes.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace pelwarn {

class FeedbackTopicPoller {
public:
    static constexpr std::chrono::seconds kInterval{5};

    FeedbackTopicPoller(std::shared_ptr<FeedbackManager> manager, platform::core::Clock& clock);
    ~FeedbackTopicPoller();
    FeedbackTopicPoller(const FeedbackTopicPoller&) = delete;
    FeedbackTopicPoller& operator=(const FeedbackTopicPoller&) = delete;

    /// Runs after each change of the board's topics.
    void updatePolling(const std::vector<FeedbackTopic>& topics);
    /// Cancels the running poll (the board disappears).
    void stop();
    bool isPolling() const { return task_.has_value(); }

private:
    std::shared_ptr<FeedbackManager> manager_;
    platform::core::Clock* clock_;
    std::optional<platform::core::TaskHandle<void>> task_;
};

/// The body of the poll task: sleeps, reloads all topics, and goes on while one is pending.
platform::core::Task<void> pollPendingTopics(std::shared_ptr<FeedbackManager> manager,
                                             platform::core::Clock* clock);

} // namespace pelwarn
