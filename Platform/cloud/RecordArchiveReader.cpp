#include "Platform/cloud/RecordArchiveReader.hpp"

#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/CompactPageBytes.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace platform::cloud {

namespace {

// Thrown where the bytes leave the archive's known shape; the full reader then takes them.
struct Unsure {};

[[noreturn]] void unsure() {
    throw Unsure{};
}

// A big-endian word of its own width, read at once.
template <typename Word>
std::uint64_t bigEndianWord(const std::uint8_t* p) {
    Word value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof value == 4)
            value = __builtin_bswap32(value);
        else
            value = __builtin_bswap64(value);
    }
    return value;
}

// An unsigned big-endian number of `width` bytes (at most 8). The widths the writer uses (one
// and two bytes for offsets and references, four and eight for numbers) are read at once. It is
// read for every object and reference, so it is always inlined.
[[gnu::always_inline]] inline std::uint64_t bigEndian(const std::uint8_t* p, std::size_t width) {
    switch (width) {
    case 1:
        return p[0];
    case 2:
        return std::uint64_t{p[0]} << 8 | p[1];
    case 4:
        return bigEndianWord<std::uint32_t>(p);
    case 8:
        return bigEndianWord<std::uint64_t>(p);
    default: {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value << 8 | p[i];
        return value;
    }
    }
}

// Whether every byte is ASCII and none is NUL, eight bytes at a time.
bool isAsciiWithoutNul(const std::uint8_t* p, std::size_t length) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kLow = 0x0101010101010101ull;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // A byte above 0x7F sets its high bit; with none set, a NUL byte is the only one that
        // borrows into its own high bit when one is taken from every byte.
        if ((word & kHigh) != 0 || ((word - kLow) & ~word & kHigh) != 0)
            return false;
    }
    for (; i < length; ++i)
        if (p[i] == 0 || p[i] > 0x7F)
            return false;
    return true;
}

// Whether the first and the last `sizeof(Word)` bytes of two texts of length `n` (at least that
// width, at most twice it) are equal: together they cover every byte.
template <typename Word>
[[gnu::always_inline]] inline bool sameEnds(const char* p, const char* q, std::size_t n) {
    Word x0, y0, x1, y1;
    std::memcpy(&x0, p, sizeof(Word));
    std::memcpy(&y0, q, sizeof(Word));
    std::memcpy(&x1, p + n - sizeof(Word), sizeof(Word));
    std::memcpy(&y1, q + n - sizeof(Word), sizeof(Word));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether two short texts are equal, without a call into the C library for the keys and names
// compared for every record: texts of 4 to 16 bytes are compared as two overlapping words.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16)
        return sameEnds<std::uint64_t>(p, q, n);
    if (n >= 4 && n < 8)
        return sameEnds<std::uint32_t>(p, q, n);
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }
    return std::memcmp(p, q, n) == 0;
}

// Whether `a` orders before `b` as std::string_view orders them (bytes as unsigned), deciding
// on the first eight bytes where they differ there, as field keys of a record mostly do.
[[gnu::always_inline]] inline bool textBefore(std::string_view a, std::string_view b) {
    if (a.size() >= 8 && b.size() >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data(), 8);
        std::memcpy(&y, b.data(), 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
            }
            return x < y;
        }
    }
    return a < b;
}

// The default zone's names, their lengths known when compiled.
constexpr std::string_view kDefaultZoneName = ZoneID::kDefaultZoneName;
constexpr std::string_view kDefaultOwnerName = ZoneID::kDefaultOwnerName;

// The limits of the full reader's structure check, so that nothing it refuses is read here.
constexpr std::uint64_t kMaximumObjects = 8u << 20;

// The root's keys, as the archive writes them.
enum RootKey {
    kFormat,
    kVersion,
    kRecordType,
    kRecordID,
    kCreationDate,
    kModificationDate,
    kCreator,
    kLastModifier,
    kChangeTag,
    kChangedKeys,
    kFields,
    kRootKeys
};
constexpr std::string_view kRootKeyNames[kRootKeys] = {"$archive",
                                                       "version",
                                                       "recordType",
                                                       "recordID",
                                                       "creationDate",
                                                       "modificationDate",
                                                       "creatorUserRecordID",
                                                       "lastModifiedUserRecordID",
                                                       "recordChangeTag",
                                                       "changedKeys",
                                                       "fields"};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : bytes_(data.data()), budget_(data.size()) {
        const std::size_t size = data.size();
        if (size < 8 + 32 || std::memcmp(bytes_, "bplist00", 8) != 0)
            unsure();
        const std::uint8_t* trailer = bytes_ + size - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        top_ = bigEndian(trailer + 16, 8);
        const std::uint64_t table = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 ||
            count_ > size || count_ > kMaximumObjects || top_ >= count_ || table < 8 || table > size - 32 ||
            (size - 32 - table) / offsetSize_ < count_)
            unsure();
        table_ = static_cast<std::size_t>(table);
    }

    // The root's members: the references of their values, and which are present.
    struct Root {
        std::uint64_t values[kRootKeys];
        bool present[kRootKeys] = {};
    };
    Root root() {
        const Object top = object(top_);
        if (top.type != 0xD)
            unsure();
        Root found;
        // The writer gives the keys in one order: each search starts after the key found before.
        int hint = 0;
        for (std::uint64_t i = 0; i < top.length; ++i) {
            const std::string_view key = name(reference(top, i));
            int which = kRootKeys;
            for (int step = 0; step < kRootKeys; ++step) {
                const int candidate = (hint + step) % kRootKeys;
                if (sameText(kRootKeyNames[candidate], key)) {
                    which = candidate;
                    break;
                }
            }
            if (which == kRootKeys || found.present[which])
                unsure();
            hint = which + 1;
            found.present[which] = true;
            found.values[which] = reference(top, top.length + i);
        }
        for (int required : {kFormat, kVersion, kRecordType, kRecordID, kFields})
            if (!found.present[required])
                unsure();
        if (!sameText(name(found.values[kFormat]), "platform.cloud.record") ||
            unsignedInteger(found.values[kVersion]) != 1)
            unsure();
        return found;
    }

    RecordPtr record() {
        const Root top = root();
        const auto& values = top.values;
        const auto& present = top.present;
        std::string recordType = text(values[kRecordType]);
        if (recordType.empty() || recordType.size() > 255)
            unsure();
        auto made = Record::make(std::move(recordType), recordID(values[kRecordID]));

        // Read straight into the new record, whose system fields are all absent.
        Record::SystemFields& system = made->fetchedSystemFields();
        if (present[kCreationDate])
            system.creationDate.emplace(real(values[kCreationDate]));
        if (present[kModificationDate])
            system.modificationDate.emplace(real(values[kModificationDate]));
        if (present[kCreator])
            system.creatorUserRecordID.emplace(recordID(values[kCreator]));
        if (present[kLastModifier])
            system.lastModifiedUserRecordID.emplace(recordID(values[kLastModifier]));
        if (present[kChangeTag])
            system.recordChangeTag.emplace(text(values[kChangeTag]));

        const Object fields = object(values[kFields]);
        if (fields.type != 0xD || fields.length > RecordArchive::kMaximumFields)
            unsure();
        made->reserveFields(static_cast<std::size_t>(fields.length));
        for (std::uint64_t i = 0; i < fields.length; ++i) {
            const std::string_view key = name(reference(fields, i));
            if (!Record::isValidFieldKey(key))
                unsure();
            FieldValue value = fieldValue(reference(fields, fields.length + i), false);
            try {
                Record::validateValue(value);
            } catch (const std::invalid_argument&) {
                unsure();
            }
            // A repeated key is left to the full reader, which decides which value stands.
            const std::size_t before = made->fields().size();
            made->storeFetchedValue(std::string(key), std::move(value));
            if (made->fields().size() == before)
                unsure();
        }

        std::set<std::string> changedKeys;
        if (present[kChangedKeys]) {
            const Object changed = object(values[kChangedKeys]);
            if (changed.type != 0xA || changed.length > RecordArchive::kMaximumFields)
                unsure();
            for (std::uint64_t i = 0; i < changed.length; ++i) {
                std::string key(name(reference(changed, i)));
                if (!Record::isValidFieldKey(key))
                    unsure();
                changedKeys.insert(std::move(key));
            }
        }
        made->setChangedKeys(std::move(changedKeys));
        return made;
    }

    // The changed keys as a set holds them: sorted, each once, every one a valid field key.
    std::vector<std::string_view> changedKeySet(std::uint64_t at) {
        const Object changed = object(at);
        if (changed.type != 0xA || changed.length > RecordArchive::kMaximumFields)
            unsure();
        std::vector<std::string_view> keys;
        keys.reserve(static_cast<std::size_t>(changed.length));
        for (std::uint64_t i = 0; i < changed.length; ++i) {
            keys.push_back(name(reference(changed, i)));
            if (!Record::isValidFieldKey(keys.back()))
                unsure();
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }

    // The fields' keys with their values' references, in key order as a record's map holds them,
    // in a vector of the thread's that the next record reuses (the written pages take one record
    // after another; nothing here reads two archives at once).
    using FieldEntries = std::vector<std::pair<std::string_view, std::uint64_t>>;
    const FieldEntries& sortedFields(std::uint64_t at) {
        const Object fields = object(at);
        if (fields.type != 0xD || fields.length > RecordArchive::kMaximumFields)
            unsure();
        thread_local FieldEntries entries;
        entries.clear();
        entries.reserve(static_cast<std::size_t>(fields.length));
        for (std::uint64_t i = 0; i < fields.length; ++i) {
            const std::string_view key = name(reference(fields, i));
            if (!knownFieldKey(i, key))
                unsure();
            entries.emplace_back(key, reference(fields, fields.length + i));
        }
        // The archive writes a record's fields in key order, so the sort is mostly a check.
        const auto before = [](const auto& a, const auto& b) { return textBefore(a.first, b.first); };
        if (!std::is_sorted(entries.begin(), entries.end(), before))
            std::sort(entries.begin(), entries.end(), before);
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (sameText(entries[i - 1].first, entries[i].first))
                unsure(); // a repeated key is the full reader's to decide
        return entries;
    }

    // Whether `key`, the record's `place`th field key, is a valid field key. The records of a page
    // mostly hold the same keys in the same places, so a key equal to the one judged valid at
    // that place before (by this thread) is not judged again.
    static bool knownFieldKey(std::uint64_t place, std::string_view key) {
        constexpr std::size_t kPlaces = 64;
        thread_local std::string valid[kPlaces];
        if (place < kPlaces && !key.empty() && sameText(valid[place], key))
            return true;
        if (!Record::isValidFieldKey(key))
            return false;
        if (place < kPlaces)
            valid[place].assign(key);
        return true;
    }

    // The record as wire::writeRecord writes what record() makes, trimmed as the engines trim a
    // record to its desired keys, checked as record() checks it: the same objects are visited and
    // whatever record() is unsure of throws Unsure here too (the caller drops what was written).
    void write(foundation::JsonTextWriter& out, const DesiredKeys& desiredKeys, const wire::AssetCoding* assets) {
        const Root top = root();
        const auto& values = top.values;
        const auto& present = top.present;
        std::string scratch;
        out.beginObject();
        const std::string_view recordType = text(object(values[kRecordType]), scratch);
        if (recordType.empty() || recordType.size() > 255)
            unsure();
        out.plainKey("recordType");
        out.string(recordType);
        out.plainKey("recordID");
        writeRecordID(out, values[kRecordID]);
        if (present[kCreationDate]) {
            out.plainKey("created");
            out.real(real(values[kCreationDate]));
        }
        if (present[kModificationDate]) {
            out.plainKey("modified");
            out.real(real(values[kModificationDate]));
        }
        if (present[kCreator]) {
            out.plainKey("creator");
            writeRecordID(out, values[kCreator]);
        }
        if (present[kLastModifier]) {
            out.plainKey("lastModifier");
            writeRecordID(out, values[kLastModifier]);
        }
        if (present[kChangeTag]) {
            out.plainKey("changeTag");
            out.string(text(object(values[kChangeTag]), scratch));
        }
        // Changed keys in the order of a set, each once; a record trimmed to its desired keys has
        // none (it is a new record holding the stored one's values).
        if (present[kChangedKeys]) {
            const std::vector<std::string_view> keys = changedKeySet(values[kChangedKeys]);
            if (!desiredKeys && !keys.empty()) {
                out.plainKey("changedKeys");
                out.beginArray();
                for (const auto key : keys)
                    out.string(key);
                out.endArray();
            }
        }
        // The fields in key order, as a record's map holds them; every value is checked, also
        // those left out.
        const auto& entries = sortedFields(values[kFields]);
        out.plainKey("fields");
        out.beginObject();
        for (const auto& [key, value] : entries) {
            const bool wanted =
                !desiredKeys || std::find(desiredKeys->begin(), desiredKeys->end(), key) != desiredKeys->end();
            if (wanted)
                out.plainKey(key);
            writeValue(wanted ? &out : nullptr, value, false, assets);
        }
        out.endObject();
        out.endObject();
    }

    // The record as wire::CompactPageWriter::record writes what record() makes, trimmed and
    // checked as write() does: the same objects are visited and whatever record() is unsure of
    // throws Unsure here too (the caller drops what was appended).
    void writeCompact(std::string& out, const DesiredKeys& desiredKeys, const wire::AssetCoding* assets) {
        namespace compact = wire::compact;
        const Root top = root();
        const auto& values = top.values;
        const auto& present = top.present;
        std::string scratch;
        const std::string_view recordType = text(object(values[kRecordType]), scratch);
        if (recordType.empty() || recordType.size() > 255)
            unsure();
        compact::putText(out, recordType);
        compactRecordID(out, values[kRecordID]);
        // The changed keys come after the system fields but decide a presence bit before them.
        const std::vector<std::string_view> keys =
            present[kChangedKeys] ? changedKeySet(values[kChangedKeys]) : std::vector<std::string_view>{};
        const bool changedKeys = !desiredKeys && !keys.empty();
        std::uint8_t presence = 0;
        presence |= present[kCreationDate] ? compact::kCreated : 0;
        presence |= present[kModificationDate] ? compact::kModified : 0;
        presence |= present[kCreator] ? compact::kCreator : 0;
        presence |= present[kLastModifier] ? compact::kLastModifier : 0;
        presence |= present[kChangeTag] ? compact::kChangeTag : 0;
        presence |= changedKeys ? compact::kChangedKeys : 0;
        compact::putByte(out, presence);
        if (present[kCreationDate])
            compact::putFixed(out, std::bit_cast<std::uint64_t>(real(values[kCreationDate])));
        if (present[kModificationDate])
            compact::putFixed(out, std::bit_cast<std::uint64_t>(real(values[kModificationDate])));
        if (present[kCreator])
            compactRecordID(out, values[kCreator]);
        if (present[kLastModifier])
            compactRecordID(out, values[kLastModifier]);
        if (present[kChangeTag])
            compact::putText(out, text(object(values[kChangeTag]), scratch));
        if (changedKeys) {
            compact::putNumber(out, keys.size());
            for (const auto key : keys)
                compact::putText(out, key);
        }
        const auto& entries = sortedFields(values[kFields]);
        const auto wanted = [&](std::string_view key) {
            return !desiredKeys || std::find(desiredKeys->begin(), desiredKeys->end(), key) != desiredKeys->end();
        };
        compact::putNumber(out, static_cast<std::uint64_t>(std::count_if(
                                    entries.begin(), entries.end(), [&](const auto& entry) { return wanted(entry.first); })));
        // Every value is checked, also those left out.
        for (const auto& [key, value] : entries) {
            if (wanted(key)) {
                compact::putText(out, key);
                compactValue(out, value, false, assets);
            } else {
                writeValue(nullptr, value, false, assets);
            }
        }
    }

private:
    // One object of the table: its kind (the marker's high nibble), its length or count (strings,
    // data and containers) or its width's power (numbers), and where its contents begin.
    struct Object {
        unsigned type = 0;
        std::uint64_t length = 0;
        std::size_t at = 0;
    };

    // Every object visited counts once for each time it is referred to, as the full reader's
    // check counts the tree that references expand to, and the same bound stands.
    Object object(std::uint64_t index) {
        if (index >= count_ || budget_ == 0)
            unsure();
        --budget_;
        const std::uint64_t offset = bigEndian(bytes_ + table_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_)
            unsure();
        Object found;
        found.at = static_cast<std::size_t>(offset);
        const std::uint8_t marker = bytes_[found.at++];
        found.type = marker >> 4;
        found.length = marker & 0x0F;
        const bool counted = found.type == 0x4 || found.type == 0x5 || found.type == 0x6 ||
                             found.type == 0xA || found.type == 0xD;
        if (counted && found.length == 0x0F) {
            if (found.at >= table_ || (bytes_[found.at] >> 4) != 0x1)
                unsure();
            const std::size_t width = std::size_t{1} << (bytes_[found.at] & 0x0F);
            ++found.at;
            if (width > 8 || found.at + width > table_)
                unsure();
            found.length = bigEndian(bytes_ + found.at, width);
            found.at += width;
        }
        // Every content byte lies before the offset table.
        const std::size_t room = table_ - found.at;
        switch (found.type) {
        case 0x1: // an unsigned integer of 1, 2, 4 or 8 bytes
            if (found.length > 3 || (std::size_t{1} << found.length) > room)
                unsure();
            break;
        case 0x2: // a real of 4 bytes (where a float holds it exactly) or 8
            if (found.length < 2 || found.length > 3 || (std::size_t{1} << found.length) > room)
                unsure();
            break;
        case 0x4:
        case 0x5:
            if (found.length > room)
                unsure();
            break;
        case 0x6:
            if (found.length > room / 2)
                unsure();
            break;
        case 0xA:
            if (found.length > room / refSize_)
                unsure();
            break;
        case 0xD:
            if (found.length > room / refSize_ / 2)
                unsure();
            break;
        default:
            unsure();
        }
        return found;
    }

    std::uint64_t reference(const Object& container, std::uint64_t index) const {
        return bigEndian(bytes_ + container.at + index * refSize_, refSize_);
    }

    // Text of ASCII (no NUL, no byte above 0x7F) or of UTF-16 in well-formed pairs, without NUL or
    // byte-order marks (and not empty).
    // A key (or the format's name) as it stands in the bytes: ASCII only, as the writer writes
    // every key; one in UTF-16 is left to the full reader.
    std::string_view name(std::uint64_t index) {
        const Object found = object(index);
        if (found.type != 0x5)
            unsure();
        const auto* p = bytes_ + found.at;
        const auto length = static_cast<std::size_t>(found.length);
        if (!isAsciiWithoutNul(p, length))
            unsure();
        return {reinterpret_cast<const char*>(p), length};
    }

    std::string text(std::uint64_t index) { return text(object(index)); }
    std::string text(const Object& found) const {
        std::string out;
        const std::string_view view = text(found, out);
        return view.data() == out.data() ? std::move(out) : std::string(view);
    }
    // The same as a view of the bytes (ASCII) or of `out` (UTF-16, as UTF-8).
    std::string_view text(const Object& found, std::string& out) const {
        const std::uint8_t* p = bytes_ + found.at;
        const auto length = static_cast<std::size_t>(found.length);
        if (found.type == 0x5) {
            if (!isAsciiWithoutNul(p, length))
                unsure();
            return {reinterpret_cast<const char*>(p), length};
        }
        // The library reads an empty UTF-16 string as no string at all.
        if (found.type != 0x6 || length == 0)
            unsure();
        out.clear();
        out.reserve(length * 3);
        for (std::size_t i = 0; i < length; ++i) {
            std::uint32_t unit = static_cast<std::uint32_t>(p[2 * i]) << 8 | p[2 * i + 1];
            if (unit == 0 || unit == 0xFEFF || unit == 0xFFFE || (unit >= 0xDC00 && unit <= 0xDFFF))
                unsure();
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= length)
                    unsure();
                const std::uint32_t low = static_cast<std::uint32_t>(p[2 * i + 2]) << 8 | p[2 * i + 3];
                if (low < 0xDC00 || low > 0xDFFF)
                    unsure();
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
            if (unit < 0x80) {
                out.push_back(static_cast<char>(unit));
            } else if (unit < 0x800) {
                out.push_back(static_cast<char>(0xC0 | unit >> 6));
                out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            } else if (unit < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | unit >> 12));
                out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | unit >> 18));
                out.push_back(static_cast<char>(0x80 | (unit >> 12 & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            }
        }
        return out;
    }

    std::uint64_t unsignedInteger(const Object& found) const {
        if (found.type != 0x1)
            unsure();
        return bigEndian(bytes_ + found.at, std::size_t{1} << found.length);
    }
    std::uint64_t unsignedInteger(std::uint64_t index) { return unsignedInteger(object(index)); }

    double real(const Object& found) const {
        if (found.type != 0x2)
            unsure();
        double value = 0;
        if (found.length == 2) {
            const auto bits = static_cast<std::uint32_t>(bigEndian(bytes_ + found.at, 4));
            float single = 0;
            std::memcpy(&single, &bits, sizeof single);
            value = single;
        } else {
            const std::uint64_t bits = bigEndian(bytes_ + found.at, 8);
            std::memcpy(&value, &bits, sizeof value);
        }
        if (!std::isfinite(value))
            unsure();
        return value;
    }
    double real(std::uint64_t index) { return real(object(index)); }

    // A dictionary of exactly the keys named, in any order: the references of their values.
    template <std::size_t N>
    void exactKeys(const Object& dict, const std::string_view (&names)[N], std::uint64_t (&values)[N]) {
        if (dict.type != 0xD || dict.length != N)
            unsure();
        bool present[N] = {};
        for (std::uint64_t i = 0; i < N; ++i) {
            const std::string_view key = name(reference(dict, i));
            std::size_t which = 0;
            while (which < N && !sameText(names[which], key))
                ++which;
            if (which == N || present[which])
                unsure();
            present[which] = true;
            values[which] = reference(dict, N + i);
        }
    }

    RecordID recordID(std::uint64_t index) {
        static constexpr std::string_view names[] = {"name", "zone", "owner"};
        std::uint64_t values[3];
        exactKeys(object(index), names, values);
        RecordID id(text(values[0]));
        id.zoneID.zoneName = text(values[1]);
        id.zoneID.ownerName = text(values[2]);
        if (id.recordName.empty() || id.recordName.size() > 255)
            unsure();
        return id;
    }

    // An identifier's texts, checked as recordID() checks them, held until written.
    struct IdentifierText {
        std::string_view name, zone, owner;
        std::string nameScratch, zoneScratch, ownerScratch;
    };
    void identifierText(std::uint64_t index, IdentifierText& id) {
        static constexpr std::string_view names[] = {"name", "zone", "owner"};
        std::uint64_t values[3];
        exactKeys(object(index), names, values);
        id.name = text(object(values[0]), id.nameScratch);
        id.zone = text(object(values[1]), id.zoneScratch);
        id.owner = text(object(values[2]), id.ownerScratch);
        if (id.name.empty() || id.name.size() > 255)
            unsure();
    }
    // The members of an identifier as the wire writes them: its name, and its zone unless it is
    // the default one.
    static void writeIdentifierMembers(foundation::JsonTextWriter& out, const IdentifierText& id) {
        out.plainKey("recordName");
        out.string(id.name);
        if (id.zone != kDefaultZoneName || id.owner != kDefaultOwnerName) {
            out.plainKey("zone");
            out.beginObject();
            out.plainKey("zoneName");
            out.string(id.zone);
            out.plainKey("ownerName");
            out.string(id.owner);
            out.endObject();
        }
    }
    void writeRecordID(foundation::JsonTextWriter& out, std::uint64_t index) {
        IdentifierText id;
        identifierText(index, id);
        out.beginObject();
        writeIdentifierMembers(out, id);
        out.endObject();
    }

    // {"type": ..., "value": then the value, as the wire writes a field value.
    static void typed(foundation::JsonTextWriter* out, std::string_view type) {
        out->beginObject();
        out->plainKey("type");
        out->string(type);
        out->plainKey("value");
    }

    // The value fieldValue() reads, written as the wire writes it (or only checked, without a
    // writer). Its kind for the list check of Record::validateValue: numbers are one kind there.
    FieldValue::Kind writeValue(foundation::JsonTextWriter* out, std::uint64_t index, bool insideList,
                                const wire::AssetCoding* assets) {
        const Object found = object(index);
        switch (found.type) {
        case 0x5:
        case 0x6: {
            std::string scratch;
            const std::string_view value = text(found, scratch);
            if (out) {
                typed(out, "string");
                out->string(value);
                out->endObject();
            }
            return FieldValue::Kind::string;
        }
        case 0x1: {
            const std::uint64_t number = unsignedInteger(found);
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                unsure();
            if (out) {
                typed(out, "int64");
                out->integer(static_cast<std::int64_t>(number));
                out->endObject();
            }
            return FieldValue::Kind::real;
        }
        case 0x2: {
            const double value = real(found);
            if (out) {
                typed(out, "real");
                out->real(value);
                out->endObject();
            }
            return FieldValue::Kind::real;
        }
        case 0x4:
            if (out) {
                typed(out, "bytes");
                out->string(Data(bytes_ + found.at, static_cast<std::size_t>(found.length)).base64EncodedString());
                out->endObject();
            }
            return FieldValue::Kind::bytes;
        case 0xA: {
            if (insideList || found.length > RecordArchive::kMaximumListElements)
                unsure();
            if (out) {
                typed(out, "list");
                out->beginArray();
            }
            std::optional<FieldValue::Kind> kind;
            for (std::uint64_t i = 0; i < found.length; ++i) {
                const FieldValue::Kind element = writeValue(out, reference(found, i), true, assets);
                if (element == FieldValue::Kind::list || (kind && *kind != element))
                    unsure(); // validateValue refuses the list; the full reader says how
                kind = element;
            }
            if (out) {
                out->endArray();
                out->endObject();
            }
            return FieldValue::Kind::list;
        }
        case 0xD:
            return writeTaggedValue(out, found, assets);
        default:
            unsure();
        }
    }

    FieldValue::Kind writeTaggedValue(foundation::JsonTextWriter* out, const Object& dict,
                                      const wire::AssetCoding* assets) {
        if (dict.length == 2) {
            static constexpr std::string_view names[] = {"reference", "action"};
            std::uint64_t values[2];
            exactKeys(dict, names, values);
            IdentifierText target;
            identifierText(values[0], target);
            const std::uint64_t action = unsignedInteger(values[1]);
            if (action > 1)
                unsure();
            if (out) {
                typed(out, "reference");
                out->beginObject();
                writeIdentifierMembers(*out, target);
                out->plainKey("action");
                out->string(action == 1 ? "deleteSelf" : "none");
                out->endObject();
                out->endObject();
            }
            return FieldValue::Kind::reference;
        }
        if (dict.length != 1)
            unsure();
        const std::string_view key = name(reference(dict, 0));
        const std::uint64_t value = reference(dict, 1);
        if (key == "int") {
            const std::string digits = text(value);
            long long number = 0;
            const char* end = digits.data() + digits.size();
            const auto [stop, error] = std::from_chars(digits.data(), end, number);
            if (error != std::errc() || stop != end)
                unsure();
            if (out) {
                typed(out, "int64");
                out->integer(static_cast<std::int64_t>(number));
                out->endObject();
            }
            return FieldValue::Kind::real;
        }
        if (key == "date") {
            const double seconds = real(value);
            if (out) {
                typed(out, "date");
                out->real(seconds);
                out->endObject();
            }
            return FieldValue::Kind::date;
        }
        if (key == "asset") {
            Asset asset(text(value));
            if (out) {
                // The wire's refusal of an asset without a coding is the record path's to give.
                if (!assets || !assets->encode)
                    unsure();
                typed(out, "asset");
                out->raw(foundation::writeJson(assets->encode(asset), {.escapeSlashes = out->escapesSlashes()}));
                out->endObject();
            }
            return FieldValue::Kind::asset;
        }
        unsure();
    }

    void compactRecordID(std::string& out, std::uint64_t index) {
        IdentifierText id;
        identifierText(index, id);
        compactIdentifier(out, id);
    }
    static void compactIdentifier(std::string& out, const IdentifierText& id) {
        wire::compact::putText(out, id.name);
        if (sameText(id.zone, kDefaultZoneName) && sameText(id.owner, kDefaultOwnerName)) {
            wire::compact::putByte(out, wire::compact::kDefaultZone);
            return;
        }
        wire::compact::putByte(out, wire::compact::kNamedZone);
        wire::compact::putText(out, id.zone);
        wire::compact::putText(out, id.owner);
    }

    // The value fieldValue() reads, in the compact page's form, checked as writeValue checks it;
    // its kind for the list check, as writeValue's.
    FieldValue::Kind compactValue(std::string& out, std::uint64_t index, bool insideList,
                                  const wire::AssetCoding* assets) {
        namespace compact = wire::compact;
        const auto kind = [&](FieldValue::Kind written) { compact::putByte(out, static_cast<std::uint8_t>(written)); };
        const Object found = object(index);
        switch (found.type) {
        case 0x5:
        case 0x6: {
            std::string scratch;
            const std::string_view value = text(found, scratch);
            kind(FieldValue::Kind::string);
            compact::putText(out, value);
            return FieldValue::Kind::string;
        }
        case 0x1: {
            const std::uint64_t number = unsignedInteger(found);
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                unsure();
            kind(FieldValue::Kind::int64);
            compact::putFixed(out, number);
            return FieldValue::Kind::real;
        }
        case 0x2: {
            const double value = real(found);
            kind(FieldValue::Kind::real);
            compact::putFixed(out, std::bit_cast<std::uint64_t>(value));
            return FieldValue::Kind::real;
        }
        case 0x4:
            kind(FieldValue::Kind::bytes);
            compact::putText(out, std::string_view(reinterpret_cast<const char*>(bytes_ + found.at),
                                                   static_cast<std::size_t>(found.length)));
            return FieldValue::Kind::bytes;
        case 0xA: {
            if (insideList || found.length > RecordArchive::kMaximumListElements)
                unsure();
            kind(FieldValue::Kind::list);
            compact::putNumber(out, found.length);
            std::optional<FieldValue::Kind> elements;
            for (std::uint64_t i = 0; i < found.length; ++i) {
                const FieldValue::Kind element = compactValue(out, reference(found, i), true, assets);
                if (element == FieldValue::Kind::list || (elements && *elements != element))
                    unsure(); // validateValue refuses the list; the full reader says how
                elements = element;
            }
            return FieldValue::Kind::list;
        }
        case 0xD:
            return compactTaggedValue(out, found, assets);
        default:
            unsure();
        }
    }

    FieldValue::Kind compactTaggedValue(std::string& out, const Object& dict, const wire::AssetCoding* assets) {
        namespace compact = wire::compact;
        const auto kind = [&](FieldValue::Kind written) { compact::putByte(out, static_cast<std::uint8_t>(written)); };
        if (dict.length == 2) {
            static constexpr std::string_view names[] = {"reference", "action"};
            std::uint64_t values[2];
            exactKeys(dict, names, values);
            IdentifierText target;
            identifierText(values[0], target);
            const std::uint64_t action = unsignedInteger(values[1]);
            if (action > 1)
                unsure();
            kind(FieldValue::Kind::reference);
            compactIdentifier(out, target);
            compact::putByte(out, static_cast<std::uint8_t>(action));
            return FieldValue::Kind::reference;
        }
        if (dict.length != 1)
            unsure();
        const std::string_view key = name(reference(dict, 0));
        const std::uint64_t value = reference(dict, 1);
        if (key == "int") {
            const std::string digits = text(value);
            long long number = 0;
            const char* end = digits.data() + digits.size();
            const auto [stop, error] = std::from_chars(digits.data(), end, number);
            if (error != std::errc() || stop != end)
                unsure();
            kind(FieldValue::Kind::int64);
            compact::putFixed(out, static_cast<std::uint64_t>(number));
            return FieldValue::Kind::real;
        }
        if (key == "date") {
            const double seconds = real(value);
            kind(FieldValue::Kind::date);
            compact::putFixed(out, std::bit_cast<std::uint64_t>(seconds));
            return FieldValue::Kind::date;
        }
        if (key == "asset") {
            Asset asset(text(value));
            // The refusal of an asset without a coding is the record path's to give.
            if (!assets || !assets->encode)
                unsure();
            const wire::Json named = assets->encode(asset);
            kind(FieldValue::Kind::asset);
            compact::putText(out, named.at("sha256").get_ref<const std::string&>());
            compact::putNumber(out, named.at("size").get<std::uint64_t>());
            return FieldValue::Kind::asset;
        }
        unsure();
    }

    FieldValue fieldValue(std::uint64_t index, bool insideList) {
        const Object found = object(index);
        switch (found.type) {
        case 0x5:
        case 0x6:
            return FieldValue(text(found));
        case 0x1: {
            const std::uint64_t number = unsignedInteger(found);
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                unsure();
            return FieldValue(static_cast<long long>(number));
        }
        case 0x2:
            return FieldValue(real(found));
        case 0x4:
            return FieldValue(Data(bytes_ + found.at, static_cast<std::size_t>(found.length)));
        case 0xA: {
            if (insideList || found.length > RecordArchive::kMaximumListElements)
                unsure();
            FieldValue::List list;
            list.reserve(static_cast<std::size_t>(found.length));
            for (std::uint64_t i = 0; i < found.length; ++i)
                list.push_back(fieldValue(reference(found, i), true));
            return FieldValue(std::move(list));
        }
        case 0xD:
            return taggedValue(found);
        default:
            unsure();
        }
    }

    // The values the archive writes as one-key dictionaries: negative integers as text, dates,
    // assets, and references with their action.
    FieldValue taggedValue(const Object& dict) {
        if (dict.length == 2) {
            static constexpr std::string_view names[] = {"reference", "action"};
            std::uint64_t values[2];
            exactKeys(dict, names, values);
            RecordID target = recordID(values[0]);
            const std::uint64_t action = unsignedInteger(values[1]);
            if (action > 1)
                unsure();
            return FieldValue(Reference(std::move(target), static_cast<ReferenceAction>(action)));
        }
        if (dict.length != 1)
            unsure();
        const std::string_view key = name(reference(dict, 0));
        const std::uint64_t value = reference(dict, 1);
        if (key == "int") {
            const std::string digits = text(value);
            long long number = 0;
            const char* end = digits.data() + digits.size();
            const auto [stop, error] = std::from_chars(digits.data(), end, number);
            if (error != std::errc() || stop != end)
                unsure();
            return FieldValue(number);
        }
        if (key == "date")
            return FieldValue(Date(real(value)));
        if (key == "asset")
            return FieldValue(Asset(text(value)));
        unsure();
    }

    const std::uint8_t* bytes_;
    std::size_t table_ = 0;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t budget_;
};

} // namespace

bool RecordArchiveReader::write(std::span<const std::uint8_t> bytes, const DesiredKeys& desiredKeys,
                                foundation::JsonTextWriter& out, const wire::AssetCoding* assets) {
    if (bytes.size() > RecordArchive::kMaximumArchiveBytes)
        return false;
    const auto mark = out.mark();
    try {
        Reader(bytes).write(out, desiredKeys, assets);
        return true;
    } catch (const Unsure&) {
        out.rewind(mark);
        return false;
    } catch (...) {
        out.rewind(mark);
        throw;
    }
}

bool RecordArchiveReader::writeCompact(std::span<const std::uint8_t> bytes, const DesiredKeys& desiredKeys,
                                       wire::CompactPageWriter& out, const wire::AssetCoding* assets) {
    if (bytes.size() > RecordArchive::kMaximumArchiveBytes)
        return false;
    std::string& page = out.bytes();
    const std::size_t mark = page.size();
    try {
        Reader(bytes).writeCompact(page, desiredKeys, assets);
        out.recordAppended();
        return true;
    } catch (const Unsure&) {
        page.resize(mark);
        return false;
    } catch (...) {
        page.resize(mark);
        throw;
    }
}

RecordPtr RecordArchiveReader::read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > RecordArchive::kMaximumArchiveBytes)
        return nullptr;
    try {
        return Reader(bytes).record();
    } catch (const Unsure&) {
        return nullptr;
    }
}

} // namespace platform::cloud
