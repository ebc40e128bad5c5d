// A shelf's detail route and one route value from arbitrary bytes. An accepted value is valid
// UTF-8 without controls or trimmed code points at its ends, reads the same when every byte is
// escaped again, and makes a valid route; an accepted route is "/browse?" with valid parts.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"
#include "Platform/foundation/Utf8.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <string>

using namespace marivolt::DiscoverCatalogV3;

namespace {

std::string escapedEveryByte(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : text) {
        out += '%';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void checkValue(std::string_view raw) {
    const auto decoded = decodedRouteValue(raw);
    if (!decoded)
        return;
    fuzz::check(!decoded->empty() && platform::foundation::isValidUtf8(*decoded), "a decoded value is UTF-8");
    for (unsigned char b : *decoded)
        fuzz::check(b >= 0x20 && b != 0x7F, "a decoded value has no control character");
    fuzz::check(decodedRouteValue(escapedEveryByte(*decoded)) == decoded, "escaping again reads the same");
    // An accepted raw value holds neither "&" nor "=", so it can stand in any part.
    const std::string value(raw);
    fuzz::check(isValidDetailRoute("/browse?keyword=" + value + "&category=" + value),
                "an accepted value makes a valid route");
}

void checkRoute(std::string_view route) {
    if (!isValidDetailRoute(route))
        return;
    fuzz::check(route.starts_with("/browse?"), "a route starts with /browse?");
    std::string_view rest = route.substr(8);
    int sorts = 0;
    while (true) {
        const auto end = rest.find('&');
        const auto part = rest.substr(0, end);
        const auto equals = part.find('=');
        fuzz::check(equals != std::string_view::npos, "every part has a key and a value");
        const auto key = part.substr(0, equals);
        fuzz::check(key == "category" || key == "keyword" || key == "sort", "every key is known");
        const auto value = decodedRouteValue(part.substr(equals + 1));
        fuzz::check(value.has_value(), "every value decodes");
        if (key == "sort")
            fuzz::check(++sorts == 1 && *value == "mostRecent", "one sort, by most recent");
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = fuzz::text(bytes, size);
    checkValue(text);
    checkRoute(text);
    // The input as a route's query too, so that the fuzzer reaches the parts from either side.
    checkRoute("/browse?" + std::string(text));
    return 0;
}
