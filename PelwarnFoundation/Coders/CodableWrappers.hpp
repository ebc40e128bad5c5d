#pragma once

#include "PelwarnFoundation/Coders/JSONCoders.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace pelwarn {

// Coding of published properties: a published property is coded as its bare current value, with
// no wrapping object or key, so an observable object codes exactly as if its properties were
// plain values.
//
//     json["title"] = PublishedCoding<std::string>::encode(title);
//     Published<std::string> title{PublishedCoding<std::string>::initialValue(json.at("title"))};
template <class T> struct PublishedCoding {
    static platform::foundation::Json encode(const platform::reactive::Published<T>& property) {
        return platform::foundation::JsonCoder<T>::encode(Wrapper(property).value.get());
    }
    static platform::foundation::Json encode(const platform::reactive::Published<T>& property,
                                             const JSONEncoder& encoder) {
        return encoder.encodeTree(Wrapper(property).value.get());
    }

    // The value a decoded property starts with; the value's decoding errors pass through.
    static T initialValue(const platform::foundation::Json& json) {
        return platform::foundation::JsonCoder<T>::decode(json);
    }
    static std::unique_ptr<platform::reactive::Published<T>> decode(const platform::foundation::Json& json) {
        return std::make_unique<platform::reactive::Published<T>>(initialValue(json));
    }

private:
    // A copy of the property, made only to read its current value.
    struct Wrapper {
        explicit Wrapper(const platform::reactive::Published<T>& property) : value(property.get()) {}
        platform::reactive::Published<T> value;
    };
};

// A property that takes part in no coding: encoding writes nothing, decoding ignores the data
// (the key may be missing or hold anything) and gives an absent value.
template <class T> struct CodableIgnored {
    std::optional<T> wrappedValue;

    CodableIgnored() = default;
    CodableIgnored(std::optional<T> value) : wrappedValue(std::move(value)) {}

    // Decoding from a value: the data is not looked at.
    static CodableIgnored decode(const platform::foundation::Json&) { return CodableIgnored(); }
    // Decoding as a member of an object: the key is not looked up.
    static CodableIgnored decodeFrom(const platform::foundation::Json&, std::string_view) {
        return CodableIgnored();
    }
    // Encoding as a member of an object: nothing is written.
    void encodeInto(platform::foundation::Json&, std::string_view) const {}

    bool operator==(const CodableIgnored&) const = default;
};

} // namespace pelwarn
