#pragma once

#include "Platform/cloud/Record.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

using platform::cloud::FieldValue;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordPtr;
using platform::cloud::Reference;
using platform::foundation::Data;
using platform::foundation::Date;

// How a stored value converts to a field's type, and back. A stored value converts only when it
// is of the field's kind, with these number rules: an integer field takes a whole number within
// the 64-bit range (a stored 3.0 reads 3, a stored 3.5 does not convert); a real field takes a
// number exactly representable as a double (a stored 3 reads 3.0); a Boolean field takes only the
// numbers 0 and 1. A list field takes a list only when every element converts.
template <class T> struct RecordValueConversion;

template <> struct RecordValueConversion<std::string> {
    static std::optional<std::string> fromStored(const FieldValue& value) {
        if (const auto* text = value.string())
            return *text;
        return std::nullopt;
    }
    static FieldValue toStored(const std::string& value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<std::int64_t> {
    static std::optional<std::int64_t> fromStored(const FieldValue& value) {
        if (const auto* integer = value.int64())
            return *integer;
        if (const auto* real = value.real()) {
            double number = *real;
            // [-2^63, 2^63): the doubles that fit a 64-bit integer.
            if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
                number < 9223372036854775808.0)
                return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    static FieldValue toStored(std::int64_t value) { return FieldValue(static_cast<long long>(value)); }
};

template <> struct RecordValueConversion<double> {
    static std::optional<double> fromStored(const FieldValue& value) {
        if (const auto* real = value.real())
            return *real;
        if (const auto* integer = value.int64()) {
            double number = static_cast<double>(*integer);
            if (number < 9223372036854775808.0 && static_cast<std::int64_t>(number) == *integer)
                return number;
        }
        return std::nullopt;
    }
    static FieldValue toStored(double value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<bool> {
    static std::optional<bool> fromStored(const FieldValue& value) {
        if (const auto* integer = value.int64()) {
            if (*integer == 0 || *integer == 1)
                return *integer == 1;
        } else if (const auto* real = value.real()) {
            if (*real == 0.0 || *real == 1.0)
                return *real == 1.0;
        }
        return std::nullopt;
    }
    static FieldValue toStored(bool value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<Data> {
    static std::optional<Data> fromStored(const FieldValue& value) {
        if (const auto* bytes = value.bytes())
            return *bytes;
        return std::nullopt;
    }
    static FieldValue toStored(const Data& value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<Date> {
    static std::optional<Date> fromStored(const FieldValue& value) {
        if (const auto* date = value.date())
            return *date;
        return std::nullopt;
    }
    static FieldValue toStored(const Date& value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<platform::cloud::Asset> {
    static std::optional<platform::cloud::Asset> fromStored(const FieldValue& value) {
        if (const auto* asset = value.asset())
            return *asset;
        return std::nullopt;
    }
    static FieldValue toStored(const platform::cloud::Asset& value) { return FieldValue(value); }
};

template <> struct RecordValueConversion<Reference> {
    static std::optional<Reference> fromStored(const FieldValue& value) {
        if (const auto* reference = value.reference())
            return *reference;
        return std::nullopt;
    }
    static FieldValue toStored(const Reference& value) { return FieldValue(value); }
};

template <class Element> struct RecordValueConversion<std::vector<Element>> {
    static std::optional<std::vector<Element>> fromStored(const FieldValue& value) {
        const auto* list = value.list();
        if (!list)
            return std::nullopt;
        std::vector<Element> out;
        out.reserve(list->size());
        for (const auto& element : *list) {
            auto converted = RecordValueConversion<Element>::fromStored(element);
            if (!converted)
                return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return out;
    }
    static FieldValue toStored(const std::vector<Element>& value) {
        FieldValue::List list;
        list.reserve(value.size());
        for (const auto& element : value)
            list.push_back(RecordValueConversion<Element>::toStored(element));
        return FieldValue(std::move(list));
    }
};

// A field that always reads as a value: the stored value when it converts, else the default.
template <class Value> struct RecordValue {
    std::string key;
    Value defaultValue;

    Value read(const Record& record) const {
        if (const auto* stored = record.valueForKey(key))
            if (auto converted = RecordValueConversion<Value>::fromStored(*stored))
                return std::move(*converted);
        return defaultValue;
    }
    // Stores the value, also when it equals the default.
    void write(Record& record, const Value& value) const {
        record.setValue(key, RecordValueConversion<Value>::toStored(value));
    }
};

// A field that may be absent: the stored value when it converts, else absent.
template <class Value> struct OptionalRecordValue {
    std::string key;

    std::optional<Value> read(const Record& record) const {
        if (const auto* stored = record.valueForKey(key))
            return RecordValueConversion<Value>::fromStored(*stored);
        return std::nullopt;
    }
    // Stores a present value; an absent one clears the key.
    void write(Record& record, const std::optional<Value>& value) const {
        if (value)
            record.setValue(key, RecordValueConversion<Value>::toStored(*value));
        else
            record.removeValue(key);
    }
};

} // namespace marivolt
