#pragma once

// A JSON document read into a flat table of nodes rather than into `Json` values: for large
// documents that are read, checked and decoded once (the Discover feed's sections), where
// building and freeing a `Json` per value would cost more than the reading. The text is read by
// the same reader as parseJson, so the same texts are taken and refused, with the same messages,
// and a node reads as the `Json` value parseJson gives (`toJson`).
//
// Strings and keys are views into the document's own copy of the text (or its parser's buffer,
// for text with escapes), and nodes point at their members: everything read lives until the
// document reads again or goes. The type tests are named as `Json`'s, so that code can be
// written once for either.

#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::foundation {

class JsonDocument;

class JsonNode {
public:
    enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, real, string, array, object };

    JsonNode() = default;

    Type type() const noexcept { return type_; }
    bool is_null() const noexcept { return type_ == Type::null; }
    bool is_boolean() const noexcept { return type_ == Type::boolean; }
    // Integers (signed or not) and reals, as `Json` has them.
    bool is_number() const noexcept {
        return type_ == Type::integer || type_ == Type::unsignedInteger || type_ == Type::real;
    }
    bool is_number_integer() const noexcept {
        return type_ == Type::integer || type_ == Type::unsignedInteger;
    }
    bool is_number_unsigned() const noexcept { return type_ == Type::unsignedInteger; }
    bool is_number_float() const noexcept { return type_ == Type::real; }
    bool is_string() const noexcept { return type_ == Type::string; }
    bool is_array() const noexcept { return type_ == Type::array; }
    bool is_object() const noexcept { return type_ == Type::object; }

    // The text of a string (empty for any other node).
    std::string_view text() const noexcept {
        return type_ == Type::string ? std::string_view(value_.text, length_) : std::string_view();
    }
    // The key of an object's member (empty for any other node).
    std::string_view key() const noexcept { return {key_, keyLength_}; }

    // As `Json`'s: members of an object or array, nothing for null, the node itself for any
    // other value.
    std::size_t size() const noexcept { return is_array() || is_object() ? length_ : is_null() ? 0 : 1; }
    bool empty() const noexcept { return size() == 0; }
    const JsonNode* begin() const noexcept { return is_array() || is_object() ? this - value_.offset : this; }
    const JsonNode* end() const noexcept { return begin() + size(); }
    const JsonNode& operator[](std::size_t index) const noexcept { return begin()[index]; }
    const JsonNode& front() const noexcept { return *begin(); }

    // A number as T (converted as `Json` converts it), a boolean, or a string's text as
    // std::string or std::string_view; a node of another kind throws JsonError.
    template <class T> T get() const {
        if constexpr (std::is_same_v<T, bool>) {
            if (type_ != Type::boolean)
                wrongType("a boolean");
            return value_.flag;
        } else if constexpr (std::is_arithmetic_v<T>) {
            switch (type_) {
            case Type::integer:
                return static_cast<T>(value_.integer);
            case Type::unsignedInteger:
                return static_cast<T>(value_.unsignedInteger);
            case Type::real:
                return static_cast<T>(value_.real);
            default:
                wrongType("a number");
            }
        } else {
            static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>);
            if (type_ != Type::string)
                wrongType("a string");
            return T(text());
        }
    }

private:
    friend class JsonDocument;
    friend struct JsonNodeSink;

    [[noreturn]] void wrongType(const char* expected) const;

    union Value {
        bool flag;
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double real;
        const char* text;
        // For an array or object: how many nodes before this one its members begin.
        std::size_t offset;
    };
    Value value_{.integer = 0};
    const char* key_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t keyLength_ = 0;
    Type type_ = Type::null;
};

// One document at a time: each read replaces the one before. Not copyable; one thread at a time.
class JsonDocument {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // Reads the text by parseJson's rules and returns its value; throws parseJson's JsonError.
    const JsonNode& read(std::string_view text);
    // The same; nullptr where parseJson would throw (or memory ran out).
    const JsonNode* tryRead(std::string_view text) noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The `Json` value of a node: the value parseJson gives for the same text.
Json toJson(const JsonNode& node);

// The type's name for messages, as jsonTypeName(const Json&) names it.
std::string jsonTypeName(const JsonNode& node);

namespace json {
// The member `key` of an object node, or nullptr when it is not an object or has no such member.
const JsonNode* find(const JsonNode& object, std::string_view key) noexcept;
} // namespace json

} // namespace platform::foundation
