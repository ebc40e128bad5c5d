#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pelwarn {

class AnyValue;
using AnyDictionary = std::map<std::string, AnyValue>;
using AnyArray = std::vector<AnyValue>;

// A loosely typed value, as string-keyed maps of any kind hold them: null, a boolean, an integer,
// a real, a string, bytes, a date, a list or a map. Integers and reals stay apart.
class AnyValue {
public:
    using Null = std::nullptr_t;
    using Storage = std::variant<Null, bool, std::int64_t, double, std::string, platform::foundation::Data,
                                 platform::foundation::Date, AnyArray, AnyDictionary>;

    AnyValue() : value_(nullptr) {}
    AnyValue(std::nullptr_t) : value_(nullptr) {}
    AnyValue(bool value) : value_(value) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) AnyValue(T value)
        : value_(static_cast<std::int64_t>(value)) {}
    AnyValue(double value) : value_(value) {}
    AnyValue(std::string value) : value_(std::move(value)) {}
    AnyValue(const char* value) : value_(std::string(value)) {}
    AnyValue(platform::foundation::Data value) : value_(std::move(value)) {}
    AnyValue(platform::foundation::Date value) : value_(value) {}
    AnyValue(AnyArray value) : value_(std::move(value)) {}
    AnyValue(AnyDictionary value) : value_(std::move(value)) {}

    const Storage& storage() const { return value_; }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }
    template <class T> const T* get() const { return std::get_if<T>(&value_); }

    bool operator==(const AnyValue&) const = default;

private:
    Storage value_;
};

// The JSON form of a value that plain JSON can hold; bytes and dates throw std::invalid_argument.
platform::foundation::Json anyToJson(const AnyValue& value);
// A parsed JSON value as the parser produces it: integers as integers, reals as reals.
AnyValue jsonToAny(const platform::foundation::Json& json);

} // namespace pelwarn
