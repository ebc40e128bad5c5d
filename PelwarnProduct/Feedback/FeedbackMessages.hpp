/*
 * Plain value types that carry one call each to the feedback backend and its answer: listing
 * topics, listing a topic's items, voting on either, and creating an item. A caller fills a
 * request and turns it into JSON, then builds the matching response from the reply. The two list
 * responses can also be read from a JsonNode, as the records inside them can. A creation request
 * has a second way out, since the multipart form builder takes its text fields from the same
 * struct.
 */
#pragma once

// The requests and replies of the feedback backend's five functions. Every message reads and
// writes JSON under its fields' names; absent optionals are left out when written and read from
// missing or null members. Replies with dates read them by the replies' date rule.

#include "PelwarnProduct/Feedback/FeedbackItem.hpp"
#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"
#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

struct ListFeedbackTopicsRequest {
    std::string productId;
    std::optional<FeedbackStatus> status; // none: every status
    std::int64_t limit = 200;
    // The default is the JSON name of the topic's own tally, "voteCount"; items call theirs
    // "votes", so the default sort of the items request differs and the two are not
    // interchangeable.
    std::string sort = "voteCount";
    std::optional<std::string> userId;
    bool operator==(const ListFeedbackTopicsRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static ListFeedbackTopicsRequest fromJSON(const platform::foundation::Json& json);
};

struct ListFeedbackTopicsResponse {
    std::vector<FeedbackTopic> topics;
    // An absent list and an empty one are different values: they compare unequal, and only the
    // absent one is left out of the JSON. The same holds for the two voted lists below.
    std::optional<std::vector<FeedbackItem>> items;
    std::optional<std::vector<std::string>> votedTopicIds;
    std::optional<std::vector<std::string>> votedItemIds;
    bool operator==(const ListFeedbackTopicsResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static ListFeedbackTopicsResponse fromJSON(const platform::foundation::Json& json);
    // Same result as the Json overload, from the other parsed form; FeedbackTopic and FeedbackItem
    // offer the same pair of readers.
    static ListFeedbackTopicsResponse fromJSON(const platform::foundation::JsonNode& json);
};

struct ListFeedbackItemsRequest {
    std::string productId;
    std::string topicId;
    std::int64_t limit = 200;
    std::string sort = "votes";
    std::optional<std::string> userId;
    bool operator==(const ListFeedbackItemsRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static ListFeedbackItemsRequest fromJSON(const platform::foundation::Json& json);
};

struct ListFeedbackItemsResponse {
    std::vector<FeedbackItem> items;
    // Ids only, kept apart from the items, because FeedbackItem has a vote total but no member for
    // the user's own vote.
    std::optional<std::vector<std::string>> votedItemIds;
    bool operator==(const ListFeedbackItemsResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static ListFeedbackItemsResponse fromJSON(const platform::foundation::Json& json);
    static ListFeedbackItemsResponse fromJSON(const platform::foundation::JsonNode& json);
};

struct VoteFeedbackTopicRequest {
    std::string topicId;
    std::string userId;
    bool operator==(const VoteFeedbackTopicRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static VoteFeedbackTopicRequest fromJSON(const platform::foundation::Json& json);
};

struct VoteFeedbackTopicResponse {
    bool voted = false;
    std::int64_t voteCount = 0;
    bool operator==(const VoteFeedbackTopicResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static VoteFeedbackTopicResponse fromJSON(const platform::foundation::Json& json);
};

struct VoteFeedbackItemRequest {
    std::string itemId;
    std::string userId;
    bool operator==(const VoteFeedbackItemRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static VoteFeedbackItemRequest fromJSON(const platform::foundation::Json& json);
};

struct VoteFeedbackItemResponse {
    bool voted = false;
    // Named "votes" here and "voteCount" in the topic's reply, following the records, so one vote
    // reply cannot be read as the other.
    std::int64_t votes = 0;
    bool operator==(const VoteFeedbackItemResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static VoteFeedbackItemResponse fromJSON(const platform::foundation::Json& json);
};

struct CreateFeedbackRequest {
    std::string productId;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> creatorEmail;
    std::string userId;
    std::optional<std::string> topicId;
    std::optional<FeedbackCategory> category;
    // The multipart form does not read this member; it takes its files as a separate argument.
    std::optional<std::vector<FeedbackUploadAttachment>> attachments; // never an empty list
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::optional<std::string> macOSVersion;
    bool operator==(const CreateFeedbackRequest&) const = default;
    platform::foundation::Json toJSON() const;
    static CreateFeedbackRequest fromJSON(const platform::foundation::Json& json);
};

struct CreateFeedbackResponse {
    FeedbackItem item;
    bool operator==(const CreateFeedbackResponse&) const = default;
    platform::foundation::Json toJSON() const;
    static CreateFeedbackResponse fromJSON(const platform::foundation::Json& json);
};

} // namespace pelwarn
