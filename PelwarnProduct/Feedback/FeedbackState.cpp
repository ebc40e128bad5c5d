/*
 * Saves the board's state as one JSON value and restores it. Each record goes through its own wire
 * coder, and the helpers here exchange its date members for plain numbers on either side of that
 * step. Votes are stored as arrays of ids and come back as sets. Restoring is all or nothing for
 * the four top-level members: a missing one throws, and the state is handed back only at the end.
 */
#include "PelwarnProduct/Feedback/FeedbackState.hpp"

#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"

#include <array>

namespace pelwarn {

namespace {

using platform::foundation::Date;
using platform::foundation::Json;
namespace fj = feedback_json;

// The records read and write their dates as the wire's text; the cache holds numbers. The record
// coders do the rest: each date member is swapped for a number on the way out, and on the way in
// read as a number and replaced by a valid text before the record is read.
constexpr std::array<const char*, 3> kTopicDates{"lastActivityAt", "createdAt", "updatedAt"};
// The order matters: withNumberDates and takeNumberDates pair keys and dates by position, and the
// functions below use fixed indexes. In kTopicDates, index 0 is the last activity and index 2 the
// update.
constexpr std::array<const char*, 2> kItemDates{"createdAt", "updatedAt"};
// Has to be a text the record readers accept as a date. Its value never reaches the result,
// because the real dates are set right after the read.
const char* const kPlaceholderDate = "2001-01-01T00:00:00Z";

// Refuses a date stored as text, so a record in its wire form is not accepted as a cached one.
double secondsOf(const Json& object, const char* key) {
    const Json& value = fj::required(object, key);
    if (!value.is_number())
        throw DecodingError(DecodingError::Kind::typeMismatch, {key},
                            std::string("Expected a number for ") + key);
    return value.get<double>();
}

// Overwrites the date texts that toJSON has just written; all other members stay as they are.
template <std::size_t N>
Json withNumberDates(Json json, const std::array<const char*, N>& keys, const std::array<Date, N>& dates) {
    for (std::size_t i = 0; i < N; ++i)
        json[keys[i]] = dates[i].timeIntervalSinceReferenceDate();
    return json;
}

// Changes the object it is given: each number is taken out and the placeholder put in its place. A
// stored 86400 becomes the date 2001-01-02 00:00:00 UTC.
template <std::size_t N>
std::array<Date, N> takeNumberDates(Json& json, const std::array<const char*, N>& keys) {
    std::array<Date, N> dates;
    for (std::size_t i = 0; i < N; ++i) {
        dates[i] = Date(secondsOf(json, keys[i]));
        json[keys[i]] = kPlaceholderDate;
    }
    return dates;
}

Json topicToJSON(const FeedbackTopic& topic) {
    return withNumberDates(topic.toJSON(), kTopicDates,
                           std::array<Date, 3>{topic.lastActivityAt, topic.createdAt, topic.updatedAt});
}

FeedbackTopic topicFromJSON(const Json& json) {
    // A copy, because the caller's JSON is const and the dates in it are about to be replaced.
    Json copy = fj::object(json, "topic");
    const auto dates = takeNumberDates(copy, kTopicDates);
    auto topic = FeedbackTopic::fromJSON(copy);
    // Without these three assignments every restored topic would carry the placeholder date.
    topic.lastActivityAt = dates[0];
    topic.createdAt = dates[1];
    topic.updatedAt = dates[2];
    return topic;
}

Json itemToJSON(const FeedbackItem& item) {
    return withNumberDates(item.toJSON(), kItemDates, std::array<Date, 2>{item.createdAt, item.updatedAt});
}

FeedbackItem itemFromJSON(const Json& json) {
    Json copy = fj::object(json, "item");
    const auto dates = takeNumberDates(copy, kItemDates);
    auto item = FeedbackItem::fromJSON(copy);
    item.createdAt = dates[0];
    item.updatedAt = dates[1];
    return item;
}

// A set iterates in sorted order, so equal sets give equal arrays.
Json idArray(const std::set<std::string>& ids) {
    Json out = Json::array();
    for (const auto& id : ids)
        out.push_back(id);
    return out;
}

// Repeated ids in the stored array collapse into one.
std::set<std::string> idSet(const Json& object, const char* key) {
    const auto ids = fj::strings(fj::required(object, key), key);
    return {ids.begin(), ids.end()};
}

} // namespace

Json FeedbackState::toJSON() const {
    Json out = Json::object();
    Json topicArray = Json::array();
    for (const auto& topic : topics)
        topicArray.push_back(topicToJSON(topic));
    out["topics"] = std::move(topicArray);
    Json items = Json::object();
    // A topic with an empty list still gets its key, so "known to have no items" survives a
    // restart and stays distinct from a topic with no entry.
    for (const auto& [topicId, list] : topicItems) {
        Json array = Json::array();
        for (const auto& item : list)
            array.push_back(itemToJSON(item));
        items[topicId] = std::move(array);
    }
    out["topicItems"] = std::move(items);
    out["votedTopicIds"] = idArray(votedTopicIds);
    out["votedItemIds"] = idArray(votedItemIds);
    return out;
}

FeedbackState FeedbackState::fromJSON(const Json& json) {
    const Json& object = fj::object(json, "state");
    FeedbackState state;
    state.topics = fj::list<FeedbackTopic>(fj::required(object, "topics"), "topics", topicFromJSON);
    const Json& items = fj::required(object, "topicItems");
    // The loop below needs topic ids as keys, so an array or any other kind of value is refused
    // here.
    if (!items.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, {"topicItems"},
                            "Expected an object for topicItems");
    for (const auto& [topicId, list] : items.items())
        state.topicItems[topicId] = fj::list<FeedbackItem>(list, "topicItems", itemFromJSON);
    state.votedTopicIds = idSet(object, "votedTopicIds");
    state.votedItemIds = idSet(object, "votedItemIds");
    return state;
}

} // namespace pelwarn
