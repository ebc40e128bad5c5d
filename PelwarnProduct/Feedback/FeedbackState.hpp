#pragma once

// What the feedback board shows: the topics in board order, the items known for each topic and the
// user's votes. Kept across launches as one JSON value whose records use their wire keys, except
// that dates are numbers (seconds since 2001-01-01 00:00:00 UTC); all four members are required.

#include "PelwarnProduct/Feedback/FeedbackItem.hpp"
#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"

#include "Platform/foundation/JsonFwd.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelwarn {

struct FeedbackState {
    std::vector<FeedbackTopic> topics;
    std::map<std::string, std::vector<FeedbackItem>> topicItems;
    std::set<std::string> votedTopicIds;
    std::set<std::string> votedItemIds;

    bool operator==(const FeedbackState&) const = default;

    platform::foundation::Json toJSON() const;
    /// Throws DecodingError for a value that is not a whole state.
    static FeedbackState fromJSON(const platform::foundation::Json& json);
};

} // namespace pelwarn
