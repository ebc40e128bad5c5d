/*
 * Sorts a video's pixel size into a resolution tier and an aspect format, and supplies the
 * identifiers, names and symbols to show for them. Each class holds only an enum value, which
 * doubles as the index into a static table in this file. fromRawValue() searches that table to
 * turn a stored identifier back into a value, and the accessors index it directly. Names and
 * descriptions pass through KitResources on every call, while identifiers and symbols are returned
 * as references into the table.
 */
#include "MarivoltKit/Records/MarivoltResolution.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

#include <algorithm>

namespace marivolt {

namespace {

struct TierEntry {
    std::string rawValue;
    std::string name;
    std::string symbol;
};

// Rows must stay in the order of MarivoltResolution::Value, because value_ is used as an unchecked
// index. The table is built once and never changed, so references to its strings stay valid after
// the call.
const std::vector<TierEntry>& tiers() {
    static const std::vector<TierEntry> table{
        {"HD", "1080p and below (1920\u00d71080)", "rectangle.fill"},
        {"QHD", "1440p Quad HD (2560\u00d71440)", "rectangle.portrait.fill"},
        {"4K", "4K Ultra HD (3840\u00d72160)", "4k.tv"},
        {"5K+", "5K and above (5120\u00d72880+)", "display"},
    };
    return table;
}

struct FormatEntry {
    std::string rawValue;
    std::string name;
    std::string description;
    std::string symbol;
    // The bounds are width divided by height; 2.2 as the border between the rows has to match
    // ultrawideThreshold, which does the actual sorting.
    double lower;
    double upper;
};

const std::vector<FormatEntry>& formats() {
    static const std::vector<FormatEntry> table{
        {"Standard", "Standard", "16:9, 16:10, and 4:3 aspect ratios", "rectangle", 0.0, 2.2},
        {"Ultrawide", "Ultrawide", "21:9 and wider aspect ratios", "rectangle.split.1x2", 2.2, 10.0},
    };
    return table;
}

} // namespace

// The match is exact and case-sensitive: "4K" is found at index 2 and gives fourK, while "4k"
// gives none.
std::optional<MarivoltResolution> MarivoltResolution::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < tiers().size(); ++i)
        if (tiers()[i].rawValue == rawValue)
            return MarivoltResolution(static_cast<Value>(i));
    return std::nullopt;
}

// Using the shorter side makes orientation irrelevant: 3840×2160 and 2160×3840 both give fourK.
// The tests must run from the largest down, or the 720 test would catch every bigger size first.
std::optional<MarivoltResolution> MarivoltResolution::fromSize(std::int64_t width, std::int64_t height) {
    std::int64_t shorter = std::min(width, height);
    if (shorter >= 2880)
        return fiveKPlus;
    if (shorter >= 2160)
        return fourK;
    if (shorter >= 1440)
        return qhd;
    if (shorter >= 720)
        return hd;
    return std::nullopt;
}

const std::vector<MarivoltResolution>& MarivoltResolution::allCases() {
    static const std::vector<MarivoltResolution> cases{hd, qhd, fourK, fiveKPlus};
    return cases;
}

const std::string& MarivoltResolution::rawValue() const {
    return tiers()[value_].rawValue;
}
std::string MarivoltResolution::displayName() const {
    return KitResources::localized(tiers()[value_].name);
}
const std::string& MarivoltResolution::symbolName() const {
    return tiers()[value_].symbol;
}

// Multiplying works because the tiers are evenly spaced in enum order: fourK is 2, so the factor
// is 3 and the size 3840×2160. A new tier has to fit this spacing as well as the limits in
// fromSize().
PixelSize MarivoltResolution::minimumSize() const {
    std::int64_t factor = static_cast<std::int64_t>(value_) + 1;
    return {1280 * factor, 720 * factor};
}

bool MarivoltResolution::isSatisfied(std::int64_t width, std::int64_t height) const {
    return std::min(width, height) >= 720 * (static_cast<std::int64_t>(value_) + 1);
}

std::optional<MarivoltFormat> MarivoltFormat::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < formats().size(); ++i)
        if (formats()[i].rawValue == rawValue)
            return MarivoltFormat(static_cast<Value>(i));
    return std::nullopt;
}

std::optional<MarivoltFormat> MarivoltFormat::fromSize(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1)
        return std::nullopt;
    // The casts keep the fraction: 3440×1440 is about 2.39 and so ultrawide, while integer
    // division would give 2 and standard. Portrait sizes have ratios below 1 and are standard.
    return isUltrawide(static_cast<double>(width) / static_cast<double>(height)) ? ultrawide : standard;
}

const std::vector<MarivoltFormat>& MarivoltFormat::allCases() {
    static const std::vector<MarivoltFormat> cases{standard, ultrawide};
    return cases;
}

const std::string& MarivoltFormat::rawValue() const {
    return formats()[value_].rawValue;
}
std::string MarivoltFormat::displayName() const {
    return KitResources::localized(formats()[value_].name);
}
std::string MarivoltFormat::descriptionText() const {
    return KitResources::localized(formats()[value_].description);
}
const std::string& MarivoltFormat::symbolName() const {
    return formats()[value_].symbol;
}
std::pair<double, double> MarivoltFormat::aspectRatioRange() const {
    return {formats()[value_].lower, formats()[value_].upper};
}

} // namespace marivolt
