#include "Marivolt/Shell/LibraryItemLink.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace marivolt {

using platform::foundation::URL;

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
    std::size_t count = 0;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(text.data(), offset, length, scalar);
        if (scalar < 0)
            return false;
        if (++count > LibraryItemLink::maximumIdentifierLength)
            return false;
        if (scalar == '-' || scalar == '_' || scalar == '.')
            continue;
        const auto category = U_GET_GC_MASK(scalar);
        if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0)
            return false;
    }
    return count >= 1;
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
    if (path.empty())
        return std::nullopt;
    std::string identifier = path.substr(1);
    if (!isLinkIdentifier(identifier))
        return std::nullopt;
    return LibraryItemLink{*action, std::move(identifier)};
}

std::optional<URL> LibraryItemLink::url() const {
    return URL::parse("marivolt://" + std::string(rawValue(action)) + "/" + marivoltID);
}

} // namespace marivolt
