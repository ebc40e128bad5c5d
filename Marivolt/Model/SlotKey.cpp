/*
 * Converts slot roles and slot keys to and from their text and JSON forms. Parsing runs through
 * one chain: splitTwoPieces() cuts the text, the first piece must be a display UUID and the second
 * a role name, and failure stays an empty optional until a fromJSON function turns it into a
 * decoding error.
 */
#include "Marivolt/Model/SlotKey.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

const std::vector<SlotRole>& allSlotRoles() {
    // A new role must be added here as well as in toString() and slotRoleFromString(). The list is
    // built on the first call and the returned reference stays valid afterwards.
    static const std::vector<SlotRole> all = {SlotRole::desktop, SlotRole::lockScreen};
    return all;
}

std::string toString(SlotRole role) {
    return role == SlotRole::desktop ? "desktop" : "lockScreen";
}

std::optional<SlotRole> slotRoleFromString(std::string_view text) {
    if (text == "desktop")
        return SlotRole::desktop;
    if (text == "lockScreen")
        return SlotRole::lockScreen;
    return std::nullopt;
}

SlotRole slotRoleFromJSON(const Json& json) {
    auto role = slotRoleFromString(decodeString(json, "role"));
    // fail() throws, so the dereference below is reached only with a role. The message can read
    // the string since decodeString() has already accepted it.
    if (!role)
        fail("Cannot initialize SlotRole from invalid String value " + json.get<std::string>());
    return *role;
}

namespace detail {
// For "//a/b/c" the start is 2, the text becomes "a/b/c", the slash is at 1 and the result is "a"
// and "b/c". "a/" and "///" give none. The first piece is never empty, and both pieces are views
// into the caller's text, so they must not outlive it.
std::optional<std::pair<std::string_view, std::string_view>> splitTwoPieces(std::string_view text) {
    auto start = text.find_first_not_of('/');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto first = text.substr(0, slash);
    auto rest = text.substr(slash + 1);
    if (rest.empty())
        return std::nullopt;
    return std::pair{first, rest};
}
} // namespace detail

std::string SlotKey::stringValue() const {
    return display.uuidString() + "/" + toString(role);
}

std::optional<SlotKey> SlotKey::fromStringValue(std::string_view text) {
    auto pieces = detail::splitTwoPieces(text);
    if (!pieces)
        return std::nullopt;
    auto display = UUID::fromString(pieces->first);
    auto role = slotRoleFromString(pieces->second);
    if (!display || !role)
        return std::nullopt;
    return SlotKey{*display, *role};
}

SlotKey SlotKey::fromJSON(const Json& json) {
    std::string text = decodeString(json, "slot");
    auto key = fromStringValue(text);
    if (!key)
        fail("Bad slot " + text);
    return *key;
}

coding::Json SlotKey::toJSON() const {
    return stringValue();
}

} // namespace marivolt
