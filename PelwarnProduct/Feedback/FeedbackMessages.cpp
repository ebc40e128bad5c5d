/*
 * Converts the feedback board's requests and responses between their structs and JSON. Each toJSON
 * builds an object under fixed keys, and the matching fromJSON first requires an object and then
 * reads the same keys, so a key must be changed on both sides together. The helpers at the top
 * carry the shared rules for lists and for the status, while field access comes from
 * feedback_json. The two list responses can be read from either of two JSON representations
 * through one template each. Nothing is kept between calls.
 */
#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"

namespace pelwarn {

using namespace feedback_json;

namespace {

// Starts from an explicit array, so an empty vector is written as [] and not as null. The element
// type must have a toJSON of its own.
template <class T> Json array(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(v.toJSON());
    return out;
}

// Keeps a missing list apart from an empty one: without a value under the key the result is
// nullopt, while [] gives an empty vector. T needs a fromJSON overload that accepts J, because the
// elements have the same representation as the enclosing object.
template <class T, class J> std::optional<std::vector<T>> optionalList(const J& o, const char* key) {
    auto* v = optional(o, key);
    if (!v)
        return std::nullopt;
    return list<T>(*v, key, [](const J& e) { return T::fromJSON(e); });
}

// One body for both fromJSON overloads, so the two representations follow the same rules. Only
// "topics" is required; a reply without the other three lists still decodes, leaving them unset.
template <class J> ListFeedbackTopicsResponse readTopicsResponse(const J& json) {
    const J& o = object(json, "ListFeedbackTopicsResponse");
    ListFeedbackTopicsResponse r;
    r.topics = list<FeedbackTopic>(required(o, "topics"), "topics",
                                   [](const J& e) { return FeedbackTopic::fromJSON(e); });
    r.items = optionalList<FeedbackItem>(o, "items");
    r.votedTopicIds = optionalStrings(o, "votedTopicIds");
    r.votedItemIds = optionalStrings(o, "votedItemIds");
    return r;
}

template <class J> ListFeedbackItemsResponse readItemsResponse(const J& json) {
    const J& o = object(json, "ListFeedbackItemsResponse");
    // The braces fill the members by position and are evaluated left to right, so a bad "items" is
    // reported before a bad "votedItemIds".
    return {list<FeedbackItem>(required(o, "items"), "items",
                               [](const J& e) { return FeedbackItem::fromJSON(e); }),
            optionalStrings(o, "votedItemIds")};
}

// Has three outcomes: no text gives nullopt, a known raw value gives its status, and an unknown
// one throws with "status" as the path. An unknown status is therefore never taken for a request
// without a status filter.
std::optional<FeedbackStatus> optionalStatus(const Json& o) {
    auto text = optionalString(o, "status");
    if (!text)
        return std::nullopt;
    if (auto status = feedbackStatusFromRawValue(*text))
        return status;
    throw DecodingError(DecodingError::Kind::dataCorrupted, {"status"},
                        "Cannot initialize FeedbackStatus from invalid String value " + *text);
}

} // namespace

Json ListFeedbackTopicsRequest::toJSON() const {
    Json o = Json::object();
    o["productId"] = productId;
    // Without a status the key is left out, which optionalStatus reads back as nullopt.
    if (status)
        o["status"] = rawValue(*status);
    o["limit"] = limit;
    o["sort"] = sort;
    put(o, "userId", userId);
    return o;
}

ListFeedbackTopicsRequest ListFeedbackTopicsRequest::fromJSON(const Json& json) {
    const Json& o = object(json, "ListFeedbackTopicsRequest");
    // The values must stay in the struct's member order. productId, sort and userId are all text,
    // so exchanging two of them could compile and still fill the wrong members.
    return {requiredString(o, "productId"), optionalStatus(o), requiredInteger(o, "limit"),
            requiredString(o, "sort"), optionalString(o, "userId")};
}

Json ListFeedbackTopicsResponse::toJSON() const {
    Json o = Json::object();
    o["topics"] = array(topics);
    // Tests whether the list is set, not whether it has elements: an empty list is written as []
    // and an unset one leaves no key. The two voted lists below follow the same rule, so the
    // difference survives a round trip.
    if (items)
        o["items"] = array(*items);
    if (votedTopicIds)
        o["votedTopicIds"] = *votedTopicIds;
    if (votedItemIds)
        o["votedItemIds"] = *votedItemIds;
    return o;
}

ListFeedbackTopicsResponse ListFeedbackTopicsResponse::fromJSON(const Json& json) {
    return readTopicsResponse(json);
}

ListFeedbackTopicsResponse ListFeedbackTopicsResponse::fromJSON(const JsonNode& json) {
    return readTopicsResponse(json);
}

Json ListFeedbackItemsRequest::toJSON() const {
    Json o = Json::object();
    o["productId"] = productId;
    o["topicId"] = topicId;
    o["limit"] = limit;
    o["sort"] = sort;
    put(o, "userId", userId);
    return o;
}

ListFeedbackItemsRequest ListFeedbackItemsRequest::fromJSON(const Json& json) {
    const Json& o = object(json, "ListFeedbackItemsRequest");
    // productId and topicId are neighbouring strings; their order here must match the struct, as
    // the compiler cannot tell them apart.
    return {requiredString(o, "productId"), requiredString(o, "topicId"), requiredInteger(o, "limit"),
            requiredString(o, "sort"), optionalString(o, "userId")};
}

Json ListFeedbackItemsResponse::toJSON() const {
    Json o = Json::object();
    o["items"] = array(items);
    // An unset list leaves no key, whereas an empty one is written and reads back as set.
    if (votedItemIds)
        o["votedItemIds"] = *votedItemIds;
    return o;
}

ListFeedbackItemsResponse ListFeedbackItemsResponse::fromJSON(const Json& json) {
    return readItemsResponse(json);
}

ListFeedbackItemsResponse ListFeedbackItemsResponse::fromJSON(const JsonNode& json) {
    return readItemsResponse(json);
}

Json VoteFeedbackTopicRequest::toJSON() const {
    // Both fields are written unconditionally, matching the reader below, which requires both.
    return Json{{"topicId", topicId}, {"userId", userId}};
}
VoteFeedbackTopicRequest VoteFeedbackTopicRequest::fromJSON(const Json& json) {
    const Json& o = object(json, "VoteFeedbackTopicRequest");
    return {requiredString(o, "topicId"), requiredString(o, "userId")};
}

Json VoteFeedbackTopicResponse::toJSON() const {
    return Json{{"voted", voted}, {"voteCount", voteCount}};
}
VoteFeedbackTopicResponse VoteFeedbackTopicResponse::fromJSON(const Json& json) {
    const Json& o = object(json, "VoteFeedbackTopicResponse");
    // Neither field has a default: a reply lacking "voted" or "voteCount" fails to decode and does
    // not count as an unvoted topic with zero votes.
    return {boolean(required(o, "voted"), "voted"), requiredInteger(o, "voteCount")};
}

Json VoteFeedbackItemRequest::toJSON() const {
    return Json{{"itemId", itemId}, {"userId", userId}};
}
VoteFeedbackItemRequest VoteFeedbackItemRequest::fromJSON(const Json& json) {
    const Json& o = object(json, "VoteFeedbackItemRequest");
    return {requiredString(o, "itemId"), requiredString(o, "userId")};
}

Json VoteFeedbackItemResponse::toJSON() const {
    // The count's key is "votes" here but "voteCount" in the topic's response, so the two replies
    // cannot be read by each other's decoder.
    return Json{{"voted", voted}, {"votes", votes}};
}
VoteFeedbackItemResponse VoteFeedbackItemResponse::fromJSON(const Json& json) {
    const Json& o = object(json, "VoteFeedbackItemResponse");
    return {boolean(required(o, "voted"), "voted"), requiredInteger(o, "votes")};
}

Json CreateFeedbackRequest::toJSON() const {
    Json o = Json::object();
    o["productId"] = productId;
    o["title"] = title;
    put(o, "description", description);
    put(o, "creatorEmail", creatorEmail);
    o["userId"] = userId;
    put(o, "topicId", topicId);
    if (category)
        o["category"] = rawValue(*category);
    // An empty list is treated like an unset one and leaves no key, unlike the lists in the
    // responses above. A request with zero attachments therefore reads back with attachments
    // unset.
    if (attachments && !attachments->empty())
        o["attachments"] = array(*attachments);
    put(o, "appVersion", appVersion);
    put(o, "appBuild", appBuild);
    put(o, "macOSVersion", macOSVersion);
    return o;
}

// Requires productId, title and userId; the remaining fields may be absent. Members are assigned
// by name, so their order here does not have to follow the struct.
CreateFeedbackRequest CreateFeedbackRequest::fromJSON(const Json& json) {
    const Json& o = object(json, "CreateFeedbackRequest");
    CreateFeedbackRequest r;
    r.productId = requiredString(o, "productId");
    r.title = requiredString(o, "title");
    r.description = optionalString(o, "description");
    r.creatorEmail = optionalString(o, "creatorEmail");
    r.userId = requiredString(o, "userId");
    r.topicId = optionalString(o, "topicId");
    if (auto text = optionalString(o, "category")) {
        r.category = feedbackCategoryFromRawValue(*text);
        // Reached only when the key held text, so an empty result means an unknown category, not a
        // missing one. It is refused with "category" as the path instead of being dropped.
        if (!r.category)
            throw DecodingError(DecodingError::Kind::dataCorrupted, {"category"},
                                "Cannot initialize FeedbackCategory from invalid String value " + *text);
    }
    // An explicit [] is read as a set but empty list, although toJSON itself does not write one.
    r.attachments = optionalList<FeedbackUploadAttachment>(o, "attachments");
    r.appVersion = optionalString(o, "appVersion");
    r.appBuild = optionalString(o, "appBuild");
    r.macOSVersion = optionalString(o, "macOSVersion");
    return r;
}

Json CreateFeedbackResponse::toJSON() const {
    // The item is nested under "item" and not merged into the top level, so its own keys cannot
    // clash with the response's.
    return Json{{"item", item.toJSON()}};
}
CreateFeedbackResponse CreateFeedbackResponse::fromJSON(const Json& json) {
    const Json& o = object(json, "CreateFeedbackResponse");
    // The item's own decoder does the checking, and an error it throws passes through unchanged.
    return {FeedbackItem::fromJSON(required(o, "item"))};
}

} // namespace pelwarn
