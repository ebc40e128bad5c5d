#pragma once

// The two-way topic filter of the board's screens and the board's background choice.

#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"

#include <string>
#include <vector>

namespace pelwarn {

enum class FeedbackFilter { new_, completed };

/// The board's background: its own aurora (`vibrant`) or none, the host's showing through.
enum class FeedbackBackground { vibrant, host };

/// "Active" or "Completed" (localisation keys).
const char* title(FeedbackFilter filter);

/// Which screen filters: the board admits pending topics under `new`, the compact list does not.
enum class FeedbackFilterScope { board, list };

/// Whether the filter admits a topic of this status; a rejected topic is admitted by neither.
bool admits(FeedbackFilter filter, FeedbackStatus status, FeedbackFilterScope scope);
/// The admitted topics, in their order.
std::vector<FeedbackTopic> filteredTopics(const std::vector<FeedbackTopic>& topics, FeedbackFilter filter,
                                          FeedbackFilterScope scope);

} // namespace pelwarn
