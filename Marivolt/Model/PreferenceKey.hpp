#pragma once

// Typed keys over a defaults suite: a name, a value type and a default, read and written in one
// stored form that every process of the application group shares, with change publishers.
//
// How a value type is stored is PreferenceCoding<T>: `encode` gives the property-list value to
// store (nullopt removes the key), `decode` gives the value back, or nullopt when the stored value
// cannot be read as T, in which case the key reads as its default. Types outside this file join by
// specialising PreferenceCoding (JsonTextPreferenceCoding.hpp keeps records as JSON text).

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

template <class T> struct PreferenceCoding;

template <class T> inline constexpr bool isOptional = false;
template <class T> inline constexpr bool isOptional<std::optional<T>> = true;

template <> struct PreferenceCoding<bool> {
    static std::optional<platform::foundation::PropertyList> encode(bool value) { return value; }
    static std::optional<bool> decode(const platform::foundation::PropertyList& stored) {
        if (auto b = stored.boolean())
            return b;
        if (auto i = stored.integer(); i && (*i == 0 || *i == 1))
            return *i == 1;
        return std::nullopt;
    }
};

template <> struct PreferenceCoding<double> {
    static std::optional<platform::foundation::PropertyList> encode(double value) { return value; }
    static std::optional<double> decode(const platform::foundation::PropertyList& stored) {
        if (auto r = stored.real())
            return r;
        if (auto i = stored.integer())
            return static_cast<double>(*i);
        return std::nullopt;
    }
};

template <> struct PreferenceCoding<std::int64_t> {
    static std::optional<platform::foundation::PropertyList> encode(std::int64_t value) { return value; }
    static std::optional<std::int64_t> decode(const platform::foundation::PropertyList& stored) {
        if (auto i = stored.integer())
            return i;
        if (auto r = stored.real(); r && std::isfinite(*r) && std::trunc(*r) == *r && std::fabs(*r) < 9.2e18)
            return static_cast<std::int64_t>(*r);
        return std::nullopt;
    }
};

template <> struct PreferenceCoding<std::string> {
    static std::optional<platform::foundation::PropertyList> encode(const std::string& value) {
        return value;
    }
    static std::optional<std::string> decode(const platform::foundation::PropertyList& stored) {
        if (auto s = stored.string())
            return *s;
        return std::nullopt;
    }
};

template <> struct PreferenceCoding<platform::foundation::Data> {
    static std::optional<platform::foundation::PropertyList> encode(const platform::foundation::Data& value) {
        return value;
    }
    static std::optional<platform::foundation::Data>
    decode(const platform::foundation::PropertyList& stored) {
        if (auto d = stored.data())
            return *d;
        return std::nullopt;
    }
};

// An array whose every element reads as T.
template <class T> struct PreferenceCoding<std::vector<T>> {
    static std::optional<platform::foundation::PropertyList> encode(const std::vector<T>& value) {
        platform::foundation::PropertyList::Array array;
        array.reserve(value.size());
        for (const auto& element : value) {
            auto encoded = PreferenceCoding<T>::encode(element);
            if (!encoded)
                return std::nullopt;
            array.push_back(std::move(*encoded));
        }
        std::optional<platform::foundation::PropertyList> result(std::in_place, std::move(array));
        return result;
    }
    static std::optional<std::vector<T>> decode(const platform::foundation::PropertyList& stored) {
        const auto* array = stored.array();
        if (!array)
            return std::nullopt;
        std::vector<T> result;
        result.reserve(array->size());
        for (const auto& element : *array) {
            auto decoded = PreferenceCoding<T>::decode(element);
            if (!decoded)
                return std::nullopt;
            result.push_back(std::move(*decoded));
        }
        return result;
    }
};

// A dictionary whose every value reads as T.
template <class T> struct PreferenceCoding<std::map<std::string, T>> {
    static std::optional<platform::foundation::PropertyList> encode(const std::map<std::string, T>& value) {
        platform::foundation::PropertyList::Dictionary dictionary;
        for (const auto& [key, element] : value) {
            auto encoded = PreferenceCoding<T>::encode(element);
            if (!encoded)
                return std::nullopt;
            dictionary.emplace(key, std::move(*encoded));
        }
        std::optional<platform::foundation::PropertyList> result(std::in_place, std::move(dictionary));
        return result;
    }
    static std::optional<std::map<std::string, T>> decode(const platform::foundation::PropertyList& stored) {
        const auto* dictionary = stored.dictionary();
        if (!dictionary)
            return std::nullopt;
        std::map<std::string, T> result;
        for (const auto& [key, element] : *dictionary) {
            auto decoded = PreferenceCoding<T>::decode(element);
            if (!decoded)
                return std::nullopt;
            result.emplace(key, std::move(*decoded));
        }
        return result;
    }
};

// A set kept as an array of its elements' stored forms (in the set's order); the whole set reads
// only when every element does.
template <class T, class Compare> struct PreferenceCoding<std::set<T, Compare>> {
    static std::optional<platform::foundation::PropertyList> encode(const std::set<T, Compare>& value) {
        platform::foundation::PropertyList::Array array;
        array.reserve(value.size());
        for (const auto& element : value) {
            auto encoded = PreferenceCoding<T>::encode(element);
            if (!encoded)
                return std::nullopt;
            array.push_back(std::move(*encoded));
        }
        std::optional<platform::foundation::PropertyList> result(std::in_place, std::move(array));
        return result;
    }
    static std::optional<std::set<T, Compare>> decode(const platform::foundation::PropertyList& stored) {
        const auto* array = stored.array();
        if (!array)
            return std::nullopt;
        std::set<T, Compare> result;
        for (const auto& element : *array) {
            auto decoded = PreferenceCoding<T>::decode(element);
            if (!decoded)
                return std::nullopt;
            result.insert(std::move(*decoded));
        }
        return result;
    }
};

// A value kept as its raw value text (a type with rawValue() and static fromRawValue()); an
// unknown text does not read.
template <class T> struct RawValueTextPreferenceCoding {
    static std::optional<platform::foundation::PropertyList> encode(const T& value) {
        return platform::foundation::PropertyList(std::string(value.rawValue()));
    }
    static std::optional<T> decode(const platform::foundation::PropertyList& stored) {
        const auto* text = stored.string();
        if (!text)
            return std::nullopt;
        return T::fromRawValue(*text);
    }
};

// An optional value: nothing stored reads as nullopt, and writing nullopt removes the key.
template <class T> struct PreferenceCoding<std::optional<T>> {
    static std::optional<platform::foundation::PropertyList> encode(const std::optional<T>& value) {
        if (!value)
            return std::nullopt;
        return PreferenceCoding<T>::encode(*value);
    }
    static std::optional<std::optional<T>> decode(const platform::foundation::PropertyList& stored) {
        auto decoded = PreferenceCoding<T>::decode(stored);
        if (!decoded)
            return std::nullopt;
        return std::optional<T>(std::move(*decoded));
    }
};

// An enumeration kept as its raw value text; an unknown text does not read.
template <class T, std::string_view (*ToString)(T), std::optional<T> (*FromString)(std::string_view)>
struct RawValuePreferenceCoding {
    static std::optional<platform::foundation::PropertyList> encode(T value) {
        return platform::foundation::PropertyList(std::string(ToString(value)));
    }
    static std::optional<T> decode(const platform::foundation::PropertyList& stored) {
        const auto* text = stored.string();
        if (!text)
            return std::nullopt;
        return FromString(*text);
    }
};

// One typed key of a suite. Creating it registers its default (when it has a stored form) in the
// suite's registration domain, so plain reads of the suite see the default too. Copies share the
// suite.
template <class T, class Coding = PreferenceCoding<T>> class PreferenceKey {
public:
    using Value = T;

    PreferenceKey(std::string name, T defaultValue, platform::foundation::UserDefaults suite)
        : name_(std::move(name)), default_(std::move(defaultValue)), suite_(std::move(suite)) {
        if (auto encoded = Coding::encode(default_))
            suite_.registerDefaults({{name_, std::move(*encoded)}});
    }

    const std::string& name() const { return name_; }
    const T& defaultValue() const { return default_; }
    const platform::foundation::UserDefaults& suite() const { return suite_; }

    // The stored value, or the default when nothing readable is stored.
    T get() const { return decodeOrDefault(suite_.object(name_)); }

    // Stores the value; nullopt for an optional key removes the entry. A value without a stored
    // form (a non-finite number inside a JSON text, say) is refused with PropertyListError and
    // the stored value stays. Throws what the suite throws when its file cannot be written.
    void set(const T& value) const {
        auto suite = suite_;
        if constexpr (isOptional<T>) {
            if (!value) {
                suite.removeObject(name_);
                return;
            }
        }
        auto encoded = Coding::encode(value);
        if (!encoded)
            throw platform::foundation::PropertyListError("The value of \"" + name_ +
                                                          "\" has no stored form.");
        suite.set(std::move(*encoded), name_);
    }

    // Removes the stored value; the key reads as its default again.
    void reset() const {
        auto suite = suite_;
        suite.removeObject(name_);
    }

    // The key's value after each change made by any process (on the thread that notices the
    // change); with `initial`, its current value first.
    platform::reactive::AnyPublisher<T> publisher(bool initial = false) const {
        auto self = *this;
        return suite_.publisher(name_, initial)
            .map([self](const std::optional<platform::foundation::PropertyList>& stored) {
                return self.decodeOrDefault(stored);
            });
    }

    T decodeOrDefault(const std::optional<platform::foundation::PropertyList>& stored) const {
        if (stored) {
            if (auto decoded = Coding::decode(*stored))
                return std::move(*decoded);
        }
        return default_;
    }

private:
    std::string name_;
    T default_;
    platform::foundation::UserDefaults suite_;
};

// Declares, inside a class that holds its suite in `suite_` and gives `<name>Default()`, the
// member function `name()`: the key named after itself, made on first use (thread-safe), which
// registers its default then.
#define MARIVOLT_PREFERENCE_KEY_MEMBER(Type, name)                                                           \
public:                                                                                                      \
    const ::marivolt::PreferenceKey<Type>& name() const {                                                    \
        std::call_once(name##Once_, [this] {                                                                 \
            name##_ = std::make_unique<::marivolt::PreferenceKey<Type>>(#name, name##Default(), suite_);     \
        });                                                                                                  \
        return *name##_;                                                                                     \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    mutable std::once_flag name##Once_;                                                                      \
    mutable std::unique_ptr<::marivolt::PreferenceKey<Type>> name##_;

// One emission for each change of one of the keys, made by any process (the key's name), on the
// thread that notices the change; with `initial`, one emission (an empty name) at subscription.
platform::reactive::AnyPublisher<std::string>
preferenceChanges(const platform::foundation::UserDefaults& suite, std::vector<std::string> keys,
                  bool initial);

} // namespace marivolt
