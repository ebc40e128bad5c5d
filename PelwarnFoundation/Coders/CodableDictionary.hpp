#pragma once

#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "PelwarnFoundation/Coders/JSONCoders.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pelwarn {

// A failure to decode a value: the kind, the coding path (keys from the top) and what was wrong.
class DecodingError : public LocalizedError {
public:
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound };

    DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);

    Kind kind() const { return kind_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Kind kind_;
    std::vector<std::string> codingPath_;
    std::string debugDescription_;
};

// A string-keyed map of any values that takes part in typed coding as one single value: the bytes
// of the JSON text of its tagged form, in which every byte value (at any depth) is written as
// {"type": "data", "base64": "<standard base64>"}. Dates have no tagged form: encoding a map
// holding one throws std::invalid_argument.
struct CodableDictionary {
    AnyDictionary dict;

    CodableDictionary() = default;
    explicit CodableDictionary(AnyDictionary values) : dict(std::move(values)) {}
    // A literal: a repeated key is a programming error that stops the process.
    CodableDictionary(std::initializer_list<std::pair<const std::string, AnyValue>> literal);

    // The tagged form and its JSON text (the single value the dictionary encodes as).
    static platform::foundation::Json tagged(const AnyValue& value);
    static AnyValue untagged(const AnyValue& value);
    platform::foundation::Data encodedBytes() const;
    // Parses the bytes (any top level) and untags them; a top level other than an object throws
    // DecodingError dataCorrupted "Expected top-level JSON object". Bad JSON throws JsonError.
    static CodableDictionary fromEncodedBytes(const platform::foundation::Data& bytes,
                                              std::vector<std::string> codingPath = {});

    // As one bytes value of the encoder (a base64 string with the default settings).
    platform::foundation::Json toJSON(const JSONEncoder& encoder) const {
        return encoder.encodeData(encodedBytes());
    }
    platform::foundation::Json toJSON() const { return toJSON(JSONEncoder()); }
    static CodableDictionary fromJSON(const platform::foundation::Json& json, const JSONDecoder& decoder);
    static CodableDictionary fromJSON(const platform::foundation::Json& json) {
        return fromJSON(json, JSONDecoder());
    }

    bool operator==(const CodableDictionary&) const = default;
};

} // namespace pelwarn
