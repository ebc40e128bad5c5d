/*
 * Carries a string-keyed map through JSON bytes and back while keeping byte values distinct from
 * strings. On the way out, tagged() rewrites the tree and encodedBytes() writes it as text; on the
 * way in, fromEncodedBytes() parses, checks the top level and then lets untagged() restore the
 * bytes. fromJSON() puts one step in front, in which the decoder recovers those bytes from a JSON
 * value. Both rewrites recurse and build new trees.
 */
#include "PelwarnFoundation/Coders/CodableDictionary.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace pelwarn {

using platform::foundation::Data;
using platform::foundation::Json;

DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : LocalizedError("The data couldn\u2019t be read because it isn\u2019t in the correct format."),
      kind_(kind), codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

CodableDictionary::CodableDictionary(std::initializer_list<std::pair<const std::string, AnyValue>> literal) {
    for (const auto& [key, value] : literal) {
        // emplace() leaves an existing entry alone and reports false, so a repeated key is caught
        // here instead of one value silently winning.
        if (!dict.emplace(key, value).second) {
            std::string message = "Dictionary literal contains duplicate keys: \"" + key + "\"";
            AppLogger::critical(message);
            std::cerr << message << std::endl;
            std::abort();
        }
    }
}

Json CodableDictionary::tagged(const AnyValue& value) {
    if (auto* bytes = value.get<Data>()) {
        Json object = Json::object();
        object["type"] = "data";
        object["base64"] = bytes->base64EncodedString();
        return object;
    }
    // Containers are walked here and not passed whole to anyToJson(), which would throw on bytes
    // nested inside them.
    if (auto* map = value.get<AnyDictionary>()) {
        Json object = Json::object();
        for (const auto& [key, element] : *map) {
            object[key] = tagged(element);
        }
        return object;
    }
    if (auto* list = value.get<AnyArray>()) {
        Json array = Json::array();
        for (const auto& element : *list) {
            array.push_back(tagged(element));
        }
        return array;
    }
    return anyToJson(value); // strings, numbers, booleans, null; a date throws
}

AnyValue CodableDictionary::untagged(const AnyValue& value) {
    if (auto* map = value.get<AnyDictionary>()) {
        auto type = map->find("type");
        auto base64 = map->find("base64");
        // The end() tests must come before the iterators are read. For example, {"type": "data",
        // "base64": "AQI="} becomes the two bytes 1 and 2.
        if (type != map->end() && base64 != map->end() && type->second == AnyValue("data") &&
            base64->second.is<std::string>()) {
            if (auto bytes = Data::fromBase64(*base64->second.get<std::string>())) {
                return *bytes;
            }
            return value; // not base64: the object stays exactly as it was
        }
        AnyDictionary out;
        for (const auto& [key, element] : *map) {
            out[key] = untagged(element);
        }
        return out;
    }
    if (auto* list = value.get<AnyArray>()) {
        AnyArray out;
        for (const auto& element : *list) {
            out.push_back(untagged(element));
        }
        return out;
    }
    return value;
}

Data CodableDictionary::encodedBytes() const {
    // Escaped slashes only change the text: a "/" inside base64 is written as "\/" and parses back
    // to "/".
    return platform::foundation::writeJsonData(tagged(AnyValue(dict)),
                                               {.sortedKeys = false, .escapeSlashes = true});
}

CodableDictionary CodableDictionary::fromEncodedBytes(const Data& bytes,
                                                      std::vector<std::string> codingPath) {
    Json parsed = platform::foundation::parseJson(bytes);
    if (!parsed.is_object()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(codingPath),
                            "Expected top-level JSON object");
    }
    AnyValue value = untagged(jsonToAny(parsed));
    return CodableDictionary(*value.get<AnyDictionary>());
}

CodableDictionary CodableDictionary::fromJSON(const Json& json, const JSONDecoder& decoder) {
    // The decoder's data strategy must match the encoder's: it decides whether a base64 string or
    // an array of byte numbers is expected.
    return fromEncodedBytes(decoder.decodeData(json));
}

} // namespace pelwarn
