#pragma once

#include "PelwarnProduct/Feedback/FeedbackStatus.hpp"

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pelwarn {

/// A subject on the board that gathers votes and the items filed under it; identified by `id`,
/// equal and hashed over every field.
struct FeedbackTopic {
    std::string id;
    std::string productId;
    std::string title;
    std::string summary;
    FeedbackStatus status = FeedbackStatus::pending;
    std::optional<FeedbackCategory> category;
    std::int64_t itemCount = 0;
    std::int64_t voteCount = 0;
    platform::foundation::Date lastActivityAt;
    platform::foundation::Date createdAt;
    platform::foundation::Date updatedAt;
    std::optional<std::string> mergedInto;

    bool operator==(const FeedbackTopic&) const = default;

    platform::foundation::Json toJSON() const;
    /// Dates by the replies' rule; a bad member fails with DecodingError.
    static FeedbackTopic fromJSON(const platform::foundation::Json& json);
    static FeedbackTopic fromJSON(const platform::foundation::JsonNode& json);
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::FeedbackTopic> {
    std::size_t operator()(const pelwarn::FeedbackTopic& topic) const noexcept;
};
