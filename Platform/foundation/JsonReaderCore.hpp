#pragma once

// The walk of JSON text shared by the two readers of this folder: parseJson, which builds `Json`
// values, and JsonDocument, which keeps a flat table of nodes over its own copy of the text. Both
// take a document by the same rules, so they take and refuse the same texts with the same
// messages; only what they make of each value differs (the sink, JsonReaderSinks.hpp). Included
// once by each build of the walk (JsonReaderKernel.hpp): everything here lives in a namespace
// named after the library's kernel it is compiled for, so the two builds never share a function.
// Nothing outside Platform/foundation sees simdjson.
//
// The rules: any value at the top level; no comments, trailing text, invalid UTF-8 (overlong
// forms and encoded surrogates included), unescaped control characters or lone surrogate escapes;
// nesting of at most 512 arrays or objects; integers of 64 bits as integers (a negative one
// signed, others unsigned) and longer ones as reals; a real beyond the double range is refused; a
// key given twice keeps its first place and its last value; a byte-order mark before the text is
// passed over. A NUL byte does not end the text.

#include "Platform/foundation/JsonReaderKernel.hpp"
#include "Platform/foundation/JsonReaderSinks.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::foundation::json_reading::SIMDJSON_BUILTIN_IMPLEMENTATION {

namespace od = simdjson::ondemand;

// Values are walked recursively by the builder, the writer and the coders; no document of ours
// comes near this.
inline constexpr int kMaxDepth = 512;

[[noreturn]] inline void fail(std::string reason) {
    throw ReadFailure(std::move(reason));
}

inline std::string reasonFor(simdjson::error_code error) {
    switch (error) {
    case simdjson::UTF8_ERROR:
        return "the text is not valid UTF-8";
    case simdjson::UNESCAPED_CHARS:
        return "a string holds a control character that is not escaped";
    case simdjson::UNCLOSED_STRING:
        return "a string is not closed";
    case simdjson::STRING_ERROR:
        return "a string holds an invalid escape or a lone surrogate";
    case simdjson::EMPTY:
        return "there is no value";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        // At the top the library checks first that the text ends with the closing bracket or brace.
        return "a bracket or brace is not closed, or text follows the value";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
        return "a word is not true, false or null";
    case simdjson::NUMBER_ERROR:
        return "a number is malformed";
    case simdjson::DEPTH_ERROR:
        return "it is nested too deeply";
    case simdjson::CAPACITY:
        return "the text is too large";
    case simdjson::MEMALLOC:
        throw std::bad_alloc();
    default:
        // TAPE_ERROR, INCORRECT_TYPE and the like: a comma, colon, bracket or value out of place.
        return "the text is not well formed (a missing or extra comma, colon, bracket or value)";
    }
}

inline void check(simdjson::error_code error) {
    if (error)
        fail(reasonFor(error));
}

inline bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A token for a message: at most 40 bytes of it.
inline std::string quoted(std::string_view token) {
    constexpr std::size_t limit = 40;
    std::string text = "\"";
    text.append(token.substr(0, limit));
    if (token.size() > limit)
        text += "...";
    return text + "\"";
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and whether it has a fraction or exponent.
inline bool isNumberToken(std::string_view t, bool& integral) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    integral = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        integral = false;
        if (!digits())
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        integral = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == t.size();
}

inline locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The value of a number token (already checked against the grammar): correctly rounded, as
// strtod reads it in the C locale. Beyond the double range it is refused; an underflow reads as
// zero or a subnormal.
inline double realValue(std::string_view token) {
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc())
        return value;
    value = ::strtod_l(std::string(token).c_str(), nullptr, cLocale());
    if (!std::isfinite(value))
        fail("the number " + quoted(token) + " is out of range");
    return value;
}

// A number is read from its text here (the library's reading of long mantissas is not always
// the nearest double) but taken from the parser too: the on-demand parser checks the structure
// after a value only when the value was taken.
inline Number readNumber(od::value& v) {
    std::string_view token = v.raw_json_token();
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    bool integral = true;
    if (!isNumberToken(token, integral))
        fail("the number " + quoted(token) + " is malformed");
    Number out;
    bool whole = false;
    if (integral) {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        // Beyond 64 bits an integer stays a real.
        if (token.front() == '-') {
            if (std::from_chars(first, last, out.integer).ec == std::errc()) {
                out.kind = Number::Kind::integer;
                whole = true;
            }
        } else if (std::from_chars(first, last, out.unsignedInteger).ec == std::errc()) {
            out.kind = Number::Kind::unsignedInteger;
            whole = true;
        }
    }
    if (!whole)
        out.real = realValue(token);
    double taken = 0;
    if (v.get_double().get(taken) != simdjson::SUCCESS) {
        // The library refuses an exponent beyond 64 bits ("1e-99999999999999999999", zero here).
        // So that it takes the token and goes on, the token is rewritten in the buffer (the
        // reader's own copy of the text) as a zero of the same length.
        auto* at = const_cast<char*>(token.data());
        at[0] = '0';
        std::fill(at + 1, at + token.size(), ' ');
        check(v.get_double().get(taken));
    }
    return out;
}

// A string without escapes is its bytes between the quotes, which the parser's first pass has
// checked already (UTF-8, no control character): they are taken as they stand (a view into the
// reader's copy of the text), with the library's search for the closing quote skipped. Escapes
// go through the library (a view into the parser's string buffer). Either lives as long as the
// parser's document.
inline std::string_view readString(od::value& v) {
    std::string_view token = v.raw_json_token();
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view content = token.substr(1, token.size() - 2);
        if (content.find('\\') == std::string_view::npos) {
            // Taken, so that the parser checks what follows it.
            od::raw_json_string raw;
            check(v.get_raw_json_string().get(raw));
            return content;
        }
    }
    std::string_view text;
    check(v.get_string().get(text));
    return text;
}

// The walk. A Sink gives the type of a value (`Element`, default-constructed as null) and of an
// object member's key (`Key`, made from a view), and fills values:
//   string(Element&, std::string_view), number(Element&, const Number&), boolean(Element&, bool),
//   null(Element&), array(Element&, std::vector<Element>&), object(Element&, std::vector<std::pair<Key,
//   Element>>&) (the last two may move the gathered members out).
template <class Sink> class Builder {
public:
    using Element = typename Sink::Element;
    using Key = typename Sink::Key;

    explicit Builder(Sink& sink) : sink_(sink) {}

    void value(od::value v, Element& out, int depth) {
        od::json_type type{};
        check(v.type().get(type));
        switch (type) {
        case od::json_type::array:
            array(v, out, depth + 1);
            break;
        case od::json_type::object:
            object(v, out, depth + 1);
            break;
        case od::json_type::string:
            sink_.string(out, readString(v));
            break;
        case od::json_type::number:
            sink_.number(out, readNumber(v));
            break;
        case od::json_type::boolean: {
            bool flag = false;
            check(v.get_bool().get(flag));
            sink_.boolean(out, flag);
            break;
        }
        case od::json_type::null: {
            bool isNull = false;
            check(v.is_null().get(isNull));
            if (!isNull)
                fail(reasonFor(simdjson::N_ATOM_ERROR));
            sink_.null(out);
            break;
        }
        }
    }

    static void enter(int depth) {
        if (depth > kMaxDepth)
            fail(reasonFor(simdjson::DEPTH_ERROR));
    }

    // An array or object from a value, or from the document itself at the top (where the library
    // first checks that the text ends with the closing bracket or brace).
    template <class Source> [[gnu::noinline]] void array(Source& v, Element& out, int depth) {
        enter(depth);
        od::array elements;
        check(v.get_array().get(elements));
        // Elements gather in this depth's scratch list, then go to the sink.
        auto& scratch = level(depth).elements;
        scratch.clear();
        for (auto element : elements) {
            od::value child;
            check(element.get(child));
            scratch.emplace_back();
            value(child, scratch.back(), depth);
        }
        sink_.array(out, scratch);
        release(scratch);
    }

    template <class Source> [[gnu::noinline]] void object(Source& v, Element& out, int depth) {
        enter(depth);
        od::object fields;
        check(v.get_object().get(fields));
        Level& at = level(depth);
        auto& scratch = at.members;
        auto& keys = at.keys;
        scratch.clear();
        keys.clear();
        // Keys seen, by their unescaped text in the parser's buffer (which lives as long as the
        // document); indexed only for objects large enough that a linear search would cost.
        std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;
        for (auto field : fields) {
            // The field is read through its result, not copied out of it: a field is a
            // std::pair, whose default constructor would be compiled outside this build's target.
            check(field.error());
            std::string_view key;
            check(field.unescaped_key().get(key));
            std::size_t place = keys.size();
            if (index) {
                place = index->try_emplace(key, keys.size()).first->second;
            } else {
                // By length and first byte before the bytes: most keys differ in one of those.
                const auto same = [&](std::string_view seen) {
                    return seen.size() == key.size() &&
                           (key.empty() ||
                            (seen[0] == key[0] && std::memcmp(seen.data(), key.data(), key.size()) == 0));
                };
                place = static_cast<std::size_t>(std::find_if(keys.begin(), keys.end(), same) - keys.begin());
                if (place == keys.size() && keys.size() == kLinearKeys) {
                    index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                    for (std::size_t i = 0; i < keys.size(); ++i)
                        index->emplace(keys[i], i);
                    index->emplace(key, keys.size());
                }
            }
            Element* slot;
            if (place < keys.size()) {
                // A key given again: its last value, at the place of its first.
                slot = &scratch[place].second;
                *slot = Element{};
            } else {
                keys.push_back(key);
                scratch.emplace_back(Key(key), Element{});
                slot = &scratch.back().second;
            }
            od::value child;
            check(field.value().get(child));
            value(child, *slot, depth);
        }
        sink_.object(out, scratch);
        release(scratch);
        release(keys);
    }

    // Empties every scratch list (after a refused document).
    void clear() {
        for (Level& at : levels_) {
            release(at.elements);
            release(at.members);
            release(at.keys);
        }
    }

private:
    // Objects with more keys than this find repeated keys through a hash index.
    static constexpr std::size_t kLinearKeys = 64;

    // The scratch lists of one depth, kept from document to document.
    struct Level {
        std::vector<Element> elements;
        std::vector<std::pair<Key, Element>> members;
        std::vector<std::string_view> keys;
    };

    // A deque, so that a level stays where it is while deeper ones are added.
    Level& level(int depth) {
        while (levels_.size() <= static_cast<std::size_t>(depth))
            levels_.emplace_back();
        return levels_[static_cast<std::size_t>(depth)];
    }

    // A scratch list that grew large gives its memory back rather than keep it.
    template <class List> static void release(List& list) {
        list.clear();
        if (list.capacity() > 4096)
            List().swap(list);
    }

    Sink& sink_;
    std::deque<Level> levels_;
};

// The walk for a stream: each value goes to the events as it is read, in document order, by the
// same calls of the library in the same order as the Builder's, so a text is refused at the same
// place with the same reason. A key given again ends the walk (RepeatedKey): the Builder keeps
// its first place and last value, which a stream cannot undo.
struct RepeatedKey {};

class Streamer {
public:
    // The walk's output slot, unused: values go to the events.
    struct Element {};

    explicit Streamer(JsonEvents& events) : events_(&events) {}
    void reset(JsonEvents& events) { events_ = &events; }

    void value(od::value v, Element& out, int depth) {
        od::json_type type{};
        check(v.type().get(type));
        switch (type) {
        case od::json_type::array:
            array(v, out, depth + 1);
            break;
        case od::json_type::object:
            object(v, out, depth + 1);
            break;
        case od::json_type::string:
            events_->string(readString(v));
            break;
        case od::json_type::number:
            events_->number(readNumber(v));
            break;
        case od::json_type::boolean: {
            bool flag = false;
            check(v.get_bool().get(flag));
            events_->boolean(flag);
            break;
        }
        case od::json_type::null: {
            bool isNull = false;
            check(v.is_null().get(isNull));
            if (!isNull)
                fail(reasonFor(simdjson::N_ATOM_ERROR));
            events_->null();
            break;
        }
        }
    }

    template <class Source> [[gnu::noinline]] void array(Source& v, Element& out, int depth) {
        if (depth > kMaxDepth)
            fail(reasonFor(simdjson::DEPTH_ERROR));
        od::array elements;
        check(v.get_array().get(elements));
        events_->beginArray();
        for (auto element : elements) {
            od::value child;
            check(element.get(child));
            value(child, out, depth);
        }
        events_->endArray();
    }

    template <class Source> [[gnu::noinline]] void object(Source& v, Element& out, int depth) {
        if (depth > kMaxDepth)
            fail(reasonFor(simdjson::DEPTH_ERROR));
        od::object fields;
        check(v.get_object().get(fields));
        events_->beginObject();
        auto& keys = level(depth);
        keys.clear();
        std::unique_ptr<std::unordered_set<std::string_view>> index;
        for (auto field : fields) {
            check(field.error());
            std::string_view key;
            check(field.unescaped_key().get(key));
            if (index) {
                if (!index->insert(key).second)
                    throw RepeatedKey{};
            } else {
                const auto same = [&](std::string_view seen) {
                    return seen.size() == key.size() &&
                           (key.empty() ||
                            (seen[0] == key[0] && std::memcmp(seen.data(), key.data(), key.size()) == 0));
                };
                if (std::find_if(keys.begin(), keys.end(), same) != keys.end())
                    throw RepeatedKey{};
                keys.push_back(key);
                if (keys.size() > kLinearKeys)
                    index = std::make_unique<std::unordered_set<std::string_view>>(keys.begin(), keys.end());
            }
            events_->key(key);
            od::value child;
            check(field.value().get(child));
            value(child, out, depth);
        }
        events_->endObject();
    }

    void clear() {
        for (auto& keys : levels_) {
            keys.clear();
            if (keys.capacity() > 4096)
                std::vector<std::string_view>().swap(keys);
        }
    }

private:
    static constexpr std::size_t kLinearKeys = 64;

    std::vector<std::string_view>& level(int depth) {
        while (levels_.size() <= static_cast<std::size_t>(depth))
            levels_.emplace_back();
        return levels_[static_cast<std::size_t>(depth)];
    }

    JsonEvents* events_;
    std::deque<std::vector<std::string_view>> levels_;
};

// A parser and the padded copy of the text it reads; the values it hands out live until the
// next read.
struct TextReader {
    od::parser parser;
    std::string buffer;
};

// Reads `text` with `reader` and `builder` into `out`. A refused document throws ReadFailure (and
// leaves nothing in the builder's scratch lists).
template <class Walker, class Element>
void read(std::string_view text, TextReader& reader, Walker& builder, Element& out) {
    // A byte-order mark before the text is passed over.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The library reads an array or object at the top as it stands. Any other value goes inside
    // "[" and "]", so that every scalar is an array element, read by one path.
    std::size_t start = 0;
    while (start < text.size() && isJsonSpace(text[start]))
        ++start;
    const bool wrapped = start == text.size() || (text[start] != '[' && text[start] != '{');
    const std::size_t length = text.size() + (wrapped ? 2 : 0);
    std::string& buffer = reader.buffer;
    buffer.resize(length + simdjson::SIMDJSON_PADDING);
    if (wrapped) {
        buffer[0] = '[';
        text.copy(buffer.data() + 1, text.size());
        buffer[length - 1] = ']';
    } else {
        text.copy(buffer.data(), text.size());
    }
    // The padding is zeroed: the library reads into it, and what an earlier, longer document
    // left there must not change how this one reads (it changed which refusal a text got).
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end(), '\0');

    od::document document;
    check(reader.parser.iterate(buffer.data(), length, buffer.size()).get(document));
    struct Cleanup {
        Walker& builder;
        ~Cleanup() {
            if (std::uncaught_exceptions() > 0)
                builder.clear();
        }
    } cleanup{builder};
    if (wrapped) {
        od::array elements;
        check(document.get_array().get(elements));
        bool found = false;
        for (auto element : elements) {
            if (found)
                fail("there is text after the value");
            od::value v;
            check(element.get(v));
            builder.value(v, out, 0);
            found = true;
        }
        if (!found)
            fail(reasonFor(simdjson::EMPTY));
    } else {
        if (text[start] == '[')
            builder.array(document, out, 1);
        else
            builder.object(document, out, 1);
    }
    const char* rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS)
        fail("there is text after the value");
}

// This build's entry points (JsonReaderKernel.hpp).

// Documents up to this size reuse the thread's parser and buffer; a larger one gets its own, so a
// thread does not keep the memory of the largest document it ever read.
inline constexpr std::size_t kReusedCapacity = std::size_t{4} << 20;

inline Json readValue(std::string_view text) {
    thread_local TextReader shared;
    std::unique_ptr<TextReader> own;
    TextReader& reader =
        text.size() + 2 <= kReusedCapacity ? shared : *(own = std::make_unique<TextReader>());
    thread_local JsonSink sink;
    thread_local Builder<JsonSink> builder(sink);
    Json out;
    read(text, reader, builder, out);
    return out;
}

class TableReader final : public NodeReader {
public:
    const JsonNode& read(std::string_view text) override {
        auto& nodes = sink_.nodes;
        nodes.clear();
        JsonNode root;
        try {
            json_reading::SIMDJSON_BUILTIN_IMPLEMENTATION::read(text, reader_, builder_, root);
        } catch (...) {
            nodes.clear();
            throw;
        }
        sink_.append(root);
        return nodes.back();
    }

private:
    TextReader reader_;
    JsonNodeSink sink_;
    Builder<JsonNodeSink> builder_{sink_};
};

inline std::unique_ptr<NodeReader> newNodeReader() {
    return std::make_unique<TableReader>();
}

class EventReader final : public StreamReader {
public:
    bool read(std::string_view text, JsonEvents& events) override {
        streamer_.reset(events);
        Streamer::Element out;
        try {
            json_reading::SIMDJSON_BUILTIN_IMPLEMENTATION::read(text, reader_, streamer_, out);
        } catch (const RepeatedKey&) {
            return false;
        }
        return true;
    }

private:
    struct NoEvents final : JsonEvents {
        void beginObject() override {}
        void key(std::string_view) override {}
        void endObject() override {}
        void beginArray() override {}
        void endArray() override {}
        void string(std::string_view) override {}
        void number(const JsonNumber&) override {}
        void boolean(bool) override {}
        void null() override {}
    };
    NoEvents none_;
    TextReader reader_;
    Streamer streamer_{none_};
};

inline std::unique_ptr<StreamReader> newStreamReader() {
    return std::make_unique<EventReader>();
}

#define PLATFORM_JSON_KERNEL_NAME_(name) #name
#define PLATFORM_JSON_KERNEL_NAME(name) PLATFORM_JSON_KERNEL_NAME_(name)
inline constexpr Kernel builtKernel{PLATFORM_JSON_KERNEL_NAME(SIMDJSON_BUILTIN_IMPLEMENTATION), &readValue,
                                    &newNodeReader, &newStreamReader};
#undef PLATFORM_JSON_KERNEL_NAME
#undef PLATFORM_JSON_KERNEL_NAME_

} // namespace platform::foundation::json_reading::SIMDJSON_BUILTIN_IMPLEMENTATION
