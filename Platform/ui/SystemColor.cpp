/*
 * Resolves a colour identifier to concrete values through one constant table, indexed directly by
 * the enumerator's number. Each row holds four values, and a lookup first picks the normal or the
 * increased-contrast pair, then the light or dark half of it. The same rows serve the lookups by
 * name in both directions and the list of all colours. Direct indexing works only while rows and
 * enumerators share one order, which is checked at compile time. Nothing here changes at run time,
 * so there is no state to set up or guard.
 */
#include "Platform/ui/SystemColor.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace platform::ui {

namespace {

// Takes channels from 0 to 255 and an opacity from 0 to 1. Dividing by 255.0 keeps the fraction:
// 122 becomes about 0.478, where an integer division would give 0.
constexpr graphics::Color rgb(int r, int g, int b, double a = 1) {
    return graphics::Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a);
}

// One row of the table. The fields are filled by position, so their order here must match the
// order of the values in every row.
struct Entry {
    // Must equal the row's index; the lookups rely on it.
    SystemColor color;
    // Views a string literal, so it stays valid for the whole run.
    std::string_view name;
    graphics::Color light;
    graphics::Color dark;
    // Increased contrast: labels lose their translucency, fills darken (light) or brighten (dark).
    graphics::Color lightContrast;
    graphics::Color darkContrast;
};

// The light and dark values follow the reference pictures the screens were drawn against; the
// contrast values are the ones those pictures show with the accessibility option on.
constexpr std::array<Entry, 35> table{{
    {SystemColor::label, "labelColor", rgb(0, 0, 0, 0.85), rgb(255, 255, 255, 0.85), rgb(0, 0, 0),
     rgb(255, 255, 255)},
    {SystemColor::secondaryLabel, "secondaryLabelColor", rgb(0, 0, 0, 0.5), rgb(255, 255, 255, 0.55),
     rgb(0, 0, 0, 0.7), rgb(255, 255, 255, 0.75)},
    {SystemColor::tertiaryLabel, "tertiaryLabelColor", rgb(0, 0, 0, 0.26), rgb(255, 255, 255, 0.25),
     rgb(0, 0, 0, 0.5), rgb(255, 255, 255, 0.5)},
    {SystemColor::quaternaryLabel, "quaternaryLabelColor", rgb(0, 0, 0, 0.1), rgb(255, 255, 255, 0.1),
     rgb(0, 0, 0, 0.3), rgb(255, 255, 255, 0.3)},
    {SystemColor::controlAccent, "controlAccentColor", rgb(0, 122, 255), rgb(10, 132, 255), rgb(0, 64, 221),
     rgb(64, 156, 255)},
    {SystemColor::controlText, "controlTextColor", rgb(0, 0, 0, 0.85), rgb(255, 255, 255, 0.85), rgb(0, 0, 0),
     rgb(255, 255, 255)},
    {SystemColor::disabledControlText, "disabledControlTextColor", rgb(0, 0, 0, 0.25),
     rgb(255, 255, 255, 0.25), rgb(0, 0, 0, 0.45), rgb(255, 255, 255, 0.45)},
    {SystemColor::windowBackground, "windowBackgroundColor", rgb(236, 236, 236), rgb(50, 50, 50),
     rgb(236, 236, 236), rgb(40, 40, 40)},
    {SystemColor::underPageBackground, "underPageBackgroundColor", rgb(150, 150, 150, 0.9), rgb(40, 40, 40),
     rgb(130, 130, 130), rgb(30, 30, 30)},
    {SystemColor::controlBackground, "controlBackgroundColor", rgb(255, 255, 255), rgb(30, 30, 30),
     rgb(255, 255, 255), rgb(0, 0, 0)},
    {SystemColor::textBackground, "textBackgroundColor", rgb(255, 255, 255), rgb(30, 30, 30),
     rgb(255, 255, 255), rgb(0, 0, 0)},
    {SystemColor::alternatingContentBackground0, "alternatingContentBackgroundColor0", rgb(255, 255, 255),
     rgb(30, 30, 30), rgb(255, 255, 255), rgb(0, 0, 0)},
    {SystemColor::alternatingContentBackground1, "alternatingContentBackgroundColor1", rgb(244, 245, 245),
     rgb(255, 255, 255, 0.05), rgb(230, 230, 230), rgb(255, 255, 255, 0.15)},
    {SystemColor::selectedContentBackground, "selectedContentBackgroundColor", rgb(0, 99, 225),
     rgb(0, 88, 208), rgb(0, 64, 200), rgb(0, 110, 255)},
    {SystemColor::unemphasizedSelectedContentBackground, "unemphasizedSelectedContentBackgroundColor",
     rgb(220, 220, 220), rgb(70, 70, 70), rgb(190, 190, 190), rgb(100, 100, 100)},
    {SystemColor::selectedText, "selectedTextColor", rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 0, 0),
     rgb(255, 255, 255)},
    {SystemColor::separator, "separatorColor", rgb(0, 0, 0, 0.1), rgb(255, 255, 255, 0.1), rgb(0, 0, 0, 0.4),
     rgb(255, 255, 255, 0.4)},
    {SystemColor::gridLine, "gridColor", rgb(230, 230, 230), rgb(26, 26, 26), rgb(150, 150, 150),
     rgb(110, 110, 110)},
    {SystemColor::shadow, "shadowColor", rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0), rgb(0, 0, 0)},
    {SystemColor::systemRed, "systemRedColor", rgb(255, 59, 48), rgb(255, 69, 58), rgb(215, 0, 21),
     rgb(255, 105, 97)},
    {SystemColor::systemOrange, "systemOrangeColor", rgb(255, 149, 0), rgb(255, 159, 10), rgb(201, 52, 0),
     rgb(255, 179, 64)},
    {SystemColor::systemYellow, "systemYellowColor", rgb(255, 204, 0), rgb(255, 214, 10), rgb(178, 80, 0),
     rgb(255, 212, 38)},
    {SystemColor::systemGreen, "systemGreenColor", rgb(40, 205, 65), rgb(50, 215, 75), rgb(36, 138, 61),
     rgb(48, 219, 91)},
    {SystemColor::systemMint, "systemMintColor", rgb(0, 199, 190), rgb(99, 230, 226), rgb(12, 129, 123),
     rgb(102, 212, 207)},
    {SystemColor::systemTeal, "systemTealColor", rgb(89, 173, 196), rgb(106, 196, 220), rgb(0, 130, 153),
     rgb(93, 230, 255)},
    {SystemColor::systemCyan, "systemCyanColor", rgb(85, 190, 240), rgb(90, 200, 245), rgb(0, 113, 164),
     rgb(112, 215, 255)},
    {SystemColor::systemBlue, "systemBlueColor", rgb(0, 122, 255), rgb(10, 132, 255), rgb(0, 64, 221),
     rgb(64, 156, 255)},
    {SystemColor::systemIndigo, "systemIndigoColor", rgb(88, 86, 214), rgb(94, 92, 230), rgb(54, 52, 163),
     rgb(125, 122, 255)},
    {SystemColor::systemPurple, "systemPurpleColor", rgb(175, 82, 222), rgb(191, 90, 242), rgb(137, 68, 171),
     rgb(218, 143, 255)},
    {SystemColor::systemPink, "systemPinkColor", rgb(255, 45, 85), rgb(255, 55, 95), rgb(211, 15, 69),
     rgb(255, 100, 130)},
    {SystemColor::systemBrown, "systemBrownColor", rgb(162, 132, 94), rgb(172, 142, 104), rgb(127, 101, 69),
     rgb(181, 148, 105)},
    {SystemColor::systemGray, "systemGrayColor", rgb(142, 142, 147), rgb(152, 152, 157), rgb(108, 108, 112),
     rgb(174, 174, 178)},
    // The text of section, page and table headers and of pressed bar items.
    {SystemColor::headerText, "headerTextColor", rgb(0, 0, 0, 0.85), rgb(255, 255, 255), rgb(0, 0, 0),
     rgb(255, 255, 255)},
    // The ring round the view that has keyboard focus: the accent, half covering what it rings.
    {SystemColor::keyboardFocusIndicator, "keyboardFocusIndicatorColor", rgb(0, 122, 255, 0.5),
     rgb(26, 169, 255, 0.5), rgb(0, 64, 221), rgb(64, 156, 255)},
    // The faintest label level: fills behind selected and hovered rows.
    {SystemColor::quinaryLabel, "quinaryLabelColor", rgb(0, 0, 0, 0.05), rgb(255, 255, 255, 0.05),
     rgb(0, 0, 0, 0.2), rgb(255, 255, 255, 0.2)},
}};

// Proves that the row at index i describes the enumerator numbered i; systemRed, for one, is
// number 19 and must be row 19. Too few rows also fail: the array's remaining entries are
// zero-initialised, so their colour reads as label, number 0, at a later index.
constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].color) != i) {
            return false;
        }
    }
    // The loop cannot notice enumerators beyond the last row, so the last one, number 34, is
    // compared with the 35 rows. A colour declared after quinaryLabel must take its place in this
    // line.
    return static_cast<std::size_t>(SystemColor::quinaryLabel) + 1 == table.size();
}
// Swapping two rows or inserting an enumerator without its row stops the build here, instead of
// giving callers another colour's values.
static_assert(tableInOrder(), "the colour table must list every colour in declaration order");

// The identifiers alone, copied from the rows at compile time, since allSystemColors needs them
// next to each other in memory and the table has names and values between them.
constexpr std::array<SystemColor, table.size()> allColors = [] {
    std::array<SystemColor, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        out[i] = table[i].color;
    }
    return out;
}();

} // namespace

// The index is not range-checked, so the argument must be a declared enumerator. For systemRed
// with increased contrast the pair is (215, 0, 21) for light and (255, 105, 97) for dark.
SystemColorValue systemColorValue(SystemColor color, bool increasedContrast) {
    const auto& e = table[static_cast<std::size_t>(color)];
    return increasedContrast ? SystemColorValue{e.lightContrast, e.darkContrast}
                             : SystemColorValue{e.light, e.dark};
}

graphics::Color systemColor(SystemColor color, bool dark, bool increasedContrast) {
    auto value = systemColorValue(color, increasedContrast);
    return dark ? value.dark : value.light;
}

// Has the same unchecked index as systemColorValue. The returned view needs no owner, as it points
// at a literal.
std::string_view systemColorName(SystemColor color) {
    return table[static_cast<std::size_t>(color)].name;
}

// Looks for an exact, case-sensitive match, row by row. The table's names are not always the
// enumerator plus a suffix: "gridColor" gives gridLine, while "gridLine" or an empty string gives
// nothing.
std::optional<SystemColor> systemColorNamed(std::string_view name) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.name == name; });
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->color;
}

// Sets count to the number of elements behind the returned pointer. The array is static, so
// callers may keep the pointer and must not free it.
const SystemColor* allSystemColors(std::size_t& count) {
    count = allColors.size();
    return allColors.data();
}

} // namespace platform::ui
