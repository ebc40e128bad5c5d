#pragma once

#include "Platform/cloud/RecordID.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace platform::cloud {

using foundation::Data;
using foundation::Date;

// What a deleted target does to the record that points at it.
enum class ReferenceAction { none = 0, deleteSelf = 1 };

// A link from one record to another by record identifier.
struct Reference {
    RecordID recordID;
    ReferenceAction action = ReferenceAction::none;

    Reference() = default;
    explicit Reference(RecordID id, ReferenceAction act = ReferenceAction::none)
        : recordID(std::move(id)), action(act) {}

    bool operator==(const Reference&) const = default;
};

// A file attached to a record. Before a save it names the caller's file; records handed back by
// a database name the engine's own copy.
struct Asset {
    std::filesystem::path fileURL;

    Asset() = default;
    explicit Asset(std::filesystem::path file) : fileURL(std::move(file)) {}
    explicit Asset(const foundation::URL& url) : fileURL(url.path()) {}

    // The file as a file URL.
    foundation::URL url() const { return foundation::URL::fileURL(fileURL); }

    bool operator==(const Asset&) const = default;
};

// One value stored under a field key: text, a 64-bit integer, a real, bytes, a date, an asset, a
// reference, or a list of such values (lists do not nest). Booleans are stored as the integers 0
// and 1, the way the service keeps them.
class FieldValue {
public:
    enum class Kind {
        string = 1,
        int64 = 2,
        real = 3,
        bytes = 4,
        date = 5,
        asset = 6,
        reference = 7,
        list = 8
    };
    using List = std::vector<FieldValue>;

    FieldValue() : storage_(std::int64_t{0}) {}
    FieldValue(std::string text) : storage_(std::move(text)) {}
    FieldValue(const char* text) : storage_(std::string(text)) {}
    FieldValue(std::string_view text) : storage_(std::string(text)) {}
    FieldValue(bool flag) : storage_(std::int64_t{flag ? 1 : 0}) {}
    FieldValue(int number) : storage_(std::int64_t{number}) {}
    FieldValue(long number) : storage_(std::int64_t{number}) {}
    FieldValue(long long number) : storage_(static_cast<std::int64_t>(number)) {}
    FieldValue(double number) : storage_(number) {}
    FieldValue(Data bytes) : storage_(std::move(bytes)) {}
    FieldValue(Date date) : storage_(date) {}
    FieldValue(Asset asset) : storage_(std::move(asset)) {}
    FieldValue(Reference reference) : storage_(std::move(reference)) {}
    // A record identifier stands for a reference without action (predicate arguments use this).
    FieldValue(RecordID id) : storage_(Reference(std::move(id))) {}
    FieldValue(List list) : storage_(std::move(list)) {}
    FieldValue(const std::vector<std::string>& texts);
    FieldValue(const std::vector<std::int64_t>& numbers);
    FieldValue(const std::vector<Reference>& references);

    Kind kind() const { return static_cast<Kind>(storage_.index() + 1); }
    bool isNumber() const { return kind() == Kind::int64 || kind() == Kind::real; }

    template <class T> const T* get() const { return std::get_if<T>(&storage_); }
    const std::string* string() const { return get<std::string>(); }
    const std::int64_t* int64() const { return get<std::int64_t>(); }
    const double* real() const { return get<double>(); }
    const Data* bytes() const { return get<Data>(); }
    const Date* date() const { return get<Date>(); }
    const Asset* asset() const { return get<Asset>(); }
    const Reference* reference() const { return get<Reference>(); }
    const List* list() const { return get<List>(); }

    // "string", "int64", ...: for messages.
    static const char* kindName(Kind kind);
    // A readable rendering for messages and predicate descriptions.
    std::string description() const;

    bool operator==(const FieldValue&) const = default;

private:
    std::variant<std::string, std::int64_t, double, Data, Date, Asset, Reference, List> storage_;
};

} // namespace platform::cloud
