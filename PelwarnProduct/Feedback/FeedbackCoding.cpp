/*
 * Checks and converts single JSON values for the feedback records, throwing DecodingError instead
 * of substituting a default. The work is layered: object() checks the container, required() or
 * optional() finds the member, and string(), integer(), boolean(), strings() or
 * decodeFeedbackDate() checks its type and copies it out. These readers come in two forms, one
 * over Json and one over JsonNode, with the same messages, so a rule changed in one must be
 * changed in the other. encodeFeedbackDate is the only writer here.
 */
#include "PelwarnProduct/Feedback/FeedbackCoding.hpp"

#include <cmath>

namespace pelwarn::feedback_json {

namespace {
// Never returns, which lets integer() end in a call to it without a return value.
[[noreturn]] void mismatch(const char* key, const char* expected) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {key},
                        std::string("Expected ") + expected + " for " + key);
}
} // namespace

const Json& object(const Json& json, const std::string& what) {
    // The path is empty because the value is not looked up by a key here; `what` appears in the
    // message alone.
    if (!json.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, {}, "Expected an object for " + what);
    return json;
}

const Json& required(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, {key}, std::string("No value for key ") + key);
    if (it->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, {key}, std::string("Null for key ") + key);
    return *it;
}

// The pointer leads into `o` and is good only while `o` lives unchanged. A present value of the
// wrong type is not caught here but by the converter the caller applies next.
const Json* optional(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string string(const Json& value, const char* key) {
    if (!value.is_string())
        mismatch(key, "a string");
    return value.get<std::string>();
}

std::int64_t integer(const Json& value, const char* key) {
    if (value.is_number_integer()) {
        // Values above 9223372036854775807 would turn negative in the conversion below:
        // 9223372036854775808 would come out as -9223372036854775808.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            mismatch(key, "a 64-bit integer");
        return value.get<std::int64_t>();
    }
    mismatch(key, "an integer");
}

bool boolean(const Json& value, const char* key) {
    if (!value.is_boolean())
        mismatch(key, "a Boolean");
    return value.get<bool>();
}

std::vector<std::string> strings(const Json& value, const char* key) {
    // An element that is null or not a string fails the whole list, reported under the list's own
    // key without an index.
    return list<std::string>(value, key, [key](const Json& element) { return string(element, key); });
}

platform::foundation::Date decodeFeedbackDate(const Json& value, const char* key) {
    if (!value.is_string())
        mismatch(key, "a date string");
    const auto text = value.get<std::string>();
    if (auto date = platform::foundation::Date::fromISO8601(text))
        return *date;
    throw DecodingError(DecodingError::Kind::dataCorrupted, {key}, "Cannot decode date: " + text);
}

const JsonNode& object(const JsonNode& json, const std::string& what) {
    if (!json.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, {}, "Expected an object for " + what);
    return json;
}

const JsonNode& required(const JsonNode& o, const char* key) {
    const JsonNode* v = platform::foundation::json::find(o, key);
    if (!v)
        throw DecodingError(DecodingError::Kind::keyNotFound, {key}, std::string("No value for key ") + key);
    if (v->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, {key}, std::string("Null for key ") + key);
    return *v;
}

const JsonNode* optional(const JsonNode& o, const char* key) {
    const JsonNode* v = platform::foundation::json::find(o, key);
    return v && !v->is_null() ? v : nullptr;
}

std::string string(const JsonNode& value, const char* key) {
    if (!value.is_string())
        mismatch(key, "a string");
    return std::string(value.text());
}

std::int64_t integer(const JsonNode& value, const char* key) {
    if (value.is_number_integer()) {
        // The same upper bound as in the Json form, so both forms accept the same range.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            mismatch(key, "a 64-bit integer");
        return value.get<std::int64_t>();
    }
    mismatch(key, "an integer");
}

bool boolean(const JsonNode& value, const char* key) {
    if (!value.is_boolean())
        mismatch(key, "a Boolean");
    return value.get<bool>();
}

std::vector<std::string> strings(const JsonNode& value, const char* key) {
    return list<std::string>(value, key, [key](const JsonNode& element) { return string(element, key); });
}

platform::foundation::Date decodeFeedbackDate(const JsonNode& value, const char* key) {
    if (!value.is_string())
        mismatch(key, "a date string");
    if (auto date = platform::foundation::Date::fromISO8601(value.text()))
        return *date;
    throw DecodingError(DecodingError::Kind::dataCorrupted, {key},
                        "Cannot decode date: " + std::string(value.text()));
}

Json encodeFeedbackDate(platform::foundation::Date date) {
    // To the nearest millisecond: the writer truncates, and 0.123 s is stored a hair below, by
    // more than a fixed hair far from the reference date (a year 2408 is some 2 us a step):
    // half a millisecond more truncates to the same millisecond at any date.
    const double seconds = std::round(date.timeIntervalSinceReferenceDate() * 1000) / 1000 + 0.0005;
    // Example: 0.123 s becomes 123 / 1000 + 0.0005 = 0.1235 s, which the writer cuts to .123;
    // without the added half millisecond a stored 0.1229999 would be cut to .122.
    return platform::foundation::Date(seconds).iso8601String(true);
}

} // namespace pelwarn::feedback_json
