// JSON (manifests, catalog payloads, scene messages, statistics): any text is parsed or refused
// with JsonError, what is parsed writes and parses back to the same value, and the reader takes
// what nlohmann-json's own parser takes (behind the same 512-level nesting limit), with the same
// value. The flat document reader takes and refuses the same texts, with the same message and value;
// the stream reader too, but for a text that repeats a key in an object, where it may stop.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"
#include "Platform/foundation/tests/JsonStreamValue.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <set>
#include <string>
#include <vector>

using namespace platform::foundation;

namespace {

// nlohmann-json's parser, which read every document before, behind the nesting limit (brackets
// inside strings do not count). That parser stops at a NUL byte as at the end of the text, so it
// took "{}" followed by a NUL and anything at all; JSON has no raw NUL anywhere, and the reader
// refuses such text, so the reference refuses it too.
std::optional<Json> referenceParse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > 512)
                return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, false, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Whether some object of the text gives a key twice, from nlohmann-json's events.
struct RepeatFinder final : nlohmann::json_sax<Json> {
    bool repeated = false;
    std::vector<std::set<std::string>> keys;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool key(string_t& key) override {
        repeated = repeated || !keys.back().insert(key).second;
        return true;
    }
    bool end_object() override {
        keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = fuzz::text(bytes, size);
    std::optional<Json> reference;
    try {
        reference = referenceParse(text);
    } catch (const Json::exception&) {
        // Numbers beyond the double range throw even without exceptions asked for.
    }
    static JsonDocument document;
    std::string documentError;
    const JsonNode* node = nullptr;
    try {
        node = &document.read(text);
    } catch (const JsonError& error) {
        documentError = error.what();
    }
    static JsonStreamReader stream;
    jsontest::JsonStreamValue events;
    std::string streamError;
    bool streamWhole = false;
    try {
        streamWhole = stream.read(text, events);
    } catch (const JsonError& error) {
        streamError = error.what();
    }
    Json value;
    try {
        value = parseJson(text);
    } catch (const JsonError& error) {
        fuzz::check(!reference, "the reader refuses only what nlohmann-json refuses");
        fuzz::check(!node && documentError == error.what(),
                    "the document refuses what the reader refuses, alike");
        fuzz::check(!streamWhole, "the stream refuses what the reader refuses");
        // A stream stops either at the same refusal or, before it, at a repeated key.
        fuzz::check(streamError.empty() || streamError == error.what(),
                    "the stream refuses what the reader refuses, alike");
        return 0;
    }
    fuzz::check(streamError.empty(), "the stream takes what the reader takes");
    if (streamWhole) {
        fuzz::check(writeJson(events.value) == writeJson(value), "the stream hands out the reader's value");
    }
    if (reference) {
        // The readers keep a repeated key once; nlohmann-json's events show every key.
        RepeatFinder finder;
        Json::sax_parse(text, &finder);
        fuzz::check(streamWhole != finder.repeated, "the stream stops exactly where a key repeats");
    }
    fuzz::check(reference.has_value(), "the reader takes only what nlohmann-json takes");
    const std::string written = writeJson(value);
    fuzz::check(node && writeJson(toJson(*node)) == written, "the document reads the reader's value");
    fuzz::check(writeJson(*reference) == written, "the reader reads the value nlohmann-json reads");
    fuzz::check(writeJson(parseJson(written)) == written, "written JSON parses back to the same text");
    (void)writeJson(value, {.sortedKeys = true, .escapeSlashes = false, .prettyPrinted = true});
    return 0;
}
