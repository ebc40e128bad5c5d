/*
 * Converts between a library link and its URL, with one pair of action names serving as the URL's
 * host in both directions. Parsing checks scheme, host, query, fragment and path in turn and gives
 * up at the first that does not fit. Building joins the same pieces again and leaves the final
 * word to the URL parser.
 */
#include "Marivolt/Shell/LibraryItemLink.hpp"

#include "Platform/foundation/TextCase.hpp"

#include <algorithm>

namespace marivolt {

using platform::foundation::URL;

// Whatever is not show gets the removal name, so a third action would need its own case here and
// in the reverse lookup below.
std::string_view rawValue(LibraryItemLink::Action action) {
    return action == LibraryItemLink::Action::show ? "library-show" : "library-remove";
}

std::optional<LibraryItemLink::Action> libraryItemLinkActionFromRawValue(std::string_view raw) {
    if (raw == "library-show")
        return LibraryItemLink::Action::show;
    if (raw == "library-remove")
        return LibraryItemLink::Action::remove;
    return std::nullopt;
}

namespace {

// 1 to 128 Unicode scalars, each alphanumeric (letters, marks and numbers, as the platform's
// alphanumeric set counts them) or "-", "_", ".". Text that is not UTF-8 is refused.
bool isLinkIdentifier(const std::string& text) {
    // The limit counts scalars, not bytes: 128 letters of two bytes each take 256 bytes and still
    // pass.
    const auto scalars = platform::foundation::unicodeScalars(text);
    if (!scalars || scalars->empty() || scalars->size() > LibraryItemLink::maximumIdentifierLength)
        return false;
    return std::all_of(scalars->begin(), scalars->end(), [](char32_t scalar) {
        return scalar == U'-' || scalar == U'_' || scalar == U'.' ||
               platform::foundation::isLetterMarkOrNumber(scalar);
    });
}

} // namespace

std::optional<LibraryItemLink> LibraryItemLink::fromURL(const URL& url) {
    const auto& components = url.components();
    if (components.scheme() != std::optional<std::string>("marivolt"))
        return std::nullopt;
    const auto host = components.host();
    if (!host)
        return std::nullopt;
    const auto action = libraryItemLinkActionFromRawValue(*host);
    if (!action)
        return std::nullopt;
    if (components.percentEncodedQuery() || components.percentEncodedFragment())
        return std::nullopt;
    const std::string path = components.path();
    // substr(1) below would throw on an empty path, so that case leaves first.
    if (path.empty())
        return std::nullopt;
    // Drops the leading slash: "/abc" gives "abc", while "/" gives an empty identifier and "/a/b"
    // keeps a slash, both of which the check refuses.
    std::string identifier = path.substr(1);
    if (!isLinkIdentifier(identifier))
        return std::nullopt;
    return LibraryItemLink{*action, std::move(identifier)};
}

std::optional<URL> LibraryItemLink::url() const {
    return URL::parse("marivolt://" + std::string(rawValue(action)) + "/" + marivoltID);
}

} // namespace marivolt
