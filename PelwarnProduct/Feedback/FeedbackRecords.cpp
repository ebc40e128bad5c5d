/*
 * Converts topics, items and upload attachments to and from JSON, and hashes them. Topics and
 * items are read by one template each, instantiated for both Json and JsonNode, so the two public
 * fromJSON overloads follow the same rules. Reading throws DecodingError for a status or category
 * that is not known. Writing leaves out absent optionals and turns dates into the wire's text. A
 * field added to a record has to be added to its writer, its reader and its hash here.
 */
#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"
#include "PelwarnProduct/Feedback/FeedbackItem.hpp"
#include "PelwarnProduct/Feedback/FeedbackTopic.hpp"
#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"

namespace pelwarn {

using namespace feedback_json;
using platform::foundation::Data;

namespace {

// The status is mandatory, and a text outside the known raw values is an error rather than a
// fallback to pending, the default of the struct.
template <class J> FeedbackStatus readStatus(const J& o) {
    const auto text = requiredString(o, "status");
    if (auto status = feedbackStatusFromRawValue(text))
        return *status;
    throw DecodingError(DecodingError::Kind::dataCorrupted, {"status"},
                        "Cannot initialize FeedbackStatus from invalid String value " + text);
}

// Absence and a wrong value are kept apart: no category gives an empty optional, while an unknown
// text such as "Bug" throws, because raw values match exactly.
template <class J> std::optional<FeedbackCategory> readCategory(const J& o) {
    auto text = optionalString(o, "category");
    if (!text)
        return std::nullopt;
    if (auto category = feedbackCategoryFromRawValue(*text))
        return category;
    throw DecodingError(DecodingError::Kind::dataCorrupted, {"category"},
                        "Cannot initialize FeedbackCategory from invalid String value " + *text);
}

// Does for the enum what put does for the other optionals: the key is missing from the object when
// there is no category, not set to null.
void putCategory(Json& o, const std::optional<FeedbackCategory>& category) {
    if (category)
        o["category"] = rawValue(*category);
}

} // namespace

Json FeedbackTopic::toJSON() const {
    Json o = Json::object();
    o["id"] = id;
    o["productId"] = productId;
    o["title"] = title;
    o["summary"] = summary;
    // Enums travel as their raw text, so the order of the enumerators can change without altering
    // stored or sent JSON.
    o["status"] = rawValue(status);
    putCategory(o, category);
    o["itemCount"] = itemCount;
    o["voteCount"] = voteCount;
    o["lastActivityAt"] = encodeFeedbackDate(lastActivityAt);
    o["createdAt"] = encodeFeedbackDate(createdAt);
    o["updatedAt"] = encodeFeedbackDate(updatedAt);
    put(o, "mergedInto", mergedInto);
    return o;
}

// Members are read in the order below, so when several are bad, the first one decides which error
// the caller sees. The result is returned only once every member has been read.
template <class J> FeedbackTopic readTopic(const J& json) {
    const J& o = object(json, "FeedbackTopic");
    FeedbackTopic t;
    t.id = requiredString(o, "id");
    t.productId = requiredString(o, "productId");
    t.title = requiredString(o, "title");
    t.summary = requiredString(o, "summary");
    t.status = readStatus(o);
    t.category = readCategory(o);
    t.itemCount = requiredInteger(o, "itemCount");
    t.voteCount = requiredInteger(o, "voteCount");
    // A missing date fails in required; a present one is judged by decodeFeedbackDate, which gets
    // the key as well as the value. FeedbackState relies on this reader accepting its placeholder
    // text for all three dates.
    t.lastActivityAt = decodeFeedbackDate(required(o, "lastActivityAt"), "lastActivityAt");
    t.createdAt = decodeFeedbackDate(required(o, "createdAt"), "createdAt");
    t.updatedAt = decodeFeedbackDate(required(o, "updatedAt"), "updatedAt");
    t.mergedInto = optionalString(o, "mergedInto");
    return t;
}

FeedbackTopic FeedbackTopic::fromJSON(const Json& json) {
    return readTopic(json);
}

FeedbackTopic FeedbackTopic::fromJSON(const JsonNode& json) {
    return readTopic(json);
}

Json FeedbackItem::toJSON() const {
    Json o = Json::object();
    o["id"] = id;
    o["productId"] = productId;
    put(o, "topicId", topicId);
    o["title"] = title;
    o["description"] = description;
    o["status"] = rawValue(status);
    o["votes"] = votes;
    put(o, "creatorEmail", creatorEmail);
    putCategory(o, category);
    put(o, "appVersion", appVersion);
    put(o, "appBuild", appBuild);
    put(o, "macOSVersion", macOSVersion);
    o["createdAt"] = encodeFeedbackDate(createdAt);
    o["updatedAt"] = encodeFeedbackDate(updatedAt);
    return o;
}

// Same scheme as readTopic. Topic id, creator's address, category and the three version texts may
// be absent; everything else, the description included, must be there.
template <class J> FeedbackItem readItem(const J& json) {
    const J& o = object(json, "FeedbackItem");
    FeedbackItem i;
    i.id = requiredString(o, "id");
    i.productId = requiredString(o, "productId");
    i.topicId = optionalString(o, "topicId");
    i.title = requiredString(o, "title");
    i.description = requiredString(o, "description");
    i.status = readStatus(o);
    i.votes = requiredInteger(o, "votes");
    i.creatorEmail = optionalString(o, "creatorEmail");
    i.category = readCategory(o);
    i.appVersion = optionalString(o, "appVersion");
    i.appBuild = optionalString(o, "appBuild");
    i.macOSVersion = optionalString(o, "macOSVersion");
    i.createdAt = decodeFeedbackDate(required(o, "createdAt"), "createdAt");
    i.updatedAt = decodeFeedbackDate(required(o, "updatedAt"), "updatedAt");
    return i;
}

FeedbackItem FeedbackItem::fromJSON(const Json& json) {
    return readItem(json);
}

FeedbackItem FeedbackItem::fromJSON(const JsonNode& json) {
    return readItem(json);
}

// The bytes become one Base64 text, which is about a third longer than the data: 3 bytes give 4
// characters.
Json FeedbackUploadAttachment::toJSON() const {
    Json o = Json::object();
    o["filename"] = filename;
    put(o, "contentType", contentType);
    o["dataBase64"] = data.base64EncodedString();
    return o;
}

FeedbackUploadAttachment FeedbackUploadAttachment::fromJSON(const Json& json) {
    const Json& o = object(json, "FeedbackUploadAttachment");
    FeedbackUploadAttachment a;
    a.filename = requiredString(o, "filename");
    a.contentType = optionalString(o, "contentType");
    // Strict: text that is not Base64 (white space and line breaks included) gives no bytes.
    a.data = Data::fromBase64(requiredString(o, "dataBase64")).value_or(Data());
    return a;
}

} // namespace pelwarn

// Feeds every field into one running seed, in line with the record's equality over every field:
// equal topics hash alike, and topics that differ only in a count usually do not. A changed vote
// count therefore changes the hash, so a topic must not be altered while it is a key in a hashed
// container.
std::size_t std::hash<pelwarn::FeedbackTopic>::operator()(const pelwarn::FeedbackTopic& t) const noexcept {
    using pelwarn::feedback_json::hashInto;
    std::size_t seed = 0;
    hashInto(seed, t.id);
    hashInto(seed, t.productId);
    hashInto(seed, t.title);
    hashInto(seed, t.summary);
    hashInto(seed, t.status);
    hashInto(seed, t.category);
    hashInto(seed, t.itemCount);
    hashInto(seed, t.voteCount);
    // Dates enter as their number of seconds.
    hashInto(seed, t.lastActivityAt.timeIntervalSinceReferenceDate());
    hashInto(seed, t.createdAt.timeIntervalSinceReferenceDate());
    hashInto(seed, t.updatedAt.timeIntervalSinceReferenceDate());
    hashInto(seed, t.mergedInto);
    return seed;
}

// Covers every member that readItem fills, the optional ones included.
std::size_t std::hash<pelwarn::FeedbackItem>::operator()(const pelwarn::FeedbackItem& i) const noexcept {
    using pelwarn::feedback_json::hashInto;
    std::size_t seed = 0;
    hashInto(seed, i.id);
    hashInto(seed, i.productId);
    hashInto(seed, i.topicId);
    hashInto(seed, i.title);
    hashInto(seed, i.description);
    hashInto(seed, i.status);
    hashInto(seed, i.votes);
    hashInto(seed, i.creatorEmail);
    hashInto(seed, i.category);
    hashInto(seed, i.appVersion);
    hashInto(seed, i.appBuild);
    hashInto(seed, i.macOSVersion);
    hashInto(seed, i.createdAt.timeIntervalSinceReferenceDate());
    hashInto(seed, i.updatedAt.timeIntervalSinceReferenceDate());
    return seed;
}

std::size_t std::hash<pelwarn::FeedbackUploadAttachment>::operator()(
    const pelwarn::FeedbackUploadAttachment& a) const noexcept {
    using pelwarn::feedback_json::hashInto;
    std::size_t seed = 0;
    hashInto(seed, a.filename);
    hashInto(seed, a.contentType);
    // The file's content takes part through a temporary string, so the cost of a hash grows with
    // the size of the attachment.
    hashInto(seed, std::string(a.data.view()));
    return seed;
}
