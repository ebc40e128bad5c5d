#pragma once

// Optimistic votes on a topic or an item: the user's vote and the cached count flip at once, the
// vote goes to the backend in a task of its own, and a refused vote puts back what the tap saw
// (the voted flag and the count) and is logged; the user sees no message. A second tap while a
// request runs is not blocked: it flips again from what it sees and restores only its own view.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace pelwarn {

/// The shared manager as a handle the views can hold (it lives as long as the process).
std::shared_ptr<FeedbackManager> sharedFeedbackManager();

/// `shownCount` is the count the tapped view shows; the task keeps the manager alive.
void voteOnTopic(const std::shared_ptr<FeedbackManager>& manager, const std::string& topicId,
                 std::int64_t shownCount);
void voteOnItem(const std::shared_ptr<FeedbackManager>& manager, const std::string& itemId,
                std::int64_t shownCount);

} // namespace pelwarn
