/*
 * Writes JSON text, either from a Json tree or piece by piece through JsonTextWriter, and offers
 * small helpers for lookup, type names and numeric keys. Both writers share the json_text
 * functions, so numbers and strings are checked and spelled the same way in each. Writer walks the
 * tree recursively and appends to one string. Values that JSON cannot express, such as non-finite
 * numbers or invalid UTF-8, end in a JsonError.
 */
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::foundation {

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF are refused).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t length;
    std::uint32_t code;
    // The lead byte gives the length and the top bits of the code point, and each following byte
    // adds six bits. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, so the length is 2.
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
    // 0x2F, below the 0x80 for two bytes, and is refused as overlong; ED A0 80 gives 0xD800, a
    // surrogate. Entries 0 and 1 only fill the places before length 2.
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Whether eight bytes are all printable ASCII that a string writes as they stand: none below
// 0x20 or from 0x80, none of '"', '\\' and '/'. Each test is the exact "has a byte below n" or
// "has a zero byte" test on the word (no byte has its high bit once the first test passed).
bool isPlainWord(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    // Subtracting one sets the high bit of a zero byte by borrowing. A borrow can disturb the next
    // byte only after a real match, so the yes or no for the word stays right.
    const auto hasZero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    if (word & highs)
        return false;
    // XOR with a repeated character turns each equal byte into zero. For a newline the first test
    // gives 0x0A - 0x20 = 0xEA, high bit set, so the word is not plain; 'a' gives 0x41 and passes.
    return !(((word - ones * 0x20) & ~word & highs) | hasZero(word ^ (ones * '"')) |
             hasZero(word ^ (ones * '\\')) | hasZero(word ^ (ones * '/')));
}

} // namespace

namespace json_text {

void appendReal(std::string& out, double d) {
    if (!std::isfinite(d))
        throw JsonError("a non-finite number cannot be written as JSON");
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, so the buffer cannot run out. 1e30 becomes "1e+30", which the 'e'
    // already marks as a real.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    // Keep a real recognisable as one when read back: 2.0 is written "2.0", not "2".
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

// Appends as it goes: when invalid UTF-8 throws, the opening quote and the text before the bad
// byte are already in `out`.
void appendString(std::string& out, std::string_view s, bool escapeSlashes) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // Runs of printable ASCII that need no escape go in one piece, found eight bytes at a
        // time and then byte by byte.
        std::size_t run = i;
        while (run + 8 <= s.size()) {
            // memcpy allows a read from any alignment. Byte order does not matter, because
            // isPlainWord tests all eight bytes alike.
            std::uint64_t word;
            std::memcpy(&word, s.data() + run, sizeof word);
            if (!isPlainWord(word))
                break;
            run += 8;
        }
        // Finishes what the word loop left. In "abcdefghij" followed by a newline, the first eight
        // letters pass as a word, 'i' and 'j' pass here, and the ten go out in one append.
        while (run < s.size()) {
            const auto u = static_cast<unsigned char>(s[run]);
            if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\' || u == '/')
                break;
            ++run;
        }
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            continue;
        }
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 are copied unescaped, one whole sequence at a time, once they have
        // proved valid.
        if (u >= 0x80) {
            const std::size_t n = utf8SequenceLength(s, i);
            if (n == 0)
                throw JsonError("a string is not valid UTF-8");
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            // A slash ends a run whatever the option says, so the choice is made only here.
            out += escapeSlashes ? "\\/" : "/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
        ++i;
    }
    out.push_back('"');
}

void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A separate overload, so that values above the signed maximum keep their digits instead of
// turning negative. 20 digits are the most it can need.
void appendInteger(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace json_text

void JsonTextWriter::key(std::string_view key) {
    separate();
    json_text::appendString(out_, key, escapeSlashes_);
    out_.push_back(':');
    // The member's value comes next, and no comma may stand between the colon and that value.
    needsComma_ = false;
}

// Skips the escape scan for keys made only of ASCII letters, digits and underscores: "a_1" is
// copied as it stands, while "a-b" goes through key(). An empty key counts as plain and gives an
// empty pair of quotes.
void JsonTextWriter::plainKey(std::string_view key) {
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) {
        this->key(key);
        return;
    }
    separate();
    out_.push_back('"');
    out_.append(key);
    out_.append("\":", 2);
    needsComma_ = false;
}

void JsonTextWriter::string(std::string_view text) {
    separate();
    json_text::appendString(out_, text, escapeSlashes_);
}

void JsonTextWriter::integer(std::int64_t value) {
    separate();
    json_text::appendInteger(out_, value);
}

void JsonTextWriter::real(double value) {
    separate();
    json_text::appendReal(out_, value);
}

void JsonTextWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void JsonTextWriter::null() {
    separate();
    out_ += "null";
}

namespace {

// Holds references to the options and the output, so both must outlive it. The depth passed along
// serves only the indentation; the recursion goes as deep as the tree is nested.
class Writer {
public:
    Writer(const JsonWriteOptions& options, std::string& out) : options_(options), out_(out) {}

    void value(const Json& v, int depth) {
        switch (v.type()) {
        case Json::value_t::null:
            out_ += "null";
            break;
        case Json::value_t::boolean:
            out_ += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            json_text::appendInteger(out_, v.get<std::int64_t>());
            break;
        // Kept apart from the signed case, so that the upper half of the unsigned range is written
        // correctly.
        case Json::value_t::number_unsigned:
            json_text::appendInteger(out_, v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            real(v.get<double>());
            break;
        case Json::value_t::string:
            string(v.get_ref<const std::string&>());
            break;
        case Json::value_t::array:
            array(v, depth);
            break;
        case Json::value_t::object:
            object(v, depth);
            break;
        case Json::value_t::binary:
            throw JsonError("binary values cannot be written as JSON");
        case Json::value_t::discarded:
            throw JsonError("a discarded value cannot be written as JSON");
        }
    }

private:
    void real(double d) { json_text::appendReal(out_, d); }

    void string(std::string_view s) { json_text::appendString(out_, s, options_.escapeSlashes); }

    void newline(int depth) {
        if (!options_.prettyPrinted)
            return;
        out_.push_back('\n');
        // Two spaces for each level: an element at depth 2 starts after four. The containers call
        // this with their own depth before the closing bracket, which lines it up with the line
        // that opened it.
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const Json& v, int depth) {
        // Returns early so that an empty array stays "[]" when pretty-printed, without a line
        // break inside.
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first)
                out_.push_back(',');
            first = false;
            newline(depth + 1);
            value(element, depth + 1);
        }
        newline(depth);
        out_.push_back(']');
    }

    void object(const Json& v, int depth) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        out_.push_back('{');
        bool first = true;
        const auto member = [&](const std::string& key, const Json& element) {
            if (!first)
                out_.push_back(',');
            first = false;
            newline(depth + 1);
            string(key);
            out_ += options_.prettyPrinted ? " : " : ":";
            value(element, depth + 1);
        };
        if (options_.sortedKeys) {
            // Holds pointers into `v` rather than copies of whole subtrees; `v` is const here and
            // stays in place while they are used.
            std::vector<std::pair<const std::string*, const Json*>> members;
            members.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it)
                members.emplace_back(&it.key(), &it.value());
            // Keys are compared byte by byte, not by language or number: "B" comes before "a", and
            // "a10" before "a2".
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
            for (const auto& [key, element] : members)
                member(*key, *element);
        } else {
            // In the object's own order, without gathering the members first.
            for (auto it = v.begin(); it != v.end(); ++it)
                member(it.key(), it.value());
        }
        newline(depth);
        out_.push_back('}');
    }

    const JsonWriteOptions& options_;
    std::string& out_;
};

} // namespace

std::string writeJson(const Json& value, const JsonWriteOptions& options) {
    // The text is built in a local string, so a JsonError thrown halfway leaves the caller with no
    // partial text.
    std::string out;
    Writer(options, out).value(value, 0);
    return out;
}

Data writeJsonData(const Json& value, const JsonWriteOptions& options) {
    return Data::fromString(writeJson(value, options));
}

std::string jsonTypeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    // Signed and unsigned are only two ways of storing the same JSON type, so messages do not tell
    // them apart.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::string:
        return "string";
    case Json::value_t::array:
        return "array";
    case Json::value_t::object:
        return "object";
    default:
        return "unsupported value";
    }
}

namespace detail {

std::optional<std::int64_t> parseDecimalKey(const std::string& text) {
    std::int64_t v = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, v);
    // The whole text must be used up: "12x" stops after the 2 and is refused, as are a leading
    // '+', a space and a number out of range. "-5" is accepted, and so is "007" as 7, so different
    // keys can give the same number.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseUnsignedDecimalKey(const std::string& text) {
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    // Parsing into an unsigned type accepts no sign, so "-1" is refused rather than wrapped round.
    const auto result = std::from_chars(text.data(), end, v);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return v;
}

} // namespace detail

namespace json {

// The pointer leads into `object` and holds only as long as that member does. A member whose value
// is null still gives a pointer; nullptr means there is no such member or `object` is not an
// object.
const Json* find(const Json& object, std::string_view key) noexcept {
    if (!object.is_object())
        return nullptr;
    // The members in order, lengths compared first (no key is built for the search).
    for (const auto& [name, value] : object.get_ref<const Json::object_t&>())
        if (std::string_view(name) == key)
            return &value;
    return nullptr;
}

// Hands back the reference it was given, so the check can stand inside a larger expression; the
// value must outlive the use of the result.
const Json& requireObject(const Json& value) {
    if (!value.is_object())
        throw JsonError("expected an object, found " + jsonTypeName(value));
    return value;
}

} // namespace json

} // namespace platform::foundation
