#pragma once

// The record server's protocol: JSON forms of records, values, identifiers, queries, predicates,
// errors and cursor positions, shared by the server and the client engine. Every decoder treats
// its input as hostile and throws Error(invalidArguments) for anything it cannot take.

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class JsonStreamReader;
class JsonTextWriter;
} // namespace platform::foundation

namespace platform::cloud::wire {

using foundation::Json;

// The first path segment of every request.
inline constexpr const char* kVersion = "v1";

// What one request may carry.
struct Limits {
    std::size_t maximumBodyBytes = 32u * 1024 * 1024;
    std::size_t maximumPredicateBytes = 16 * 1024;
    std::size_t maximumPredicateArguments = 256;
    std::size_t maximumListElements = 1000; // of one predicate argument or literal list
    std::size_t maximumRecords = 400;       // saves plus deletions of one modify, ids of one fetch
    int maximumResults = 400;
    int defaultResults = 100;
};

// How assets travel: as {"sha256": 64 lower-case hex digits, "size": bytes}, the content itself
// going by its own request. `encode` gives the digest and size of a file (the client uploads it
// first); `decode` gives the file for a digest (the server's stored file, the client's verified
// download) or throws Error. Without a coding, assets are refused with invalidArguments.
struct AssetCoding {
    std::function<Json(const Asset&)> encode;
    std::function<Asset(const std::string& sha256, std::uint64_t size)> decode;
};
// Whether text is a SHA-256 as assets are named: 64 lower-case hex digits.
bool isDigest(std::string_view text);

// Values: {"type": "string"|"int64"|"real"|"bytes"|"date"|"asset"|"reference"|"list", "value": ...}.
// int64 is an exact JSON integer, bytes base64, a date seconds since 2001, a reference
// {"recordName", "zone", "action"}. A non-finite real cannot be written.
Json encodeValue(const FieldValue& value, const AssetCoding* assets = nullptr);
FieldValue decodeValue(const Json& json, const AssetCoding* assets = nullptr);

Json encodeZone(const ZoneID& zone);
ZoneID decodeZone(const Json& json);
Json encodeRecordID(const RecordID& id);
RecordID decodeRecordID(const Json& json);

// A record: type, identifier, system fields, changed keys and typed field values.
Json encodeRecord(const Record& record, const AssetCoding* assets = nullptr);
RecordPtr decodeRecord(const Json& json, const AssetCoding* assets = nullptr);
// The same from a node of a JsonDocument (the records of a query page), with the same errors.
RecordPtr decodeRecord(const foundation::JsonNode& json, const AssetCoding* assets = nullptr);

// A query answer read straight from its text: its records and its cursor's text.
struct StreamedPage {
    std::vector<RecordPtr> records;
    std::optional<std::string> cursor;
};
// Reads a query answer's records from the text as it streams, without a document's nodes: true
// with the records and cursor that decodeRecord and the answer's checks make of the same text.
// False (the page left empty) for any text it does not take as those would (an error of any kind,
// a repeated key, a record with an asset, which needs a download, or with its fields before its
// type and identifier); the caller then reads the text the usual way, which gives the records or
// the error.
bool readPage(std::string_view text, foundation::JsonStreamReader& reader, StreamedPage& page);
// The record as compact JSON text on a writer, with the bytes writeJson gives for encodeRecord's
// value (slashes escaped as the writer escapes them) and the same errors.
void writeRecord(foundation::JsonTextWriter& out, const Record& record, const AssetCoding* assets = nullptr);

// A predicate as format text ("%K == %@ AND NOT (%K BEGINSWITH %@)") and typed arguments, so the
// server parses it with the same parser and keeps every argument a bound value.
struct PredicateText {
    std::string format;
    std::vector<FieldValue> arguments;
};
PredicateText encodePredicate(const Predicate& predicate);
// Parses under the limits (text size, argument count, list lengths; nesting is the parser's own).
Predicate decodePredicate(const Json& json, const Limits& limits);

Json encodeQuery(const Query& query);
Query decodeQuery(const Json& json, const Limits& limits);

Json encodeDesiredKeys(const DesiredKeys& keys);
DesiredKeys decodeDesiredKeys(const Json* json);

const char* savePolicyName(SavePolicy policy);
SavePolicy decodeSavePolicy(const Json* json);

// Errors: {"code", "name", "description", "retryAfter", "userInfo", "partialErrors",
// "serverRecord", "clientRecord"}. Partial errors nest one level only.
Json encodeError(const Error& error, const AssetCoding* assets = nullptr);
Error decodeError(const Json& json, const AssetCoding* assets = nullptr);
// The HTTP status of an error's class (400, 401, 403, 404, 409, 413, 429, 500, 503).
int httpStatus(Error::Code code);

// Cursor positions: a sort value as {"null": true}, {"int": n}, {"real": x}, {"text": s} or
// {"bytes": base64}.
Json encodeSqlValue(const SqlValue& value);
SqlValue decodeSqlValue(const Json& json);

// Parses a request or response body; malformed JSON is invalidArguments.
Json parseBody(std::string_view body);

} // namespace platform::cloud::wire
