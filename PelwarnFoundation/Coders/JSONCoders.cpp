/*
 * Applies the strategies for dates, bytes, non-finite reals and object keys. Encoder and decoder
 * mirror each other, so a value comes back intact only if both hold matching settings. Numeric
 * dates go through encodeReal() and decodeReal(), which makes the non-finite strategy apply to
 * them too. Key conversion is a separate pass over the whole tree: the encoder runs it after the
 * values are encoded, the decoder before they are read.
 */
#include "PelwarnFoundation/Coders/JSONCoders.hpp"

#include <cctype>
#include <cmath>
#include <limits>

namespace pelwarn {

using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

bool isUpper(char c) {
    // The cast matters for bytes of non-ASCII text: a negative char passed to the ctype functions
    // is undefined behaviour.
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}
// Digits count as lower case, so a capital after a digit starts a new word: "v2Beta" becomes
// "v2_beta".
bool isLower(char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0 || std::isdigit(static_cast<unsigned char>(c));
}
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

template <class F> Json mapKeys(const Json& json, const F& convert) {
    if (json.is_object()) {
        Json out = Json::object();
        for (const auto& [key, value] : json.items()) {
            // Two keys of one object may convert to the same name, as "userID" and "user_id" both
            // give "user_id"; the one visited later then replaces the other.
            out[convert(key)] = mapKeys(value, convert);
        }
        return out;
    }
    if (json.is_array()) {
        Json out = Json::array();
        for (const auto& value : json) {
            out.push_back(mapKeys(value, convert));
        }
        return out;
    }
    return json;
}

} // namespace

// MARK: encoder

Json JSONEncoder::encodeDate(Date date) const {
    switch (dateEncodingStrategy) {
    case DateEncodingStrategy::deferredToDate:
        return encodeReal(date.timeIntervalSinceReferenceDate());
    case DateEncodingStrategy::secondsSince1970:
        return encodeReal(date.timeIntervalSince1970());
    case DateEncodingStrategy::millisecondsSince1970:
        return encodeReal(date.timeIntervalSince1970() * 1000.0);
    case DateEncodingStrategy::iso8601:
        return date.iso8601String();
    }
    // Reached only when the setting holds a value outside the enum.
    return nullptr;
}

Json JSONEncoder::encodeData(const Data& data) const {
    if (dataEncodingStrategy == DataEncodingStrategy::deferredToData) {
        Json bytes = Json::array();
        for (char c : data.view()) {
            // Without the cast, a byte of 255 would come out as -1 where char is signed, and the
            // decoder reads elements as unsigned 8-bit numbers.
            bytes.push_back(static_cast<unsigned char>(c));
        }
        return bytes;
    }
    return data.base64EncodedString();
}

Json JSONEncoder::encodeReal(double value) const {
    if (std::isfinite(value)) {
        return value;
    }
    const auto& strategy = nonConformingFloatEncodingStrategy;
    if (!strategy.convertToString) {
        throw JsonError("a non-finite number cannot be written as JSON");
    }
    // NaN has to be tested before the sign: NaN > 0 is false, so it would otherwise be written as
    // negative infinity.
    if (std::isnan(value)) {
        return strategy.nan;
    }
    return value > 0 ? strategy.positiveInfinity : strategy.negativeInfinity;
}

Json JSONEncoder::encodeAny(const AnyValue& value) const {
    // The branch is chosen at compile time for each stored type. Lists and maps recurse, so the
    // strategies reach dates, bytes and reals at any depth; the last branch takes booleans,
    // integers and strings, which no strategy affects.
    return std::visit(
        [this](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return Json(nullptr);
            } else if constexpr (std::is_same_v<T, Data>) {
                return encodeData(v);
            } else if constexpr (std::is_same_v<T, Date>) {
                return encodeDate(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return encodeReal(v);
            } else if constexpr (std::is_same_v<T, AnyArray>) {
                Json out = Json::array();
                for (const auto& element : v) {
                    out.push_back(encodeAny(element));
                }
                return out;
            } else if constexpr (std::is_same_v<T, AnyDictionary>) {
                Json out = Json::object();
                for (const auto& [key, element] : v) {
                    out[key] = encodeAny(element);
                }
                return out;
            } else {
                return Json(v);
            }
        },
        value.storage());
}

std::string JSONEncoder::snakeCase(const std::string& key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        // Requiring i > 0 keeps key[i - 1] in range and avoids a leading underscore for a key that
        // starts with a capital.
        if (isUpper(c) && i > 0) {
            bool afterLower = isLower(key[i - 1]);
            // The last capital of a run starts a word when a lower-case letter follows:
            // "URLSession" becomes "url_session". The digit test is needed because isLower()
            // accepts digits; without it "userID2" would become "user_i_d2".
            bool endsAcronym = isUpper(key[i - 1]) && i + 1 < key.size() && isLower(key[i + 1]) &&
                               !std::isdigit(static_cast<unsigned char>(key[i + 1]));
            if (afterLower || endsAcronym) {
                out += '_';
            }
        }
        out += lower(c);
    }
    return out;
}

Json JSONEncoder::convertKeys(Json json) const {
    if (keyEncodingStrategy == KeyEncodingStrategy::useDefaultKeys) {
        return json;
    }
    return mapKeys(json, [](const std::string& key) { return snakeCase(key); });
}

// MARK: decoder

Date JSONDecoder::decodeDate(const Json& json) const {
    switch (dateDecodingStrategy) {
    case DateDecodingStrategy::deferredToDate:
        return Date(decodeReal(json));
    case DateDecodingStrategy::secondsSince1970:
        return Date::fromUnixTime(decodeReal(json));
    case DateDecodingStrategy::millisecondsSince1970:
        return Date::fromUnixTime(decodeReal(json) / 1000.0);
    case DateDecodingStrategy::iso8601: {
        if (!json.is_string()) {
            throw JsonError("expected an ISO 8601 date string, found " +
                            platform::foundation::jsonTypeName(json));
        }
        if (auto date = Date::fromISO8601(json.get<std::string>())) {
            return *date;
        }
        throw JsonError("\"" + json.get<std::string>() + "\" is not an ISO 8601 date");
    }
    }
    // Every case above returns or throws, so this is reached only by a value outside the enum.
    throw JsonError("unknown date strategy");
}

Data JSONDecoder::decodeData(const Json& json) const {
    if (dataDecodingStrategy == DataDecodingStrategy::deferredToData) {
        if (!json.is_array()) {
            throw JsonError("expected an array of bytes, found " + platform::foundation::jsonTypeName(json));
        }
        Data data;
        for (const auto& element : json) {
            auto byte = platform::foundation::JsonCoder<std::uint8_t>::decode(element);
            data.append(&byte, 1);
        }
        return data;
    }
    return platform::foundation::JsonCoder<Data>::decode(json);
}

double JSONDecoder::decodeReal(const Json& json) const {
    const auto& strategy = nonConformingFloatDecodingStrategy;
    // Strings get this treatment only when the strategy asks for it. The comparisons are exact and
    // the first match wins; a string that matches none goes on to the ordinary number decoding
    // below.
    if (json.is_string() && strategy.convertFromString) {
        const auto& text = json.get_ref<const std::string&>();
        if (text == strategy.positiveInfinity) {
            return std::numeric_limits<double>::infinity();
        }
        if (text == strategy.negativeInfinity) {
            return -std::numeric_limits<double>::infinity();
        }
        if (text == strategy.nan) {
            return std::numeric_limits<double>::quiet_NaN();
        }
    }
    return platform::foundation::JsonCoder<double>::decode(json);
}

std::string JSONDecoder::camelCase(const std::string& key) {
    size_t first = key.find_first_not_of('_');
    // A key that is empty or all underscores has no words to join.
    if (first == std::string::npos) {
        return key;
    }
    size_t last = key.find_last_not_of('_');
    std::string core = key.substr(first, last - first + 1);
    if (core.find('_') == std::string::npos) {
        return key;
    }
    // The outer underscores are set aside and put back around the result: "_image_url_" has the
    // core "image_url" and gives "_imageUrl_".
    std::string out = key.substr(0, first);
    bool firstWord = true;
    size_t start = 0;
    while (start <= core.size()) {
        size_t end = core.find('_', start);
        if (end == std::string::npos) {
            // The last word runs to the end of the core; start then becomes core.size() + 1, which
            // ends the loop.
            end = core.size();
        }
        std::string word = core.substr(start, end - start);
        // Neighbouring underscores produce empty words, which are skipped: "a__b" gives "aB".
        if (!word.empty()) {
            if (firstWord) {
                out += word;
            } else {
                out += upper(word[0]);
                // Later words are lowered after their first letter, while the first word keeps its
                // case: "user_ID" gives "userId". An acronym therefore returns as a plain word:
                // "imageURL" is written as "image_url" and read as "imageUrl".
                for (size_t i = 1; i < word.size(); ++i) {
                    out += lower(word[i]);
                }
            }
            firstWord = false;
        }
        start = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

Json JSONDecoder::convertKeys(const Json& json) const {
    if (keyDecodingStrategy == KeyDecodingStrategy::useDefaultKeys) {
        return json;
    }
    // As this runs before decoding, a fromJSON() has to look up the converted spelling, such as
    // "imageUrl" for "image_url".
    return mapKeys(json, [](const std::string& key) { return camelCase(key); });
}

} // namespace pelwarn
