#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The wallpaper categories; wallpaper records store their raw identifiers in "categoryIdentifier". Made from
// a raw identifier by exact, case-sensitive match; every case in display order.
class MarivoltCategory {
public:
    enum Value {
        abstract,
        anime,
        gaming,
        fantasy,
        moviesTv,
        music,
        scifi,
        animals,
        landscape,
        sports,
        technology,
        other
    };

    constexpr MarivoltCategory(Value value) : value_(value) {}
    static std::optional<MarivoltCategory> fromRawValue(std::string_view rawValue);
    static const std::vector<MarivoltCategory>& allCases();

    Value value() const { return value_; }
    const std::string& rawValue() const;
    // The identity: the raw identifier.
    const std::string& id() const { return rawValue(); }
    // The English display name without localization.
    const std::string& title() const;
    // The display name and description, localized through the kit's string table.
    std::string displayName() const;
    std::string descriptionText() const;
    const std::string& symbolName() const;
    // The identifier a wallpaper's category is stored and submitted under: "sci-fi", "movies-tv",
    // and every other case's raw value lower-cased.
    std::string categoryIdentifier() const;

    bool operator==(const MarivoltCategory&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltCategory> {
    std::size_t operator()(const marivolt::MarivoltCategory& item) const noexcept {
        return std::hash<std::string>()(item.rawValue());
    }
};
