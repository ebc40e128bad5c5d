// JSON (manifests, catalog payloads, scene messages, statistics): any text is parsed or refused
// with JsonError, what is parsed writes and parses back to the same value, and the reader takes
// what nlohmann-json's own parser takes (behind the same 512-level nesting limit), with the same
// value. The flat document reader takes and refuses the same texts, with the same message and value.
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "fuzz/FuzzSupport.hpp"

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
    Json value;
    try {
        value = parseJson(text);
    } catch (const JsonError& error) {
        fuzz::check(!reference, "the reader refuses only what nlohmann-json refuses");
        fuzz::check(!node && documentError == error.what(),
                    "the document refuses what the reader refuses, alike");
        return 0;
    }
    fuzz::check(reference.has_value(), "the reader takes only what nlohmann-json takes");
    const std::string written = writeJson(value);
    fuzz::check(node && writeJson(toJson(*node)) == written, "the document reads the reader's value");
    fuzz::check(writeJson(*reference) == written, "the reader reads the value nlohmann-json reads");
    fuzz::check(writeJson(parseJson(written)) == written, "written JSON parses back to the same text");
    (void)writeJson(value, {.sortedKeys = true, .escapeSlashes = false, .prettyPrinted = true});
    return 0;
}
