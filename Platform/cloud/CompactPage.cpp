/*
 * Writes and reads a page of records in a binary form: a header with mark, version and record
 * count, then the records, then a flag and an optional cursor. CompactPageWriter appends records
 * to the caller's string and fills in the count at the end, while readCompactPage has Reader check
 * and build every part. CursorWalk moves the same Reader over lengths alone, which lets a page's
 * cursor be found, or a stored record be copied onto a page, without building records. The order
 * of a record's parts is spelled out in CompactPageWriter::record, Reader::record,
 * CursorWalk::record and appendStoredRecord, so a change of layout has to be made in all four.
 */
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/CompactPageBytes.hpp"

#include "Platform/cloud/Error.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace platform::cloud::wire {

// Integers are copied to and from the page with memcpy and no byte is swapped, so on a big-endian
// host the same page would read as other numbers.
static_assert(std::endian::native == std::endian::little, "the compact page is written in the host's order");

namespace {

using namespace compact;

constexpr char kMagic[4] = {'M', 'V', 'R', 'P'};
// Nine bytes: the four of the mark, one for the version and four for the record count.
constexpr std::size_t kHeaderBytes = sizeof kMagic + 1 + 4;
// The fewest bytes a record can take: the lengths of its type and name, the zone, the presence
// bits and the field count. A count that promises more records than could fit is refused before
// anything is reserved for them.
constexpr std::size_t kSmallestRecordBytes = 5;

// The message goes on from "The compact page", so callers pass a phrase that begins with a verb.
// The type thrown matters too: appendStoredRecord and compactPageCursor catch Error and turn it
// into a plain "no".
[[noreturn]] void refuse(const std::string& what) {
    throw Error(Error::Code::invalidArguments, "The compact page " + what);
}

// --- writing -----------------------------------------------------------------------------------

void putDouble(std::string& out, double value, const char* what) {
    // Reader::real refuses NaN and infinities, so they are stopped here before they make a page
    // that cannot be read. Other values keep their exact bits.
    if (!std::isfinite(value))
        refuse(std::string("cannot carry a non-finite ") + what);
    putFixed(out, std::bit_cast<std::uint64_t>(value));
}

// The default zone costs one byte and no names. Any other zone is followed by its name and owner,
// in the order in which Reader::zone takes them.
void putRecordID(std::string& out, const RecordID& id) {
    putText(out, id.recordName);
    if (id.zoneID.isDefault()) {
        putByte(out, kDefaultZone);
        return;
    }
    putByte(out, kNamedZone);
    putText(out, id.zoneID.zoneName);
    putText(out, id.zoneID.ownerName);
}

void putValue(std::string& out, const FieldValue& value, const AssetCoding* assets) {
    // The enumerator's number is the byte on the page, and both readers cast it back. Renumbering
    // FieldValue::Kind would therefore change the format.
    putByte(out, static_cast<std::uint8_t>(value.kind()));
    switch (value.kind()) {
    case FieldValue::Kind::string:
        putText(out, *value.string());
        return;
    case FieldValue::Kind::int64:
        // The cast keeps the two's complement bits: -1 is written as eight 0xFF bytes, and the
        // reader's cast back to a signed type gives -1 again.
        putFixed(out, static_cast<std::uint64_t>(*value.int64()));
        return;
    case FieldValue::Kind::real:
        putDouble(out, *value.real(), "real");
        return;
    case FieldValue::Kind::bytes:
        putText(out, value.bytes()->view());
        return;
    case FieldValue::Kind::date:
        putDouble(out, value.date()->timeIntervalSinceReferenceDate(), "date");
        return;
    case FieldValue::Kind::asset: {
        if (!assets || !assets->encode)
            throw Error(Error::Code::invalidArguments, "an asset cannot be sent here");
        // The asset's content does not go onto the page. Of what the encoder returns, only the
        // digest and the size are written.
        const Json named = assets->encode(*value.asset());
        putText(out, named.at("sha256").get_ref<const std::string&>());
        putNumber(out, named.at("size").get<std::uint64_t>());
        return;
    }
    case FieldValue::Kind::reference:
        putRecordID(out, value.reference()->recordID);
        putByte(out, value.reference()->action == ReferenceAction::deleteSelf ? 1 : 0);
        return;
    case FieldValue::Kind::list:
        // The element count comes first, then each element as a complete value with a kind byte of
        // its own.
        putNumber(out, value.list()->size());
        for (const auto& element : *value.list())
            putValue(out, element, assets);
        return;
    }
}

// --- reading -----------------------------------------------------------------------------------

class Reader {
public:
    // Keeps pointers into the body, not a copy, so the body must outlive the reader and every view
    // it hands out. Each read compares its length with the bytes left before it moves, which keeps
    // the position from passing the end.
    explicit Reader(std::string_view body)
        : at_(reinterpret_cast<const std::uint8_t*>(body.data())), end_(at_ + body.size()) {}

    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    const std::uint8_t* position() const { return at_; }

    std::uint8_t byte(const char* what) {
        if (at_ == end_)
            truncated(what);
        return *at_++;
    }

    std::uint64_t fixed(const char* what) {
        if (left() < 8)
            truncated(what);
        std::uint64_t value;
        // Copied instead of read through a pointer cast, because the value can start at any byte
        // of the body and need not be aligned.
        std::memcpy(&value, at_, 8);
        at_ += 8;
        return value;
    }

    std::uint32_t fixed32(const char* what) {
        if (left() < 4)
            truncated(what);
        std::uint32_t value;
        std::memcpy(&value, at_, 4);
        at_ += 4;
        return value;
    }

    double real(const char* what) {
        const double value = std::bit_cast<double>(fixed(what));
        if (!std::isfinite(value))
            refuse(std::string("holds a non-finite ") + what);
        return value;
    }

    std::uint64_t number(const char* what) {
        // Most numbers (lengths, counts) fit in one byte.
        if (at_ != end_ && *at_ < 0x80) [[likely]]
            return *at_++;
        // Also taken when no byte is left; byte() then reports the truncation.
        return longerNumber(what);
    }

    [[gnu::noinline]] std::uint64_t longerNumber(const char* what) {
        // Seven bits come from each byte, the lowest first, and a set high bit means that another
        // byte follows. The bytes AC 02 give 44 plus 2 shifted by 7, that is 44 + 256 = 300.
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t next = byte(what);
            const std::uint64_t bits = next & 0x7F;
            // The tenth byte may add only the number's top bit.
            if (shift == 63 && bits > 1)
                refuse(std::string("holds a ") + what + " past 64 bits");
            value |= bits << shift;
            if (!(next & 0x80))
                return value;
        }
        // Reached when the tenth byte still announces another one, although all 64 bits have been
        // filled.
        refuse(std::string("holds a ") + what + " past 64 bits");
    }

    // A count of things each at least `smallest` bytes long, checked against the bytes left.
    std::size_t count(const char* what, std::size_t smallest) {
        // Dividing the bytes left avoids the overflow that multiplying a huge count could cause.
        // With 10 bytes left and a smallest size of 3, a count of 3 passes and 4 is refused.
        // Callers reserve memory by the result, so a short body cannot ask for a large
        // reservation. The smallest size must not be zero.
        const std::uint64_t value = number(what);
        if (value > left() / smallest)
            refuse(std::string("holds a ") + what + " of " + std::to_string(value) + " that runs past its end");
        return static_cast<std::size_t>(value);
    }

    std::string_view bytes(const char* what) {
        const std::uint64_t length = number(what);
        // Compared as 64-bit numbers before the length is narrowed or added to the position. An
        // empty run is valid here; nonEmptyText is for the parts that must hold something.
        if (length > left()) [[unlikely]]
            pastTheEnd(what, length);
        std::string_view view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(length));
        at_ += length;
        return view;
    }

    std::string_view text(const char* what) {
        const std::string_view view = bytes(what);
        if (!foundation::isValidUtf8(view)) [[unlikely]]
            notUtf8(what);
        return view;
    }

    std::string_view nonEmptyText(const char* what) {
        const std::string_view view = text(what);
        if (view.empty())
            refuse(std::string("holds an empty ") + what);
        return view;
    }

    ZoneID zone() {
        const std::uint8_t kind = byte("zone");
        if (kind == kDefaultZone)
            return ZoneID::defaultZone();
        if (kind != kNamedZone)
            refuse("holds an unknown zone form " + std::to_string(kind));
        ZoneID zone;
        zone.zoneName = std::string(nonEmptyText("zone name"));
        zone.ownerName = std::string(nonEmptyText("zone owner"));
        return zone;
    }

    RecordID recordID() {
        // The name is taken in a statement of its own because the order in which a call's
        // arguments are evaluated is not fixed, and the zone follows the name on the page.
        // record() reads its type first for the same reason.
        std::string name(nonEmptyText("record name"));
        return RecordID(std::move(name), zone());
    }

    std::string key(const char* what) {
        const std::string_view key = bytes(what);
        if (!Record::isValidFieldKey(key))
            refuse("holds \"" + printable(key) + "\", which is not a field key");
        return std::string(key);
    }

    // The field key at `index` of a record: the records of a page mostly hold the same keys in
    // the same places, so a key equal to the one a record before held there (a view of this
    // body) is known to be valid.
    std::string_view fieldKey(std::size_t index) {
        // If the first record has "name" and "price" at places 0 and 1, a second record with the
        // same keys there needs two comparisons and no validation. A different key is checked and
        // then takes over the place.
        const std::string_view key = bytes("field key");
        if (index >= known_.size())
            known_.resize(index + 1);
        // A new place holds an empty view, which would equal an empty key; the separate test for
        // empty sends such a key through the check.
        if (key.empty() || known_[index] != key) {
            if (!Record::isValidFieldKey(key))
                refuse("holds \"" + printable(key) + "\", which is not a field key");
            known_[index] = key;
        }
        return key;
    }

    // Builds a list's elements in place (one type for every level, so reading a list does not
    // make a reader of its own for its elements).
    struct IntoList {
        FieldValue::List& list;
        template <class Made> void operator()(Made&& made) const { list.emplace_back(std::forward<Made>(made)); }
    };

    // Reads one value and hands what it is made of (a text, a number, a list...) to `put`, which
    // builds the value where it is kept: in a record's fields or a list's elements, without a
    // value made first and moved there.
    template <class Put> void value(bool inList, const AssetCoding* assets, Put&& put) {
        const std::uint8_t kind = byte("value kind");
        switch (static_cast<FieldValue::Kind>(kind)) {
        case FieldValue::Kind::string:
            put(text("string value")); // the value's text made once, where it is kept
            return;
        case FieldValue::Kind::int64:
            // The detour through int64_t gives the unsigned bits their sign back.
            put(static_cast<long long>(static_cast<std::int64_t>(fixed("int64 value"))));
            return;
        case FieldValue::Kind::real:
            put(real("real value"));
            return;
        case FieldValue::Kind::bytes: {
            const std::string_view raw = bytes("bytes value");
            put(Data(raw.data(), raw.size()));
            return;
        }
        case FieldValue::Kind::date:
            put(Date(real("date value")));
            return;
        case FieldValue::Kind::asset: {
            std::string digest(bytes("asset digest"));
            // Checked before the decoder sees it, since a decoder may use the digest as a file
            // name, as the one in CloudSeed::read does when it joins it to a folder.
            if (!isDigest(digest))
                refuse("holds an asset digest that is not 64 lower-case hex digits");
            const std::uint64_t size = number("asset size");
            if (size > static_cast<std::uint64_t>(INT64_MAX))
                refuse("holds an asset size past 63 bits");
            if (!assets || !assets->decode)
                throw Error(Error::Code::invalidArguments, "an asset cannot be taken here");
            put(assets->decode(digest, size));
            return;
        }
        case FieldValue::Kind::reference: {
            Reference reference(recordID());
            const std::uint8_t action = byte("reference action");
            if (action > 1)
                refuse("holds an unknown reference action " + std::to_string(action));
            reference.action = action ? ReferenceAction::deleteSelf : ReferenceAction::none;
            put(std::move(reference));
            return;
        }
        case FieldValue::Kind::list: {
            // This also limits the recursion to one level: elements are read with inList set, so
            // however a body is made up, a list's elements cannot open another list.
            if (inList)
                refuse("holds a list inside a list");
            // An element takes at least its kind and one byte.
            const std::size_t elements = count("list length", 2);
            FieldValue::List list;
            list.reserve(elements);
            // Elements are built directly in the local list, and the finished list is passed on
            // once. If an element is refused, the exception discards the list and the receiver
            // gets nothing.
            for (std::size_t i = 0; i < elements; ++i)
                value(true, assets, IntoList{list});
            put(std::move(list));
            return;
        }
        }
        // Every case above returns or throws, so only a byte that matches no kind arrives here.
        refuse("holds an unknown value kind " + std::to_string(kind));
    }

    RecordPtr record(const AssetCoding* assets) {
        std::string type(nonEmptyText("record type"));
        auto made = Record::make(std::move(type), recordID());
        const std::uint8_t presence = byte("record's presence bits");
        // An unknown bit would stand for data of unknown length, and everything after it would be
        // read from the wrong place.
        if (presence & ~kAllPresence)
            refuse("holds unknown presence bits " + std::to_string(presence));
        // Read straight into the new record, whose system fields are all absent.
        Record::SystemFields& system = made->fetchedSystemFields();
        if (presence & kCreated)
            system.creationDate.emplace(real("creation date"));
        if (presence & kModified)
            system.modificationDate.emplace(real("modification date"));
        if (presence & kCreator)
            system.creatorUserRecordID.emplace(recordID());
        if (presence & kLastModifier)
            system.lastModifiedUserRecordID.emplace(recordID());
        if (presence & kChangeTag)
            system.recordChangeTag.emplace(text("change tag"));
        if (presence & kChangedKeys) {
            const std::size_t keys = count("changed key count", 1);
            std::set<std::string> changed;
            for (std::size_t i = 0; i < keys; ++i)
                changed.insert(key("changed key"));
            // The keys were gathered in a set, so a key given twice counts once.
            made->setChangedKeys(std::move(changed));
        }
        // A field takes at least its key's length, a value's kind and one byte of the value.
        const std::size_t fields = count("field count", 3);
        made->reserveFields(fields);
        std::string_view previous;
        for (std::size_t i = 0; i < fields; ++i) {
            const std::string_view name = fieldKey(i);
            // The writer gives the fields in key order, each once; a repeat or another order is
            // not its body. Checked here once, the field goes on the end of the record's fields.
            if (i > 0 && !(previous < name))
                refuse("holds the field \"" + std::string(name) + "\" out of key order");
            // A view into the body, so comparing neighbouring keys copies nothing. Keys a, c, b
            // are refused at b, and a, a at the second a.
            previous = name;
            // A value the record cannot hold refuses the page, and the record with it.
            FieldValue* stored = nullptr;
            // value() either calls the lambda exactly once, with whatever type it read, or throws,
            // so the pointer is set when the check below uses it. It is used before the next field
            // is added and not kept.
            this->value(false, assets, [&](auto&& value) {
                stored = &made->emplaceFetchedValue(name, std::forward<decltype(value)>(value));
            });
            try {
                Record::validateValue(*stored);
            } catch (const std::invalid_argument& error) {
                // Rethrown as Error, so callers of the reader meet a value the record rejects in
                // the same way as malformed bytes.
                refuse(std::string("holds a value a record cannot: ") + error.what());
            }
        }
        return made;
    }

private:
    // The refusals of the reads above, kept out of their way.
    [[noreturn, gnu::cold, gnu::noinline]] static void pastTheEnd(const char* what, std::uint64_t length) {
        refuse(std::string("holds a ") + what + " of " + std::to_string(length) + " bytes that runs past its end");
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void notUtf8(const char* what) {
        refuse(std::string("holds a ") + what + " that is not UTF-8");
    }

    [[noreturn]] void truncated(const char* what) {
        refuse(std::string("is truncated in its ") + what);
    }

    // Keeps a rejected key short and printable in the error message: at most 64 bytes, with
    // control characters, quotes and non-ASCII bytes shown as question marks. A key of a, line
    // feed, b appears as a?b.
    static std::string printable(std::string_view key) {
        std::string shown;
        for (char c : key.substr(0, 64))
            shown += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
        return shown;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::vector<std::string_view> known_; // valid field keys by their place in a record
};

// Walks a page's lengths alone, to its cursor: nothing is checked or made, and any length that
// does not lead on throws as the reader's would.
class CursorWalk {
public:
    // Works on the caller's reader and shares its position, so the caller can go on reading right
    // after the part that was walked. The reader must outlive the walk.
    explicit CursorWalk(Reader& in) : in_(in) {}

    // The zone byte has to be looked at even here, as it decides whether two more texts follow.
    void recordID() {
        in_.bytes("record name");
        if (in_.byte("zone") != kDefaultZone) {
            in_.bytes("zone name");
            in_.bytes("zone owner");
        }
    }

    // Kinds are grouped by how their length is found: a length prefix for string and bytes, a
    // fixed eight bytes for int64, real and date. A new kind needs a case here as well, or pages
    // that hold it give no cursor.
    void value(bool inList) {
        const std::uint8_t kind = in_.byte("value kind");
        switch (static_cast<FieldValue::Kind>(kind)) {
        case FieldValue::Kind::string:
        case FieldValue::Kind::bytes:
            in_.bytes("value");
            return;
        case FieldValue::Kind::int64:
        case FieldValue::Kind::real:
        case FieldValue::Kind::date:
            in_.fixed("value");
            return;
        case FieldValue::Kind::asset:
            in_.bytes("asset digest");
            in_.number("asset size");
            return;
        case FieldValue::Kind::reference:
            recordID();
            in_.byte("reference action");
            return;
        case FieldValue::Kind::list: {
            if (inList)
                refuse("holds a list inside a list");
            const std::size_t elements = in_.count("list length", 2);
            for (std::size_t i = 0; i < elements; ++i)
                value(true);
            return;
        }
        }
        refuse("holds an unknown value kind " + std::to_string(kind));
    }

    // Must step over the same parts in the same order as Reader::record reads them; a part left
    // out would make every later length come from the wrong byte.
    void record() {
        in_.bytes("record type");
        recordID();
        const std::uint8_t presence = in_.byte("record's presence bits");
        if (presence & kCreated)
            in_.fixed("creation date");
        if (presence & kModified)
            in_.fixed("modification date");
        if (presence & kCreator)
            recordID();
        if (presence & kLastModifier)
            recordID();
        if (presence & kChangeTag)
            in_.bytes("change tag");
        if (presence & kChangedKeys) {
            const std::size_t keys = in_.count("changed key count", 1);
            for (std::size_t i = 0; i < keys; ++i)
                in_.bytes("changed key");
        }
        const std::size_t fields = in_.count("field count", 3);
        for (std::size_t i = 0; i < fields; ++i) {
            in_.bytes("field key");
            value(false);
        }
    }

private:
    Reader& in_;
};

} // namespace

// Copies a record that is already in the page's form onto the page without building a Record. True
// means that one record was added; false means that the bytes do not walk as exactly one record,
// and then the page keeps its old size and the writer is not told of a record.
bool appendStoredRecord(CompactPageWriter& out, std::string_view stored, const DesiredKeys& desiredKeys) {
    std::string& page = out.bytes();
    const std::size_t mark = page.size();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(stored.data());
    // Turns reader positions into offsets, because the pieces to keep are later cut from the
    // stored bytes with substr.
    const auto offset = [begin](const std::uint8_t* at) { return static_cast<std::size_t>(at - begin); };
    try {
        // The record's lengths are walked, so that only one whole record goes onto the page.
        Reader in(stored);
        CursorWalk walk(in);
        in.bytes("record type");
        walk.recordID();
        const std::size_t presenceAt = offset(in.position());
        const std::uint8_t presence = in.byte("record's presence bits");
        if (presence & ~kAllPresence)
            return false;
        if (presence & kCreated)
            in.fixed("creation date");
        if (presence & kModified)
            in.fixed("modification date");
        if (presence & kCreator)
            walk.recordID();
        if (presence & kLastModifier)
            walk.recordID();
        if (presence & kChangeTag)
            in.bytes("change tag");
        // The end of the system fields and the start of the changed keys, which a trimmed copy
        // leaves out.
        const std::size_t systemEnd = offset(in.position());
        if (presence & kChangedKeys) {
            const std::size_t keys = in.count("changed key count", 1);
            for (std::size_t i = 0; i < keys; ++i)
                in.bytes("changed key");
        }
        const std::size_t fields = in.count("field count", 3);
        // Each wanted field's extent in the stored bytes.
        thread_local std::vector<std::pair<std::size_t, std::size_t>> wanted;
        // The vector lives as long as its thread and keeps its capacity between calls, so the
        // extents of the record before must be cleared.
        wanted.clear();
        for (std::size_t i = 0; i < fields; ++i) {
            const std::size_t fieldBegin = offset(in.position());
            const std::string_view key = in.bytes("field key");
            // Walked for unwanted fields too, as only the end of one value tells where the next
            // field begins. A desired key the record lacks simply adds no extent.
            walk.value(false);
            if (desiredKeys && std::find(desiredKeys->begin(), desiredKeys->end(), key) != desiredKeys->end())
                wanted.emplace_back(fieldBegin, offset(in.position()));
        }
        // Bytes left over would be taken for the start of the next record if they were copied onto
        // the page.
        if (in.left() != 0)
            return false;
        if (!desiredKeys) {
            // The whole record, as stored.
            page.append(stored);
            out.recordAppended();
            return true;
        }
        // Trimmed as a record trimmed to its desired keys is written: no changed keys, and only
        // the wanted fields, in their stored (key) order.
        page.append(stored.substr(0, presenceAt));
        // The bit is cleared along with the data it announces; left set, it would make a reader
        // take the field count for a count of changed keys.
        putByte(page, static_cast<std::uint8_t>(presence & ~kChangedKeys));
        // Copies what lies between the presence byte and the changed keys. With the presence byte
        // at offset 12 and two dates behind it, systemEnd is 29, so 16 bytes are copied from
        // offset 13.
        page.append(stored.substr(presenceAt + 1, systemEnd - presenceAt - 1));
        // The count of the fields kept, not of those stored. An empty list of desired keys gives
        // 0, a record with its system fields alone.
        putNumber(page, wanted.size());
        for (const auto& [fieldBegin, fieldEnd] : wanted)
            page.append(stored.substr(fieldBegin, fieldEnd - fieldBegin));
        out.recordAppended();
        return true;
    } catch (const Error&) {
        page.resize(mark);
        return false;
    }
}

// Finds the cursor without building records. The result is a view into the body and lives only as
// long as it does. Another format, another version, a page without a cursor and malformed lengths
// all give nullopt. As contents are not checked, a cursor found here does not mean that
// readCompactPage would accept the page.
std::optional<std::string_view> compactPageCursor(std::string_view body) {
    if (body.size() < kHeaderBytes || body.size() > kMaximumCompactPageBytes ||
        std::memcmp(body.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    try {
        Reader in(body.substr(sizeof kMagic));
        if (in.byte("version") != kCompactPageVersion)
            return std::nullopt;
        const std::uint32_t records = in.fixed32("record count");
        CursorWalk walk(in);
        // The count needs no check beforehand, because nothing is reserved for it: each record
        // uses up bytes, so a count that is too high ends in a truncation error, caught below.
        for (std::uint32_t i = 0; i < records; ++i)
            walk.record();
        if (in.byte("cursor flag") != 1)
            return std::nullopt;
        const std::string_view cursor = in.bytes("cursor");
        if (cursor.empty() || in.left() != 0)
            return std::nullopt;
        return cursor;
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool acceptsCompactPage(std::string_view accept) {
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view item = accept.substr(0, comma);
        // The rest is cut off before the item is examined, so each pass shortens the list. The
        // last item has no comma and leaves it empty, which ends the loop.
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        if (const auto semicolon = item.find(';'); semicolon != std::string_view::npos)
            item = item.substr(0, semicolon);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        // The item has lost its parameters and surrounding blanks by now. Wildcards get no special
        // treatment; an item has to name the type itself.
        if (isCompactPageType(item))
            return true;
    }
    return false;
}

bool isCompactPageType(std::string_view contentType) {
    if (const auto semicolon = contentType.find(';'); semicolon != std::string_view::npos)
        contentType = contentType.substr(0, semicolon);
    while (!contentType.empty() && contentType.back() == ' ')
        contentType.remove_suffix(1);
    if (contentType.size() != kCompactPageType.size())
        return false;
    // Only the argument is lowered, so the constant has to be in lower case. The folding covers A
    // to Z by hand and does not depend on the locale.
    for (std::size_t i = 0; i < contentType.size(); ++i) {
        char c = contentType[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kCompactPageType[i])
            return false;
    }
    return true;
}

// Clears the caller's string and keeps a reference to it, so earlier content is lost and the
// string must outlive the writer. Records are appended next, and finish() comes last; until then
// the count on the page is zero.
CompactPageWriter::CompactPageWriter(std::string& out) : out_(out) {
    out_.clear();
    out_.append(kMagic, sizeof kMagic);
    putByte(out_, kCompactPageVersion);
    out_.append(4, '\0'); // the record count, filled in by finish
}

void CompactPageWriter::record(const Record& record, const AssetCoding* assets) {
    // A record that cannot be written leaves nothing of itself behind.
    const std::size_t begin = out_.size();
    try {
        putText(out_, record.recordType());
        putRecordID(out_, record.recordID());
        // Fetched once, so the presence bit, the count and the keys written below all come from
        // the same set.
        const auto changed = record.changedKeys();
        std::uint8_t presence = 0;
        presence |= record.creationDate() ? kCreated : 0;
        presence |= record.modificationDate() ? kModified : 0;
        presence |= record.creatorUserRecordID() ? kCreator : 0;
        presence |= record.lastModifiedUserRecordID() ? kLastModifier : 0;
        presence |= record.recordChangeTag() ? kChangeTag : 0;
        presence |= changed.empty() ? 0 : kChangedKeys;
        // The bits precede the data they announce, and the parts below must follow in the order in
        // which the reader tests the bits.
        putByte(out_, presence);
        if (record.creationDate())
            putDouble(out_, record.creationDate()->timeIntervalSinceReferenceDate(), "date");
        if (record.modificationDate())
            putDouble(out_, record.modificationDate()->timeIntervalSinceReferenceDate(), "date");
        if (record.creatorUserRecordID())
            putRecordID(out_, *record.creatorUserRecordID());
        if (record.lastModifiedUserRecordID())
            putRecordID(out_, *record.lastModifiedUserRecordID());
        if (record.recordChangeTag())
            putText(out_, *record.recordChangeTag());
        if (!changed.empty()) {
            putNumber(out_, changed.size());
            for (const auto& key : changed)
                putText(out_, key);
        }
        putNumber(out_, record.fields().size());
        // The fields go out in the order the record gives them, and that must be ascending key
        // order, since Reader::record refuses a page whose keys do not rise.
        for (const auto& [key, value] : record.fields()) {
            putText(out_, key);
            putValue(out_, value, assets);
        }
    } catch (...) {
        // Undoes a half-written record whatever was thrown, also by the asset encoder. The count
        // has not been raised yet, so the page stays consistent and the caller may go on with
        // another record.
        out_.resize(begin);
        throw;
    }
    ++count_;
}

void CompactPageWriter::finish(const std::optional<std::string>& cursor) {
    // Overwrites the four zero bytes the constructor left at offsets 5 to 8, behind the mark and
    // the version.
    std::memcpy(out_.data() + sizeof kMagic + 1, &count_, 4);
    // The flag is written even without a cursor, as the reader expects it after the last record. A
    // cursor that is given must not be empty, because readCompactPage refuses an empty one.
    putByte(out_, cursor ? 1 : 0);
    if (cursor)
        putText(out_, *cursor);
}

void readCompactPage(std::string_view body, StreamedPage& page, const AssetCoding* assets) {
    // Emptied before the first check, so a refused body never leaves the records of an earlier
    // page in place.
    page.records.clear();
    page.cursor.reset();
    if (body.size() > kMaximumCompactPageBytes)
        refuse("is larger than " + std::to_string(kMaximumCompactPageBytes) + " bytes");
    // A body shorter than nine bytes is called truncated unless its first four bytes are there and
    // differ from the mark. Three bytes of anything are thus truncated, while a longer text in
    // another format is reported as lacking the mark.
    if (body.size() < kHeaderBytes || std::memcmp(body.data(), kMagic, sizeof kMagic) != 0) {
        if (body.size() >= sizeof kMagic && std::memcmp(body.data(), kMagic, sizeof kMagic) != 0)
            refuse("does not begin with its mark");
        refuse("is truncated in its header");
    }
    Reader in(body.substr(sizeof kMagic));
    const std::uint8_t version = in.byte("version");
    if (version != kCompactPageVersion)
        refuse("is of version " + std::to_string(version) + ", not " + std::to_string(kCompactPageVersion));
    // The check below sets one byte aside for the flag: with 21 bytes left, at most 20 / 5 = 4
    // records are believed. With none left it subtracts nothing, since 0 - 1 would wrap to a huge
    // unsigned number.
    const std::uint32_t records = in.fixed32("record count");
    // The cursor flag follows the records.
    if (records > (in.left() - (in.left() ? 1 : 0)) / kSmallestRecordBytes)
        refuse("holds a record count of " + std::to_string(records) + " that runs past its end");
    try {
        page.records.reserve(records);
        // One reader serves all records, so the keys it learned from the first spare the later
        // ones their validation.
        for (std::uint32_t i = 0; i < records; ++i)
            page.records.push_back(in.record(assets));
        const std::uint8_t flag = in.byte("cursor flag");
        if (flag > 1)
            refuse("holds an unknown cursor flag " + std::to_string(flag));
        if (flag) {
            std::string_view cursor = in.text("cursor");
            if (cursor.empty())
                refuse("holds an empty cursor");
            // Copied out of the body, so the page can outlive the buffer it was read from.
            page.cursor = std::string(cursor);
        }
        // Leftover bytes mean that the count or a length does not fit the body, so the whole page
        // is refused even though every record could be read.
        if (in.left() != 0)
            refuse("has " + std::to_string(in.left()) + " bytes after its end");
    } catch (...) {
        // Records read before the failure are dropped, so the caller gets either the complete page
        // or an empty one together with the exception.
        page.records.clear();
        page.cursor.reset();
        throw;
    }
}

} // namespace platform::cloud::wire
