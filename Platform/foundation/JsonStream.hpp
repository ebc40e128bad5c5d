#pragma once

// JSON text read as a stream of values, for a caller that makes its own objects straight from the
// text (a page of records) instead of walking a document's nodes afterwards. The text is read by
// the same walk as parseJson and JsonDocument, so it is taken and refused by the same rules with
// the same messages, and the values come in document order, each one whole: a string's text
// unescaped, a number as the reader reads it (a 64-bit integer, signed when negative, else a
// real).
//
// One difference: an object that gives a key twice, which the other readers keep at its first
// place with its last value, cannot be told as a stream; the read stops there and says so, and
// the caller reads the text with one of the other readers.

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::foundation {

// A number as read: a signed (negative) or unsigned integer of 64 bits, or a real.
struct JsonNumber {
    enum class Kind { integer, unsignedInteger, real };
    Kind kind = Kind::real;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
};

// What a stream hands out. Texts (keys and strings) are views that live until the read returns.
// An exception thrown by a handler ends the read and leaves it as it is.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void beginObject() = 0;
    // Each member's key, before its value.
    virtual void key(std::string_view key) = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void string(std::string_view text) = 0;
    virtual void number(const JsonNumber& number) = 0;
    virtual void boolean(bool flag) = 0;
    virtual void null() = 0;
};

// Keeps its parser and buffers from read to read. Not copyable; one thread at a time.
class JsonStreamReader {
public:
    JsonStreamReader();
    ~JsonStreamReader();
    JsonStreamReader(const JsonStreamReader&) = delete;
    JsonStreamReader& operator=(const JsonStreamReader&) = delete;

    // Hands the text's value to `events` and returns true, where parseJson takes the text and no
    // object repeats a key. Returns false at the first repeated key (the events before it were
    // handed out). Throws parseJson's JsonError, with its message, where parseJson refuses the
    // text before any repeated key.
    bool read(std::string_view text, JsonEvents& events);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::foundation
