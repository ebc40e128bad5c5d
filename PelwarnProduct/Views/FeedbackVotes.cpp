/*
 * Turns a tap on a topic or an item into a local change at once and a request that follows it.
 * Both public vote functions only pick the target and go through vote(), which edits the manager's
 * voted ids and count, then spawns sendVote() with the values from before the edit. That coroutine
 * awaits the manager and, if the call throws, writes the old values back through the same two
 * setters. The manager holds all vote state.
 */
#include "PelwarnProduct/Views/FeedbackVotes.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <exception>

namespace pelwarn {

namespace {

enum class VoteTarget { topic, item };

std::set<std::string> votedIds(const FeedbackManager& manager, VoteTarget target) {
    return target == VoteTarget::topic ? manager.votedTopicIds() : manager.votedItemIds();
}

void setVoted(FeedbackManager& manager, VoteTarget target, const std::string& id, bool voted) {
    // The setter takes the whole set, so one id is changed in a copy and the others go back as
    // they were.
    auto ids = votedIds(manager, target);
    if (voted)
        ids.insert(id);
    else
        ids.erase(id);
    if (target == VoteTarget::topic)
        manager.setVotedTopicIds(std::move(ids));
    else
        manager.setVotedItemIds(std::move(ids));
}

void setCount(FeedbackManager& manager, VoteTarget target, const std::string& id, std::int64_t count) {
    if (target == VoteTarget::topic)
        manager.setTopicVoteCount(id, count);
    else
        manager.setItemVotes(id, count);
}

// Parameters by value: the coroutine outlives the caller's frame.
platform::core::Task<void> sendVote(std::shared_ptr<FeedbackManager> manager, VoteTarget target,
                                    std::string id, bool hadVoted, std::int64_t oldCount) {
    // Stays null when the request succeeds; otherwise it carries the exception out of the handler
    // to the rollback below.
    std::exception_ptr failure;
    try {
        if (target == VoteTarget::topic)
            co_await manager->voteTopic(id);
        else
            co_await manager->voteItem(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return; // the manager has written the backend's answer over the guess
    setVoted(*manager, target, id, hadVoted);
    setCount(*manager, target, id, oldCount);
    const char* file =
        target == VoteTarget::topic ? "PelwarnProduct/FeedbackTopicRow" : "PelwarnProduct/FeedbackItemRow";
    // Rethrown only to regain the type: a std::exception is logged as itself, anything else as an
    // unknown error.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        AppLogger::logError(error, file, "vote()", __LINE__);
    } catch (...) {
        AppLogger::error("Unknown error", file, "vote()", __LINE__);
    }
}

void vote(const std::shared_ptr<FeedbackManager>& manager, VoteTarget target, const std::string& id,
          std::int64_t shownCount) {
    // Read before the flip, because it decides the direction and is also what a failed request
    // restores.
    const bool hadVoted = votedIds(*manager, target).count(id) > 0;
    setVoted(*manager, target, id, !hadVoted);
    // With 12 shown, a first vote writes 13 and a withdrawn one 11; a failure writes 12 again.
    setCount(*manager, target, id, hadVoted ? shownCount - 1 : shownCount + 1);
    platform::core::spawnOnMain([manager, target, id, hadVoted, shownCount] {
        return sendVote(manager, target, id, hadVoted, shownCount);
    });
}

} // namespace

std::shared_ptr<FeedbackManager> sharedFeedbackManager() {
    // Not owning: the shared manager is never destroyed.
    static const std::shared_ptr<FeedbackManager> handle(&FeedbackManager::shared(), [](FeedbackManager*) {});
    return handle;
}

void voteOnTopic(const std::shared_ptr<FeedbackManager>& manager, const std::string& topicId,
                 std::int64_t shownCount) {
    vote(manager, VoteTarget::topic, topicId, shownCount);
}

void voteOnItem(const std::shared_ptr<FeedbackManager>& manager, const std::string& itemId,
                std::int64_t shownCount) {
    vote(manager, VoteTarget::item, itemId, shownCount);
}

} // namespace pelwarn
