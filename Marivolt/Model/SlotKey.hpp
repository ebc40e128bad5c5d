#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marivolt {

// Which place of a display: its desktop or its Lock Screen.
enum class SlotRole { desktop, lockScreen };

const std::vector<SlotRole>& allSlotRoles();
std::string toString(SlotRole role);
std::optional<SlotRole> slotRoleFromString(std::string_view text);
// Throws coding::DecodingError on any other string.
SlotRole slotRoleFromJSON(const coding::Json& json);

// One slot: a display's desktop or Lock Screen. Ordered by display, then role, which is also the
// order of the string forms.
struct SlotKey {
    platform::foundation::UUID display;
    SlotRole role = SlotRole::desktop;

    // "<UPPER-CASE UUID>/desktop" or "<UPPER-CASE UUID>/lockScreen".
    std::string stringValue() const;
    // The display UUID in either case, "/", and the role spelt exactly; anything else is none.
    static std::optional<SlotKey> fromStringValue(std::string_view text);

    auto operator<=>(const SlotKey&) const = default;
    bool operator==(const SlotKey&) const = default;

    coding::Json toJSON() const;
    // Throws coding::DecodingError "Bad slot <text>".
    static SlotKey fromJSON(const coding::Json& json);
};

namespace detail {
// Splits "a/b..." into the first piece and the rest: leading "/" are skipped, the rest is kept
// whole, an empty rest counts as absent. None unless there are exactly two pieces.
std::optional<std::pair<std::string_view, std::string_view>> splitTwoPieces(std::string_view text);
} // namespace detail

} // namespace marivolt
