/*
 * Converts one period's wallpaper counts between typed maps and the compressed JSON held in the
 * record's "data" field. Reading inflates the bytes, parses the text and checks every entry;
 * writing encodes, compresses and then stores. decodeStatsTable() does all the reading work, and
 * decodeStats() only reorders its result. One bad entry fails the whole decode, so callers never
 * get a partial table.
 */
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"

#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "Platform/foundation/Json.hpp"

#include <limits>

namespace marivolt {

namespace fd = platform::foundation;

const std::vector<RecordFieldInfo>& PeriodStatsRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{{"data", "data", true}};
    return declared;
}

std::string PeriodStatsRecord::periodIdentifier() const {
    const std::string& name = recordID().recordName;
    constexpr std::string_view prefix = "period-";
    // "period-w12" gives "w12", and a name that is just the prefix gives an empty string.
    if (name.starts_with(prefix))
        return name.substr(prefix.size());
    return name;
}

// Going through the hash table keeps one set of checks for both forms; the ordered map then sorts
// the entries by key.
PeriodStatsRecord::Stats PeriodStatsRecord::decodeStats() const {
    auto table = decodeStatsTable();
    return Stats(std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));
}

namespace {

// The foundation's reader finds repeated keys of a large object through a hash index, so a
// table of many wallpapers parses in linear time; each wallpaper's counts are two members.
using PlainJson = fd::Json;

std::string typeName(const PlainJson& value) {
    switch (value.type()) {
    case PlainJson::value_t::null:
        return "null";
    case PlainJson::value_t::boolean:
        return "boolean";
    case PlainJson::value_t::number_integer:
    case PlainJson::value_t::number_unsigned:
        return "integer";
    case PlainJson::value_t::number_float:
        return "real";
    case PlainJson::value_t::string:
        return "string";
    case PlainJson::value_t::array:
        return "array";
    case PlainJson::value_t::object:
        return "object";
    default:
        return "binary";
    }
}

// Reads one required count. A missing member and an explicit null give the same error, and a value
// of real type is refused, not rounded. Negative integers pass.
std::int64_t requireCount(const PlainJson& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        throw fd::JsonError(std::string("missing value for key \"") + key + "\"");
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        // Unsigned values are tested before the cast, which could otherwise turn them negative:
        // 9223372036854775807 is accepted and 9223372036854775808 is refused.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw fd::JsonError(std::string("\"") + key + "\": integer " + std::to_string(value) +
                                " is out of range");
        return static_cast<std::int64_t>(value);
    }
    if (member->is_number_integer())
        return member->get<std::int64_t>();
    throw fd::JsonError(std::string("\"") + key + "\": expected an integer, found " + typeName(*member));
}

} // namespace

PeriodStatsRecord::StatsTable PeriodStatsRecord::decodeStatsTable() const {
    auto bytes = data();
    // Only an absent field means no statistics. A field that is present but holds zero bytes goes
    // on to decompressPayload(), which throws.
    if (!bytes)
        return {};
    const auto text = decompressPayload(*bytes);
    // Anything nested below a wallpaper's counts is refused by the checks below.
    const PlainJson json = fd::parseJson(text.view());
    if (!json.is_object())
        throw fd::JsonError("expected an object, found " + typeName(json));
    StatsTable table;
    table.reserve(json.size());
    for (auto it = json.begin(); it != json.end(); ++it) {
        const PlainJson& value = it.value();
        try {
            if (!value.is_object())
                throw fd::JsonError("expected an object, found " + typeName(value));
            MarivoltStats stats;
            stats.libraryCount = requireCount(value, "libraryCount");
            stats.favoritesCount = requireCount(value, "favoritesCount");
            table.insert_or_assign(it.key(), stats);
        } catch (const fd::JsonError& e) {
            // Rethrown with the wallpaper's key in front, since the inner message names only the
            // count at fault.
            throw fd::JsonError("\"" + it.key() + "\": " + e.what());
        }
    }
    return table;
}

void PeriodStatsRecord::encodeStats(const Stats& stats) {
    // Encoding and compression both finish before setData() runs, so a throw from either leaves
    // the old bytes in place.
    auto compressed = compressPayload(fd::writeJsonData(fd::json::encode(stats)));
    setData(compressed);
}

} // namespace marivolt
