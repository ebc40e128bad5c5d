#pragma once

#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "PelwarnFoundation/Coders/JSONCoders.hpp"

#include <stdexcept>

namespace pelwarn {

// Turns any encodable value into a string-keyed map by encoding it to JSON with the held encoder
// and parsing the JSON again. The strategies are those of the held encoder.
class DictionaryEncoder {
public:
    DictionaryEncoder() = default;
    virtual ~DictionaryEncoder() = default;

    JSONEncoder encoder;

    virtual JSONEncoder::DateEncodingStrategy dateEncodingStrategy() const {
        return encoder.dateEncodingStrategy;
    }
    virtual void setDateEncodingStrategy(JSONEncoder::DateEncodingStrategy s) {
        encoder.dateEncodingStrategy = s;
    }
    virtual JSONEncoder::DataEncodingStrategy dataEncodingStrategy() const {
        return encoder.dataEncodingStrategy;
    }
    virtual void setDataEncodingStrategy(JSONEncoder::DataEncodingStrategy s) {
        encoder.dataEncodingStrategy = s;
    }
    virtual JSONEncoder::NonConformingFloatEncodingStrategy nonConformingFloatEncodingStrategy() const {
        return encoder.nonConformingFloatEncodingStrategy;
    }
    virtual void setNonConformingFloatEncodingStrategy(JSONEncoder::NonConformingFloatEncodingStrategy s) {
        encoder.nonConformingFloatEncodingStrategy = std::move(s);
    }
    virtual JSONEncoder::KeyEncodingStrategy keyEncodingStrategy() const {
        return encoder.keyEncodingStrategy;
    }
    virtual void setKeyEncodingStrategy(JSONEncoder::KeyEncodingStrategy s) {
        encoder.keyEncodingStrategy = s;
    }

    // Throws the encoder's or the parser's error; a value whose JSON is not an object throws
    // std::invalid_argument.
    template <class T> AnyDictionary encode(const T& value) const {
        platform::foundation::Data bytes = encoder.encode(value);
        platform::foundation::Json parsed = platform::foundation::parseJson(bytes);
        if (!parsed.is_object()) {
            throw std::invalid_argument("the value does not encode as a JSON object but as " +
                                        platform::foundation::jsonTypeName(parsed));
        }
        AnyValue any = jsonToAny(parsed);
        return *any.get<AnyDictionary>();
    }
};

// Turns a string-keyed map into any decodable value by writing the map as JSON and decoding that
// with the held decoder. A map holding bytes or dates cannot be written and throws
// std::invalid_argument.
class DictionaryDecoder {
public:
    DictionaryDecoder() = default;
    virtual ~DictionaryDecoder() = default;

    JSONDecoder decoder;

    virtual JSONDecoder::DateDecodingStrategy dateDecodingStrategy() const {
        return decoder.dateDecodingStrategy;
    }
    virtual void setDateDecodingStrategy(JSONDecoder::DateDecodingStrategy s) {
        decoder.dateDecodingStrategy = s;
    }
    virtual JSONDecoder::DataDecodingStrategy dataDecodingStrategy() const {
        return decoder.dataDecodingStrategy;
    }
    virtual void setDataDecodingStrategy(JSONDecoder::DataDecodingStrategy s) {
        decoder.dataDecodingStrategy = s;
    }
    virtual JSONDecoder::NonConformingFloatDecodingStrategy nonConformingFloatDecodingStrategy() const {
        return decoder.nonConformingFloatDecodingStrategy;
    }
    virtual void setNonConformingFloatDecodingStrategy(JSONDecoder::NonConformingFloatDecodingStrategy s) {
        decoder.nonConformingFloatDecodingStrategy = std::move(s);
    }
    virtual JSONDecoder::KeyDecodingStrategy keyDecodingStrategy() const {
        return decoder.keyDecodingStrategy;
    }
    virtual void setKeyDecodingStrategy(JSONDecoder::KeyDecodingStrategy s) {
        decoder.keyDecodingStrategy = s;
    }

    template <class T> T decode(const AnyDictionary& map) const {
        platform::foundation::Data bytes = platform::foundation::writeJsonData(anyToJson(AnyValue(map)));
        return decoder.decode<T>(bytes);
    }
};

} // namespace pelwarn
