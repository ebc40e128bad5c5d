#pragma once

#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/foundation/Json.hpp"

#include <concepts>
#include <optional>
#include <string>

namespace pelwarn {

// A JSON encoder with the four settings of the platform's JSON encoder. Values are encoded
// through their `Json toJSON(const JSONEncoder&) const` when they have one (such a value asks the
// encoder for its dates, bytes and reals, so the strategies apply to them), else through the
// foundation JSON coding (JsonCoder), whose dates are seconds since 2001 and bytes base64. The key
// strategy applies to every object key of the result.
class JSONEncoder {
public:
    enum class DateEncodingStrategy { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601 };
    enum class DataEncodingStrategy { base64, deferredToData };
    enum class KeyEncodingStrategy { useDefaultKeys, convertToSnakeCase };
    // Throw for a non-finite real, or write the given strings in its place.
    struct NonConformingFloatEncodingStrategy {
        bool convertToString = false;
        std::string positiveInfinity, negativeInfinity, nan;
        bool operator==(const NonConformingFloatEncodingStrategy&) const = default;
    };

    DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::deferredToDate;
    DataEncodingStrategy dataEncodingStrategy = DataEncodingStrategy::base64;
    NonConformingFloatEncodingStrategy nonConformingFloatEncodingStrategy;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;

    platform::foundation::Json encodeDate(platform::foundation::Date date) const;
    platform::foundation::Json encodeData(const platform::foundation::Data& data) const;
    platform::foundation::Json encodeReal(double value) const;
    platform::foundation::Json encodeAny(const AnyValue& value) const;

    template <class T> platform::foundation::Json encodeTree(const T& value) const {
        return convertKeys(encodeValue(value));
    }
    // Compact JSON text with the foundation writer's defaults (keys in the order written).
    template <class T> platform::foundation::Data encode(const T& value) const {
        return platform::foundation::writeJsonData(encodeTree(value));
    }

    // "imageURL" -> "image_url", "userID2" -> "user_id2".
    static std::string snakeCase(const std::string& key);

private:
    template <class T> platform::foundation::Json encodeValue(const T& value) const {
        if constexpr (requires {
                          { value.toJSON(*this) } -> std::convertible_to<platform::foundation::Json>;
                      }) {
            return value.toJSON(*this);
        } else if constexpr (std::is_same_v<T, AnyValue>) {
            return encodeAny(value);
        } else if constexpr (std::is_same_v<T, AnyDictionary>) {
            return encodeAny(AnyValue(value));
        } else {
            return platform::foundation::JsonCoder<T>::encode(value);
        }
    }
    platform::foundation::Json convertKeys(platform::foundation::Json json) const;
};

// The matching decoder. Values are decoded through `static T fromJSON(const Json&, const
// JSONDecoder&)` when they have one, else through the foundation JSON coding.
class JSONDecoder {
public:
    enum class DateDecodingStrategy { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601 };
    enum class DataDecodingStrategy { base64, deferredToData };
    enum class KeyDecodingStrategy { useDefaultKeys, convertFromSnakeCase };
    struct NonConformingFloatDecodingStrategy {
        bool convertFromString = false;
        std::string positiveInfinity, negativeInfinity, nan;
        bool operator==(const NonConformingFloatDecodingStrategy&) const = default;
    };

    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::deferredToDate;
    DataDecodingStrategy dataDecodingStrategy = DataDecodingStrategy::base64;
    NonConformingFloatDecodingStrategy nonConformingFloatDecodingStrategy;
    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;

    platform::foundation::Date decodeDate(const platform::foundation::Json& json) const;
    platform::foundation::Data decodeData(const platform::foundation::Json& json) const;
    double decodeReal(const platform::foundation::Json& json) const;

    template <class T> T decodeTree(const platform::foundation::Json& json) const {
        platform::foundation::Json converted = convertKeys(json);
        if constexpr (requires {
                          { T::fromJSON(converted, *this) } -> std::same_as<T>;
                      }) {
            return T::fromJSON(converted, *this);
        } else {
            return platform::foundation::JsonCoder<T>::decode(converted);
        }
    }
    template <class T> T decode(const platform::foundation::Data& data) const {
        return decodeTree<T>(platform::foundation::parseJson(data));
    }

    // "image_url" -> "imageUrl"; leading and trailing underscores stay.
    static std::string camelCase(const std::string& key);

private:
    platform::foundation::Json convertKeys(const platform::foundation::Json& json) const;
};

} // namespace pelwarn
