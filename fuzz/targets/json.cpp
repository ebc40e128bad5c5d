// JSON (manifests, catalog payloads, scene messages, statistics): any text is parsed or refused
// with JsonError, and what is parsed writes and parses back to the same value.
#include "Platform/foundation/Json.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::foundation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Json value;
    try {
        value = parseJson(fuzz::text(bytes, size));
    } catch (const JsonError&) {
        return 0;
    }
    const std::string written = writeJson(value);
    fuzz::check(writeJson(parseJson(written)) == written, "written JSON parses back to the same text");
    (void)writeJson(value, {.sortedKeys = true, .escapeSlashes = false, .prettyPrinted = true});
    return 0;
}
