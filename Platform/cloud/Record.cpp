/*
 * Keeps a record's fields in one array sorted by key and guards what callers may put there.
 * Lookups, inserts and removals find their place by binary search, so they all depend on the keys
 * staying unique and ascending. Values set by callers pass a key check and a value check before
 * they are stored and their key is marked changed. Values arriving through the fetched-value
 * functions go straight into the array, with neither checks nor a mark.
 */
#include "Platform/cloud/Record.hpp"

#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace platform::cloud {

namespace {

// The match is exact and case-sensitive: "parent" is reserved, "Parent" is not.
bool isReservedKey(std::string_view key) {
    static constexpr std::string_view reserved[] = {"recordID",
                                                    "recordType",
                                                    "creationDate",
                                                    "modificationDate",
                                                    "creatorUserRecordID",
                                                    "lastModifiedUserRecordID",
                                                    "recordChangeTag",
                                                    "recordName",
                                                    "share",
                                                    "parent"};
    for (auto name : reserved)
        if (name == key)
            return true;
    return false;
}

} // namespace

FieldMap::const_iterator FieldMap::find(std::string_view key) const noexcept {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const value_type& entry, std::string_view k) { return entry.first < k; });
    // The search yields the first entry not less than the key, which may be a later key or the
    // end, so equality must still be tested. With "a" and "c" held, looking for "b" lands on "c"
    // and returns end().
    return at != entries_.end() && at->first == key ? const_iterator(at) : end();
}

std::vector<FieldMap::value_type>::iterator FieldMap::lowerBound(std::string_view key) noexcept {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, std::string_view k) { return entry.first < k; });
}

const FieldValue& FieldMap::at(std::string_view key) const {
    auto found = find(key);
    if (found == end())
        throw std::out_of_range("the record holds no field \"" + std::string(key) + "\"");
    return found->second;
}

void FieldMap::assign(std::string key, FieldValue value) {
    // The comparison is strict, so a key equal to the last one falls through to the search and
    // replaces its value instead of adding a duplicate.
    if (entries_.empty() || entries_.back().first < key) {
        entries_.emplace_back(std::move(key), std::move(value));
        return;
    }
    auto at = lowerBound(key);
    if (at != entries_.end() && at->first == key)
        at->second = std::move(value);
    else
        entries_.emplace(at, std::move(key), std::move(value));
}

bool FieldMap::erase(std::string_view key) {
    auto at = lowerBound(key);
    if (at == entries_.end() || at->first != key)
        return false;
    entries_.erase(at);
    return true;
}

Record::Record(std::string recordType)
    : recordType_(std::move(recordType)), recordID_(foundation::UUID().uuidString()) {}

Record::Record(std::string recordType, RecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

const FieldValue* Record::valueForKey(std::string_view key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
}

bool Record::isValidFieldKey(std::string_view key) {
    // Keys are checked for every field of every record read, so the characters are looked up in
    // a table (1: a letter, 2: a digit or '_') rather than compared range by range.
    static constexpr auto kinds = [] {
        std::array<std::uint8_t, 256> table{};
        for (int c = 'a'; c <= 'z'; ++c)
            table[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c - 'a' + 'A')] = 1;
        for (int c = '0'; c <= '9'; ++c)
            table[static_cast<std::size_t>(c)] = 2;
        table['_'] = 2;
        return table;
    }();
    // The cast keeps bytes above 127 from becoming negative indexes; their table entry is 0, so
    // non-ASCII text is refused. The first character must be of kind 1: "a_1" passes, "_a" and
    // "1a" do not.
    if (key.empty() || key.size() > 255 || kinds[static_cast<unsigned char>(key.front())] != 1)
        return false;
    unsigned all = 1;
    for (char c : key)
        all &= kinds[static_cast<unsigned char>(c)] != 0;
    return all && !isReservedKey(key);
}

void Record::validateValue(const FieldValue& value) {
    const auto* list = value.list();
    if (!list)
        return;
    std::optional<FieldValue::Kind> kind;
    for (const auto& element : *list) {
        if (element.kind() == FieldValue::Kind::list)
            throw std::invalid_argument("a list field cannot hold lists");
        // Numbers of different kinds count as one kind and may share a list, but a number beside a
        // text is refused. Comparing each element with the one before is enough, and an empty list
        // passes.
        auto elementKind = element.isNumber() ? FieldValue::Kind::real : element.kind();
        if (kind && *kind != elementKind)
            throw std::invalid_argument("a list field must hold values of one kind");
        kind = elementKind;
    }
}

void Record::setValue(const std::string& key, FieldValue value) {
    if (!isValidFieldKey(key))
        throw std::invalid_argument("invalid field key \"" + key + "\"");
    // Both checks run before anything is stored, so a throw leaves the fields and the changed keys
    // as they were.
    validateValue(value);
    fields_.assign(key, std::move(value));
    changedKeys_.insert(key);
}

void Record::removeValue(const std::string& key) {
    if (!isValidFieldKey(key))
        throw std::invalid_argument("invalid field key \"" + key + "\"");
    fields_.erase(key);
    // The key is marked even when the record held no value for it, so the removal is still
    // recorded.
    changedKeys_.insert(key);
}

void Record::storeFetchedValue(const std::string& key, FieldValue value) {
    fields_.assign(key, std::move(value));
}

void Record::storeFetchedValue(std::string&& key, FieldValue value) {
    fields_.assign(std::move(key), std::move(value));
}

std::vector<std::string> Record::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(fields_.size());
    for (const auto& [key, value] : fields_)
        keys.push_back(key);
    return keys;
}

} // namespace platform::cloud
