/*
 * Turns a record into a binary property list and rebuilds it, through a tree of plist nodes in
 * both directions. The encode helpers build nodes that archive() hangs on one root, which owns
 * them until the bytes are written. Reading tries the fast RecordArchiveReader first, and whatever
 * that gives up on goes through unarchiveInFull(), which checks size, header and structure in that
 * order before the library parses anything. The decode helpers mirror the encoders and report
 * broken input through bad(), so the keys and value forms on both sides must change together.
 */
#include "Platform/cloud/RecordArchive.hpp"

#include "Platform/cloud/RecordArchiveReader.hpp"

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform::cloud {

namespace {

// RecordArchiveReader.cpp holds its own literal copies of this key, the name and the version.
// Change them together, or the fast reader gives up on each newly written archive.
constexpr const char* kFormatKey = "$archive";
constexpr const char* kFormatName = "platform.cloud.record";
constexpr std::uint64_t kFormatVersion = 1;

// plist_t is a plain void pointer, so the holder needs its own deleter. Freeing a root frees the
// whole tree under it; only roots belong in a PlistHolder.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

plist_t newString(const std::string& text) {
    return plist_new_string(text.c_str());
}

// The dictionary takes ownership of the value, so a caller must not free it or attach it a second
// time.
void dictSet(plist_t dict, const char* key, plist_t value) {
    plist_dict_set_item(dict, key, value);
}

// The returned node belongs to the caller until it is attached. The fast reader wants exactly
// these three keys, so a fourth one would send each archive to the full path.
plist_t encodeRecordID(const RecordID& id) {
    plist_t dict = plist_new_dict();
    dictSet(dict, "name", newString(id.recordName));
    dictSet(dict, "zone", newString(id.zoneID.zoneName));
    dictSet(dict, "owner", newString(id.zoneID.ownerName));
    return dict;
}

plist_t encodeValue(const FieldValue& value) {
    using Kind = FieldValue::Kind;
    switch (value.kind()) {
    case Kind::string:
        return newString(*value.string());
    case Kind::int64: {
        std::int64_t number = *value.int64();
        // Negative numbers go as text because the decoder takes a plain integer node as unsigned:
        // 5 is written as the integer 5, while -5 becomes {"int": "-5"}.
        if (number >= 0)
            return plist_new_uint(static_cast<std::uint64_t>(number));
        plist_t dict = plist_new_dict();
        dictSet(dict, "int", newString(std::to_string(number)));
        return dict;
    }
    case Kind::real:
        return plist_new_real(*value.real());
    case Kind::bytes: {
        const auto& bytes = *value.bytes();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Kind::date: {
        plist_t dict = plist_new_dict();
        // A bare real would come back as a number, so the "date" key is what keeps the two kinds
        // apart on reading.
        dictSet(dict, "date", plist_new_real(value.date()->timeIntervalSinceReferenceDate()));
        return dict;
    }
    case Kind::asset: {
        plist_t dict = plist_new_dict();
        dictSet(dict, "asset", newString(value.asset()->fileURL.string()));
        return dict;
    }
    case Kind::reference: {
        plist_t dict = plist_new_dict();
        dictSet(dict, "reference", encodeRecordID(value.reference()->recordID));
        dictSet(dict, "action", plist_new_uint(static_cast<std::uint64_t>(value.reference()->action)));
        return dict;
    }
    case Kind::list: {
        plist_t array = plist_new_array();
        for (const auto& element : *value.list())
            plist_array_append_item(array, encodeValue(element));
        return array;
    }
    }
    return plist_new_string("");
}

// Being noreturn, this may end a branch of decodeValue() that has no value to return, and code
// after a failed check can rely on the check.
[[noreturn]] void bad(const std::string& message) {
    throw RecordArchiveError("record archive: " + message);
}

// The library's binary reader recurses into containers and copies every shared object it meets,
// so hostile bytes (a long chain of nested arrays, a cycle, or a few arrays of references to one
// another) could exhaust the stack or the memory before any check of ours runs. The object graph is
// walked first, without recursion: containers may nest no deeper than a record needs, and the tree
// may expand to no more values than the archive has bytes. Every value but the top costs at least
// one byte of reference, so only shared containers can go past that, and our writer shares none.
constexpr int kMaximumNesting = 8;
// This is 8,388,608. The fast reader has the same limit under the same name; lowering only this
// one would let it accept archives that the full path refuses.
constexpr std::uint64_t kMaximumObjects = 8u << 20;

void checkStructure(const Data& data) {
    platform::foundation::BinaryPropertyListLimits limits;
    // The deepest value archive() writes has six levels: root, fields, list, reference, record
    // identifier, text. A new value form that nests further has to stay within this limit.
    limits.maximumDepth = kMaximumNesting;
    limits.maximumValues = data.size();
    limits.maximumObjects = kMaximumObjects;
    try {
        platform::foundation::checkBinaryPropertyList(data.bytes(), limits);
    } catch (const platform::foundation::PropertyListError& error) {
        // Rethrown as RecordArchiveError, so callers need not know the property-list checker's own
        // exception.
        bad(error.what());
    }
}

// A null node fails like one of the wrong type, so callers pass the result of a dictionary lookup
// directly and a missing key is reported under the name in `what`. Empty text passes; callers that
// need more check it themselves.
std::string readString(plist_t node, const char* what) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        bad(std::string(what) + " is not text");
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string result = text ? text : "";
    // The library hands out an allocated copy, released here before the UTF-8 check can throw.
    free(text);
    // Text that is not UTF-8 would be written back as other text, or not at all.
    if (!platform::foundation::isValidUtf8(result))
        bad(std::string(what) + " is not valid UTF-8");
    return result;
}

double readReal(plist_t node, const char* what) {
    // An integer node is refused too: a date stored as 5 instead of 5.0 is an error, not
    // converted.
    if (!node || plist_get_node_type(node) != PLIST_REAL)
        bad(std::string(what) + " is not a number");
    double number = 0;
    plist_get_real_val(node, &number);
    if (!std::isfinite(number))
        bad(std::string(what) + " is not finite");
    return number;
}

std::uint64_t readUInt(plist_t node, const char* what) {
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        bad(std::string(what) + " is not an integer");
    std::uint64_t number = 0;
    plist_get_uint_val(node, &number);
    return number;
}

// Only the record name has a length rule, 1 to 255 bytes of UTF-8 rather than characters: 128
// two-byte letters are 256 bytes and fail. Zone and owner must be present but may be empty.
RecordID decodeRecordID(plist_t node, const char* what) {
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        bad(std::string(what) + " is not a record identifier");
    RecordID id(readString(plist_dict_get_item(node, "name"), "record name"));
    id.zoneID.zoneName = readString(plist_dict_get_item(node, "zone"), "zone name");
    id.zoneID.ownerName = readString(plist_dict_get_item(node, "owner"), "zone owner");
    if (id.recordName.empty() || id.recordName.size() > 255)
        bad("record name of bad length");
    return id;
}

// The inverse of encodeValue(), choosing by node type. `insideList` is true for list elements and
// stops a list within a list, so the recursion goes one step deep at most.
FieldValue decodeValue(plist_t node, bool insideList) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return FieldValue(readString(node, "value"));
    case PLIST_UINT: {
        std::uint64_t number = readUInt(node, "value");
        // 9223372036854775807 is the largest number accepted; one more would not fit the signed
        // type of the field.
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            bad("integer out of range");
        return FieldValue(static_cast<long long>(number));
    }
    case PLIST_REAL:
        return FieldValue(readReal(node, "value"));
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data data(bytes, static_cast<std::size_t>(length));
        free(bytes);
        return FieldValue(std::move(data));
    }
    case PLIST_ARRAY: {
        if (insideList)
            bad("lists do not nest");
        std::uint32_t count = plist_array_get_size(node);
        // Checked before reserve(), so an oversized count cannot claim memory first.
        if (count > RecordArchive::kMaximumListElements)
            bad("list too long");
        FieldValue::List list;
        list.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            list.push_back(decodeValue(plist_array_get_item(node, i), true));
        return FieldValue(std::move(list));
    }
    case PLIST_DICT: {
        // The first known key found decides the form, in the order int, date, asset, reference,
        // and other keys are ignored. The fast reader demands exact keys, so dictionaries with
        // extras are decided here.
        if (plist_t item = plist_dict_get_item(node, "int")) {
            std::string text = readString(item, "integer");
            std::size_t used = 0;
            long long number = 0;
            try {
                number = std::stoll(text, &used);
            } catch (const std::exception&) {
                bad("bad integer text");
            }
            // stoll stops at the first character it cannot use: for "12x" it returns 12 with
            // `used` at 2, and the length of 3 exposes the rest. Numbers beyond the range throw
            // and end in the catch above.
            if (used != text.size())
                bad("bad integer text");
            return FieldValue(number);
        }
        if (plist_t item = plist_dict_get_item(node, "date"))
            return FieldValue(Date(readReal(item, "date")));
        if (plist_t item = plist_dict_get_item(node, "asset"))
            return FieldValue(Asset(readString(item, "asset path")));
        if (plist_t item = plist_dict_get_item(node, "reference")) {
            std::uint64_t action = readUInt(plist_dict_get_item(node, "action"), "reference action");
            // Checked before the cast, so no number other than 0 or 1 becomes a ReferenceAction. A
            // missing action has already failed in readUInt().
            if (action > 1)
                bad("unknown reference action");
            return FieldValue(
                Reference(decodeRecordID(item, "reference"), static_cast<ReferenceAction>(action)));
        }
        bad("unknown value form");
    }
    default:
        bad("unsupported value type");
    }
}

} // namespace

Data RecordArchive::archive(const Record& record) {
    PlistHolder root(plist_new_dict());
    plist_t dict = static_cast<plist_t>(root.get());
    // The fast reader looks for root keys in the order written here, so another order costs it
    // longer searches. A new key must also join its kRootKeyNames; otherwise it gives up on the
    // archive, and the full path reads it while ignoring that key.
    dictSet(dict, kFormatKey, newString(kFormatName));
    dictSet(dict, "version", plist_new_uint(kFormatVersion));
    dictSet(dict, "recordType", newString(record.recordType()));
    dictSet(dict, "recordID", encodeRecordID(record.recordID()));
    auto system = record.systemFields();
    // Absent system fields get no key at all, and reading leaves them unset in turn.
    if (system.creationDate)
        dictSet(dict, "creationDate", plist_new_real(system.creationDate->timeIntervalSinceReferenceDate()));
    if (system.modificationDate)
        dictSet(dict, "modificationDate",
                plist_new_real(system.modificationDate->timeIntervalSinceReferenceDate()));
    if (system.creatorUserRecordID)
        dictSet(dict, "creatorUserRecordID", encodeRecordID(*system.creatorUserRecordID));
    if (system.lastModifiedUserRecordID)
        dictSet(dict, "lastModifiedUserRecordID", encodeRecordID(*system.lastModifiedUserRecordID));
    if (system.recordChangeTag)
        dictSet(dict, "recordChangeTag", newString(*system.recordChangeTag));
    plist_t changed = plist_new_array();
    for (const auto& key : record.changedKeys())
        plist_array_append_item(changed, newString(key));
    dictSet(dict, "changedKeys", changed);
    // Attached even when the record has no fields, because both readers refuse an archive without
    // this dictionary.
    plist_t fields = plist_new_dict();
    for (const auto& [key, value] : record.fields())
        dictSet(fields, key.c_str(), encodeValue(value));
    dictSet(dict, "fields", fields);

    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    Data data(bytes, length);
    // The buffer comes from the library and goes back through its own release function, after Data
    // has been built from it.
    plist_to_bin_free(bytes);
    return data;
}

RecordPtr RecordArchive::unarchive(const Data& bytes) {
    // Null here only means that the fast reader was not sure. The full path starts again from the
    // bytes and decides between a record, null and an error.
    if (auto record = RecordArchiveReader::read(bytes.bytes()))
        return record;
    return unarchiveInFull(bytes);
}

RecordPtr RecordArchive::unarchiveInFull(const Data& bytes) {
    // This bound of 67,108,864 bytes also keeps the size within the 32-bit length passed to the
    // parser below.
    if (bytes.size() > kMaximumArchiveBytes)
        bad("archive larger than " + std::to_string(kMaximumArchiveBytes) + " bytes");
    // An XML property list stops here with an error; it does not count as a list that merely holds
    // no record.
    if (bytes.size() < 8 || bytes.view().substr(0, 8) != "bplist00")
        bad("not a binary property list");
    checkStructure(bytes);
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                   &parsed);
    if (!parsed)
        bad("not a readable property list");
    // From here on the holder frees the tree on each return or throw. Nodes looked up below are
    // borrowed from it and must not be freed.
    PlistHolder root(parsed);

    if (plist_get_node_type(parsed) != PLIST_DICT)
        return nullptr;
    plist_t format = plist_dict_get_item(parsed, kFormatKey);
    // The type is tested before readString(), which would throw: a marker that is not text means
    // some other property list, and the answer to that is null. Once the marker matches, faults
    // throw.
    if (!format || plist_get_node_type(format) != PLIST_STRING || readString(format, "format") != kFormatName)
        return nullptr;
    if (readUInt(plist_dict_get_item(parsed, "version"), "version") != kFormatVersion)
        bad("unsupported archive version");

    std::string recordType = readString(plist_dict_get_item(parsed, "recordType"), "record type");
    if (recordType.empty() || recordType.size() > 255)
        bad("record type of bad length");
    auto record = Record::make(recordType,
                               decodeRecordID(plist_dict_get_item(parsed, "recordID"), "record identifier"));

    Record::SystemFields system;
    if (plist_t item = plist_dict_get_item(parsed, "creationDate"))
        system.creationDate = Date(readReal(item, "creation date"));
    if (plist_t item = plist_dict_get_item(parsed, "modificationDate"))
        system.modificationDate = Date(readReal(item, "modification date"));
    if (plist_t item = plist_dict_get_item(parsed, "creatorUserRecordID"))
        system.creatorUserRecordID = decodeRecordID(item, "creator");
    if (plist_t item = plist_dict_get_item(parsed, "lastModifiedUserRecordID"))
        system.lastModifiedUserRecordID = decodeRecordID(item, "last modifier");
    if (plist_t item = plist_dict_get_item(parsed, "recordChangeTag"))
        system.recordChangeTag = readString(item, "change tag");
    record->setSystemFields(std::move(system));

    plist_t fields = plist_dict_get_item(parsed, "fields");
    if (!fields || plist_get_node_type(fields) != PLIST_DICT)
        bad("fields missing");
    if (plist_dict_get_size(fields) > kMaximumFields)
        bad("too many fields");
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(fields, &iterator);
    // The iterator is freed by a holder because the checks inside the loop can throw.
    std::unique_ptr<void, void (*)(void*)> iteratorHolder(iterator, [](void* p) { free(p); });
    while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        // A null key marks the end. The key is an allocated copy to free, while the value still
        // belongs to the tree.
        plist_dict_next_item(fields, iterator, &key, &value);
        if (!key)
            break;
        std::string name = key;
        free(key);
        if (!Record::isValidFieldKey(name))
            bad("invalid field key \"" + name + "\"");
        FieldValue decoded = decodeValue(value, false);
        try {
            // Applies the record's own rules to the finished value, which decodeValue() does not
            // know, and turns a refusal into the archive's error type.
            Record::validateValue(decoded);
        } catch (const std::invalid_argument& error) {
            bad(error.what());
        }
        record->storeFetchedValue(name, std::move(decoded));
    }

    // Repeated keys collapse in the set, and a missing list counts as no changes. A changed key
    // need not name a field present in the archive; nothing here compares the two.
    std::set<std::string> changedKeys;
    if (plist_t changed = plist_dict_get_item(parsed, "changedKeys")) {
        if (plist_get_node_type(changed) != PLIST_ARRAY)
            bad("changed keys are not a list");
        std::uint32_t count = plist_array_get_size(changed);
        if (count > kMaximumFields)
            bad("too many changed keys");
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key = readString(plist_array_get_item(changed, i), "changed key");
            if (!Record::isValidFieldKey(key))
                bad("invalid changed key");
            changedKeys.insert(key);
        }
    }
    record->setChangedKeys(std::move(changedKeys));
    return record;
}

} // namespace platform::cloud
