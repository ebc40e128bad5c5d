/*
 * Reads and writes the notices request and reply, and decides which links a notice may open. A
 * reply body goes from decode through the parser to GetNoticesResponse::fromJSON, which limits the
 * number of notices and then reads each through Notice::fromJSON, where most texts are limited in
 * size. Crossing a limit throws DecodingError rather than cutting anything short. The limits apply
 * to reading alone; writing does not check them.
 */
#include "PelwarnProduct/Notices/Notice.hpp"

#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"
#include "PelwarnProduct/Notices/NoticeManager.hpp"

#include <algorithm>
#include <cctype>

namespace pelwarn {

using namespace feedback_json;

namespace {

// Marked as never returning, so the callers can go straight on to the accepted case.
[[noreturn]] void tooLarge(const char* key, const std::string& what) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {key}, what);
}

// The limit counts bytes, not characters, so text outside ASCII reaches it with fewer characters.
// A text of exactly the maximum passes.
std::string boundedString(const Json& object, const char* key) {
    auto text = requiredString(object, key);
    if (text.size() > GetNoticesResponse::kMaximumTextBytes)
        tooLarge(key, std::string("Text too long for ") + key);
    return text;
}

// An absent text has no length to check and stays absent.
std::optional<std::string> boundedOptionalString(const Json& object, const char* key) {
    auto text = optionalString(object, key);
    if (text && text->size() > GetNoticesResponse::kMaximumTextBytes)
        tooLarge(key, std::string("Text too long for ") + key);
    return text;
}

} // namespace

std::string rawValue(NoticeAction action) {
    switch (action) {
    case NoticeAction::openUrl:
        return "openUrl";
    case NoticeAction::checkForUpdates:
        return "checkForUpdates";
    }
    return "openUrl";
}

// An exact, case-sensitive match; the caller decides what an unknown action means.
std::optional<NoticeAction> noticeActionFromRawValue(std::string_view raw) {
    if (raw == "openUrl")
        return NoticeAction::openUrl;
    if (raw == "checkForUpdates")
        return NoticeAction::checkForUpdates;
    return std::nullopt;
}

Json Notice::toJSON() const {
    Json o = Json::object();
    o["id"] = id;
    o["title"] = title;
    o["message"] = message;
    put(o, "symbol", symbol);
    put(o, "buttonTitle", buttonTitle);
    if (action)
        o["action"] = rawValue(*action);
    put(o, "buttonUrl", buttonUrl);
    o["persistent"] = persistent;
    o["priority"] = priority;
    put(o, "minAppVersion", minAppVersion);
    put(o, "maxAppVersion", maxAppVersion);
    return o;
}

Notice Notice::fromJSON(const Json& json) {
    const auto& o = object(json, "Notice");
    Notice n;
    n.id = boundedString(o, "id");
    n.title = boundedString(o, "title");
    n.message = boundedString(o, "message");
    n.symbol = boundedOptionalString(o, "symbol");
    n.buttonTitle = boundedOptionalString(o, "buttonTitle");
    // An absent action is fine, but an unknown one throws, so a notice is never shown with its
    // button's purpose silently dropped.
    if (auto raw = optionalString(o, "action")) {
        n.action = noticeActionFromRawValue(*raw);
        if (!n.action)
            throw DecodingError(DecodingError::Kind::dataCorrupted, {"action"},
                                "Cannot initialize NoticeAction from invalid String value " +
                                    raw->substr(0, 64));
    }
    n.buttonUrl = boundedOptionalString(o, "buttonUrl");
    n.persistent = boolean(required(o, "persistent"), "persistent");
    n.priority = requiredInteger(o, "priority");
    n.minAppVersion = boundedOptionalString(o, "minAppVersion");
    n.maxAppVersion = boundedOptionalString(o, "maxAppVersion");
    return n;
}

Json GetNoticesRequest::toJSON() const {
    Json o = Json::object();
    o["productId"] = productId;
    put(o, "appVersion", appVersion);
    return o;
}

GetNoticesRequest GetNoticesRequest::fromJSON(const Json& json) {
    const auto& o = object(json, "GetNoticesRequest");
    // The values fill the struct by position, so they must stay in the order its members are
    // declared.
    return {requiredString(o, "productId"), optionalString(o, "appVersion")};
}

Json GetNoticesResponse::toJSON() const {
    Json list = Json::array();
    for (const auto& notice : notices)
        list.push_back(notice.toJSON());
    return Json{{"notices", std::move(list)}};
}

GetNoticesResponse GetNoticesResponse::fromJSON(const Json& json) {
    const auto& o = object(json, "GetNoticesResponse");
    const auto& members = required(o, "notices");
    // The count is checked before any notice is read.
    if (members.is_array() && members.size() > kMaximumNotices)
        tooLarge("notices", "Too many notices: " + std::to_string(members.size()));
    return {list<Notice>(members, "notices", &Notice::fromJSON)};
}

// For the raw bytes of a reply; it adds no checks of its own to those of the parser and fromJSON.
GetNoticesResponse GetNoticesResponse::decode(const platform::foundation::Data& body) {
    return fromJSON(platform::foundation::parseJson(body));
}

// Which of a reply's links a notice may open is part of reading the reply, so it lives here,
// beside the reader: a program that only reads replies links without the manager and the
// fetching, updating and windows it brings.
bool NoticeManager::isOpenableLink(const platform::foundation::URL& url) {
    // Schemes are case-insensitive, so "HTTPS" is brought to lower case before the comparison. The
    // lambda takes unsigned char because std::tolower is undefined for negative values, which a
    // plain char can hold.
    auto scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Anything but a web address is turned down here, such as "file" or "mailto".
    if (scheme != "https" && scheme != "http")
        return false;
    // A web scheme alone is not enough: the host must be present and not empty.
    auto host = url.host();
    return host && !host->empty();
}

} // namespace pelwarn

// Takes in every member that Notice::fromJSON reads, so two notices with the same id but different
// texts usually hash differently.
std::size_t std::hash<pelwarn::Notice>::operator()(const pelwarn::Notice& n) const noexcept {
    using pelwarn::feedback_json::hashInto;
    std::size_t seed = 0;
    hashInto(seed, n.id);
    hashInto(seed, n.title);
    hashInto(seed, n.message);
    hashInto(seed, n.symbol);
    hashInto(seed, n.buttonTitle);
    // Presence goes in before the value, so having no action differs from having one whose number
    // is 0.
    hashInto(seed, n.action.has_value());
    if (n.action)
        hashInto(seed, static_cast<int>(*n.action));
    hashInto(seed, n.buttonUrl);
    hashInto(seed, n.persistent);
    hashInto(seed, n.priority);
    hashInto(seed, n.minAppVersion);
    hashInto(seed, n.maxAppVersion);
    return seed;
}
