#pragma once

// A value held by a defaults suite, shared rather than copied.
//
// A suite never changes a stored value in place: a write or another process's change puts a new
// value in its place. So a reader can hold the value the suite holds, and the records of a large
// configuration are not copied on every read. As long as a key keeps its value (equal contents
// after a re-read of the file included), the suite hands out the same object, so a reader may
// remember what it derived from a value by the value's identity (`sameObject`).
//
// It reads like an optional property list: false when absent, `*` and `->` for the value.

#include "Platform/foundation/PropertyList.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

class UserDefaultsValue {
public:
    UserDefaultsValue() = default;
    UserDefaultsValue(std::nullopt_t) {}
    UserDefaultsValue(PropertyList value) : value_(std::make_shared<const PropertyList>(std::move(value))) {}
    UserDefaultsValue(std::optional<PropertyList> value) {
        if (value)
            value_ = std::make_shared<const PropertyList>(std::move(*value));
    }
    explicit UserDefaultsValue(std::shared_ptr<const PropertyList> value) : value_(std::move(value)) {}

    explicit operator bool() const { return value_ != nullptr; }
    bool has_value() const { return value_ != nullptr; }
    const PropertyList& operator*() const { return *value_; }
    const PropertyList* operator->() const { return value_.get(); }
    const PropertyList* get() const { return value_.get(); }
    const std::shared_ptr<const PropertyList>& pointer() const { return value_; }

    // A copy, for callers that keep or change the value.
    std::optional<PropertyList> copy() const {
        return value_ ? std::optional<PropertyList>(*value_) : std::nullopt;
    }
    operator std::optional<PropertyList>() const { return copy(); }

    // The same stored object, not merely equal contents.
    bool sameObject(const UserDefaultsValue& other) const { return value_ == other.value_; }

    // Equal contents (both absent counts as equal).
    bool operator==(const UserDefaultsValue& other) const {
        if (value_ == other.value_)
            return true;
        return value_ && other.value_ && *value_ == *other.value_;
    }

private:
    std::shared_ptr<const PropertyList> value_;
};

// The contents of a suite: each key's shared value.
using UserDefaultsValues = std::map<std::string, UserDefaultsValue, std::less<>>;

} // namespace platform::foundation
