#pragma once

// The compact form of a query answer: the page's records and its cursor in a binary body, offered
// beside the JSON answer and chosen by the client through its Accept header. A page is the answer
// a client reads most often while the user scrolls; JSON makes both sides spend most of a page's
// time on text (numbers printed and parsed, strings escaped and scanned, keys matched), where this
// form carries lengths, fixed-width numbers and kind tags that are read in place.
//
// Layout (integers little-endian; "n" is an unsigned LEB128 number of at most ten bytes):
//   body      "MVRP", version (1 byte, 1), record count (4 bytes), records, cursor flag (1 byte,
//             0 or 1), [cursor text]; nothing after it
//   record    type text, identifier, presence bits (1 byte: created 1, modified 2, creator 4,
//             last modifier 8, change tag 16, changed keys 32), [created date], [modified date],
//             [creator identifier], [last modifier identifier], [change tag text],
//             [n changed keys, each a text], n fields, each a key text and a value
//   identifier  record name text, zone: 0 for the default zone, or 1, zone name text, owner text
//   text      n bytes, then the UTF-8 bytes
//   date, real  8 bytes of an IEEE 754 double
//   value     kind (1 byte, FieldValue::Kind's number), then: string a text; int64 8 bytes; real
//             and date a double; bytes n and the bytes; asset its SHA-256 as 64 hex digits (a
//             text) and n bytes of size; reference an identifier and its action (1 byte, 0 none,
//             1 deleteSelf); list n elements, each a value other than a list
//
// The reader takes the body as outside input: every length and count is checked against the bytes
// left, every text is UTF-8, every key a field key, every value one a record may hold; anything
// else, a truncated body, a version it does not read, bytes after the end or a body over the
// limit, throws Error(invalidArguments) naming what is wrong. The records are those that
// decodeRecord makes of the same page's JSON.

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/cloud/Wire.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud::wire {

// The media type of the compact page, for Accept and Content-Type.
inline constexpr std::string_view kCompactPageType = "application/vnd.marivolt.record-page";
inline constexpr std::uint8_t kCompactPageVersion = 1;
// The largest compact page a client reads (a page of 400 records of the largest size the server
// stores is far below it).
inline constexpr std::size_t kMaximumCompactPageBytes = std::size_t{64} << 20;

// Whether an Accept header lists the compact page's media type (parameters and case aside).
bool acceptsCompactPage(std::string_view accept);
// Whether a Content-Type names the compact page's media type.
bool isCompactPageType(std::string_view contentType);

// Writes a compact page into `out` (which it clears): the records one by one, then `finish`.
class CompactPageWriter {
public:
    explicit CompactPageWriter(std::string& out);

    // Throws Error(invalidArguments) for what the JSON writer refuses too: a non-finite real or
    // date, an asset without a coding.
    void record(const Record& record, const AssetCoding* assets);
    void finish(const std::optional<std::string>& cursor);

    // For a writer of a record's bytes of its own (the archive reader): the page's bytes, to which
    // it appends one record whole (or nothing), then says so.
    std::string& bytes() { return out_; }
    void recordAppended() { ++count_; }

private:
    std::string& out_;
    std::uint32_t count_ = 0;
};

// Appends a record kept in its compact form (the bytes CompactPageWriter::record writes of the
// stored record, with every field and its changed keys) as that record trimmed to `desiredKeys`
// would be written: without changed keys and with only the wanted fields when there are desired
// keys. The lengths are walked first; bytes that are not one whole record append nothing and give
// false, and the caller writes the record from its archive.
bool appendStoredRecord(CompactPageWriter& out, std::string_view stored, const DesiredKeys& desiredKeys);

// Reads a compact page into `page` (its records and cursor replaced). Assets are handed to
// `assets->decode` as the JSON reader hands them; without a coding a record with an asset is
// refused. Throws Error(invalidArguments) for a body it does not take, the page then left empty.
void readCompactPage(std::string_view body, StreamedPage& page, const AssetCoding* assets = nullptr);

// The cursor text of a compact page, found by walking its lengths alone (no text is checked and
// no record made), so that the next page can be asked for while this one is read. Null for a page
// without one or whose lengths do not lead to one; only readCompactPage decides whether the page,
// and with it this cursor, is taken.
std::optional<std::string_view> compactPageCursor(std::string_view body);

} // namespace platform::cloud::wire
