/*
 * Converts between the dynamically typed AnyValue and JSON, walking arrays and dictionaries
 * recursively in both directions. Values without a counterpart throw std::invalid_argument, and
 * one such element at any depth abandons the whole conversion. Large unsigned numbers come back as
 * floating point, so a round trip does not keep every number exactly.
 */
#include "PelwarnFoundation/Coders/AnyValue.hpp"

#include "Platform/foundation/Json.hpp"

#include <stdexcept>

namespace pelwarn {

using platform::foundation::Json;

Json anyToJson(const AnyValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative of the variant, so each
            // one need only compile for its own type. Types not named here reach the last branch
            // and must be ones that Json can be built from.
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return Json(nullptr);
            } else if constexpr (std::is_same_v<T, platform::foundation::Data>) {
                throw std::invalid_argument("bytes have no JSON form");
            } else if constexpr (std::is_same_v<T, platform::foundation::Date>) {
                throw std::invalid_argument("a date has no JSON form");
            } else if constexpr (std::is_same_v<T, AnyArray>) {
                Json out = Json::array();
                for (const auto& element : v) {
                    out.push_back(anyToJson(element));
                }
                return out;
            } else if constexpr (std::is_same_v<T, AnyDictionary>) {
                Json out = Json::object();
                for (const auto& [key, element] : v) {
                    out[key] = anyToJson(element);
                }
                return out;
            } else {
                return Json(v);
            }
        },
        value.storage());
}

AnyValue jsonToAny(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return nullptr;
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // Unsigned numbers that fit become signed integers, so 12 has the same type however the
        // JSON holds it. 9223372036854775807 still fits; 9223372036854775808 becomes a double,
        // which above 2^53 may round.
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(value);
        }
        return static_cast<double>(value);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    case Json::value_t::array: {
        AnyArray out;
        for (const auto& element : json) {
            out.push_back(jsonToAny(element));
        }
        return out;
    }
    case Json::value_t::object: {
        AnyDictionary out;
        for (const auto& [key, element] : json.items()) {
            out[key] = jsonToAny(element);
        }
        return out;
    }
    case Json::value_t::binary:
        // Binary values leave the switch and reach the throw below, as bytes do in the other
        // direction.
        break;
    }
    throw std::invalid_argument("unsupported JSON value");
}

} // namespace pelwarn
