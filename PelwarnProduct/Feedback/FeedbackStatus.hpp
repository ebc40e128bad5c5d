#pragma once

#include "Platform/declarative/Drawing.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

/// The state of a topic or an item; its raw value is its JSON text.
enum class FeedbackStatus { pending, open, completed, rejected };

inline constexpr std::array<FeedbackStatus, 4> allFeedbackStatuses{
    FeedbackStatus::pending, FeedbackStatus::open, FeedbackStatus::completed, FeedbackStatus::rejected};

std::string rawValue(FeedbackStatus status);
/// Exact raw values only ("Completed" is none).
std::optional<FeedbackStatus> feedbackStatusFromRawValue(std::string_view raw);
/// "Pending", "Active", "Completed", "Rejected", localised.
std::string displayName(FeedbackStatus status);
platform::declarative::Color color(FeedbackStatus status);

/// The kind of a topic, an item or a new submission.
enum class FeedbackCategory { bug, feature, spam };

std::string rawValue(FeedbackCategory category);
std::optional<FeedbackCategory> feedbackCategoryFromRawValue(std::string_view raw);
/// "Bug", "Feature", "Spam", localised.
std::string displayName(FeedbackCategory category);
platform::declarative::Color color(FeedbackCategory category);

} // namespace pelwarn
