/*
 * A value record for one piece of feedback, read from a parsed Json or a JsonDocument node and
 * written back as Json, with a std::hash so it can be kept in unordered containers.
 */
#pragma once

#include "PelwarnProduct/Feedback/FeedbackStatus.hpp"

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pelwarn {

/// One submitted piece of feedback, optionally filed under a topic; identified by `id`, equal and
/// hashed over every field.
struct FeedbackItem {
    std::string id;
    std::string productId;
    // None until filed; FeedbackManager shows a pending item without it under a topic of its own.
    std::optional<std::string> topicId;
    std::string title;
    std::string description;
    FeedbackStatus status = FeedbackStatus::pending;
    std::int64_t votes = 0;
    std::optional<std::string> creatorEmail;
    std::optional<FeedbackCategory> category;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::optional<std::string> macOSVersion;
    platform::foundation::Date createdAt;
    platform::foundation::Date updatedAt;

    // Equality is by content: the same `id` with another vote count is a different value.
    bool operator==(const FeedbackItem&) const = default;

    platform::foundation::Json toJSON() const;
    static FeedbackItem fromJSON(const platform::foundation::Json& json);
    static FeedbackItem fromJSON(const platform::foundation::JsonNode& json);
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::FeedbackItem> {
    std::size_t operator()(const pelwarn::FeedbackItem& item) const noexcept;
};
