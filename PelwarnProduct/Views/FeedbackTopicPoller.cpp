/*
 * Reloads the feedback topics in a loop for as long as one of them is pending. updatePolling runs
 * the loop as a task on the main executor or cancels it, depending on the list it is given. The
 * loop also ends by itself after a reload that leaves no topic pending.
 */
#include "PelwarnProduct/Views/FeedbackTopicPoller.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>

namespace pelwarn {

namespace {

bool anyPending(const std::vector<FeedbackTopic>& topics) {
    return std::any_of(topics.begin(), topics.end(),
                       [](const FeedbackTopic& topic) { return topic.status == FeedbackStatus::pending; });
}

} // namespace

platform::core::Task<void> pollPendingTopics(std::shared_ptr<FeedbackManager> manager,
                                             platform::core::Clock* clock) {
    // The sleep comes first, so the first reload falls one kInterval (5 s) after the start.
    while (true) {
        if (co_await platform::core::taskIsCancelled())
            co_return;
        bool interrupted = false;
        try {
            co_await platform::core::sleepFor(FeedbackTopicPoller::kInterval, *clock);
        } catch (const platform::core::CancellationError&) {
            interrupted = true; // a sleep ended by cancellation is no failure
        }
        // Checked again after the sleep, so that a cancel during the wait sends no further
        // request.
        if (interrupted || co_await platform::core::taskIsCancelled())
            co_return;
        co_await manager->fetchTopics(std::nullopt);
        if (!anyPending(manager->state().topics))
            co_return;
    }
}

FeedbackTopicPoller::FeedbackTopicPoller(std::shared_ptr<FeedbackManager> manager,
                                         platform::core::Clock& clock)
    : manager_(std::move(manager)), clock_(&clock) {}

FeedbackTopicPoller::~FeedbackTopicPoller() {
    stop();
}

void FeedbackTopicPoller::updatePolling(const std::vector<FeedbackTopic>& topics) {
    if (anyPending(topics)) {
        // A task already held is kept, so repeated lists with a pending topic neither start a
        // second loop nor restart the wait.
        if (!task_)
            task_ = platform::core::spawn(platform::core::MainExecutor::shared(),
                                          pollPendingTopics(manager_, clock_));
        return;
    }
    stop();
}

void FeedbackTopicPoller::stop() {
    if (task_)
        task_->cancel();
    task_.reset();
}

} // namespace pelwarn
