// The JSON text reader into `Json` values: simdjson's on-demand parser walks the text (by the
// rules of JsonReaderCore.hpp) and the values are built as it goes.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonReaderCore.hpp"

#include <iterator>

namespace platform::foundation {

namespace {

using namespace json_reading;

// Documents up to this size reuse the thread's parser and buffer; a larger one gets its own, so a
// thread does not keep the memory of the largest document it ever read.
constexpr std::size_t kReusedCapacity = std::size_t{4} << 20;

// Values become `Json`; containers move their gathered members into a container of their size.
struct JsonSink {
    using Element = Json;
    using Key = std::string;

    static void string(Json& out, std::string_view text) { out = std::string(text); }
    static void number(Json& out, const Number& number) {
        switch (number.kind) {
        case Number::Kind::integer:
            out = number.integer;
            break;
        case Number::Kind::unsignedInteger:
            out = number.unsignedInteger;
            break;
        case Number::Kind::real:
            out = number.real;
            break;
        }
    }
    static void boolean(Json& out, bool flag) { out = flag; }
    static void null(Json& out) { out = nullptr; }
    static void array(Json& out, std::vector<Json>& elements) {
        out = Json::array();
        out.get_ref<Json::array_t&>().assign(std::make_move_iterator(elements.begin()),
                                             std::make_move_iterator(elements.end()));
    }
    static void object(Json& out, std::vector<std::pair<std::string, Json>>& scratch) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(scratch.size());
        for (auto& [key, element] : scratch)
            members.emplace_back(std::move(key), std::move(element));
    }
};

Json read(std::string_view text) {
    thread_local TextReader shared;
    std::unique_ptr<TextReader> own;
    TextReader& reader =
        text.size() + 2 <= kReusedCapacity ? shared : *(own = std::make_unique<TextReader>());
    thread_local JsonSink sink;
    thread_local Builder<JsonSink> builder(sink);
    Json out;
    json_reading::read(text, reader, builder, out);
    return out;
}

} // namespace

Json parseJson(std::string_view text) {
    try {
        return read(text);
    } catch (const ReadFailure& failure) {
        throw JsonError("the data is not valid JSON: " + failure.reason);
    }
}

std::optional<Json> tryParseJson(std::string_view text) noexcept {
    try {
        return read(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform::foundation
