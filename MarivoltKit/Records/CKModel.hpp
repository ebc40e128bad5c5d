#pragma once

#include "MarivoltKit/Records/RecordValue.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// One declared field of a record wrapper: its property name, its key and whether it may be absent.
struct RecordFieldInfo {
    std::string label;
    std::string key;
    bool optional = false;

    bool operator==(const RecordFieldInfo&) const = default;
};

// The base of every record wrapper. A wrapper keeps no field values: each read converts what
// the wrapped record holds now, each write stores at once, so wrappers over one record always
// agree. Wrappers are equal when they wrap the same record object (the platform record's own
// equality is identity) and hash by it; field values take no part.
class CKModel {
public:
    // Wraps a record; a null record is a programming error (std::invalid_argument).
    explicit CKModel(RecordPtr record);
    virtual ~CKModel() = default;
    CKModel(const CKModel&) = default;
    CKModel& operator=(const CKModel&) = default;

    const RecordPtr& record() const { return record_; }
    // Replaces the wrapped record; every later read reads the new one.
    void setRecord(RecordPtr record);
    // Read, change and write back the wrapped record.
    void modifyRecord(const std::function<void(Record&)>& change) { change(*record_); }

    const RecordID& recordID() const { return record_->recordID(); }
    std::optional<Date> modificationDate() const { return record_->modificationDate(); }
    std::optional<Date> creationDate() const { return record_->creationDate(); }

    // The declared property names of the wrapper's own fields, in declaration order.
    virtual std::vector<std::string> fieldLabels() const { return {}; }

    // Typed reads and writes of any key, with the rules of RecordValue and OptionalRecordValue.
    template <class T> T value(const std::string& key, const T& defaultValue) const {
        return RecordValue<T>{key, defaultValue}.read(*record_);
    }
    template <class T> std::optional<T> value(const std::string& key) const {
        return OptionalRecordValue<T>{key}.read(*record_);
    }
    template <class T> void setValue(const std::optional<T>& value, const std::string& key) {
        OptionalRecordValue<T>{key}.write(*record_, value);
    }

    bool operator==(const CKModel& other) const { return record_.get() == other.record_.get(); }
    std::size_t hashValue() const { return std::hash<const Record*>()(record_.get()); }

    // A new record of the wrapper type's record type, named by a fresh upper-case UUID (or the
    // given name) in the default zone.
    template <class T> static T make() { return T(Record::make(T::recordType)); }
    template <class T> static T make(const std::string& recordName) {
        return T(Record::make(T::recordType, RecordID(recordName)));
    }

protected:
    template <class T> T read(const RecordValue<T>& field) const { return field.read(*record_); }
    template <class T> std::optional<T> read(const OptionalRecordValue<T>& field) const {
        return field.read(*record_);
    }
    template <class T> void write(const RecordValue<T>& field, const T& value) {
        field.write(*record_, value);
    }
    template <class T> void write(const OptionalRecordValue<T>& field, const std::optional<T>& value) {
        field.write(*record_, value);
    }
    static std::vector<std::string> labelsOf(const std::vector<RecordFieldInfo>& fields);

private:
    RecordPtr record_;
};

// A wrapper type with a record type of its own and its declared fields.
template <class T>
concept CKTyped = std::derived_from<T, CKModel> && requires {
    { T::recordType } -> std::convertible_to<std::string_view>;
    { T::fields() } -> std::convertible_to<const std::vector<RecordFieldInfo>&>;
};

} // namespace marivolt

template <> struct std::hash<marivolt::CKModel> {
    std::size_t operator()(const marivolt::CKModel& model) const noexcept { return model.hashValue(); }
};

// Declares a field with a default: a static descriptor, a getter and a setter.
#define MARIVOLT_RECORD_VALUE(Type, name, setter, fieldKey, defaultValue)                                    \
    static inline const ::marivolt::RecordValue<Type> name##Field{fieldKey, defaultValue};                   \
    Type name() const {                                                                                      \
        return read(name##Field);                                                                            \
    }                                                                                                        \
    void setter(const Type& newValue) {                                                                      \
        write(name##Field, newValue);                                                                        \
    }

// Declares a field that may be absent.
#define MARIVOLT_RECORD_OPTIONAL(Type, name, setter, fieldKey)                                               \
    static inline const ::marivolt::OptionalRecordValue<Type> name##Field{fieldKey};                         \
    std::optional<Type> name() const {                                                                       \
        return read(name##Field);                                                                            \
    }                                                                                                        \
    void setter(const std::optional<Type>& newValue) {                                                       \
        write(name##Field, newValue);                                                                        \
    }
