// URLs and percent-encoding (catalog links, file URLs from peers, deep links): any text parses or
// is refused, and every reading and editing of a parsed URL works without throwing (an edit the
// URL cannot hold is std::invalid_argument, which only appending to a path-less URL may give).
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/PercentEncoding.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <stdexcept>

using namespace platform::foundation;

namespace {

void exercise(const URL& url) {
    (void)url.scheme();
    (void)url.host();
    (void)url.port();
    (void)url.user();
    (void)url.password();
    (void)url.fragment();
    (void)url.queryItems();
    (void)url.path();
    (void)url.hasDirectoryPath();
    (void)url.pathComponents();
    (void)url.lastPathComponent();
    const bool hasExtension = !url.pathExtension().empty();
    (void)url.isFileURL();
    (void)url.filePath();
    const URL without = url.deletingPathExtension();
    fuzz::check(hasExtension ? without.absoluteString().size() < url.absoluteString().size() : without == url,
                "deleting an extension shortens the URL, and nothing else changes one without");
    (void)url.deletingLastPathComponent();
    try {
        (void)url.appendingPathComponent("added item");
        (void)url.appendingPathExtension("json");
    } catch (const std::invalid_argument&) {
    }
    // The parts, written and read again, are the same parts.
    const auto again = url.components().url();
    fuzz::check(again.has_value() && again->components() == url.components(),
                "a URL's parts make the same URL");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = fuzz::text(bytes, size);
    if (auto url = URL::parse(text))
        exercise(*url);
    if (auto components = URLComponents::parse(text)) {
        (void)components->string();
        (void)components->queryItems();
        (void)components->path();
    }
    if (auto decoded = percentDecode(text))
        fuzz::check(percentDecode(percentEncode(*decoded, URLCharacterSet::urlPathComponentAllowed())) ==
                        decoded,
                    "encoded text decodes to itself");
    (void)percentDecodeBytes(text);
    return 0;
}
