#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The style interests a user picks; profiles store their raw identifiers. Made from a raw identifier by
// exact, case-sensitive match; every case in display order.
class MarivoltInterest {
public:
    enum Value { cute, anime, gaming, fantasy, scifi, nature, abstract, technology };

    constexpr MarivoltInterest(Value value) : value_(value) {}
    static std::optional<MarivoltInterest> fromRawValue(std::string_view rawValue);
    static const std::vector<MarivoltInterest>& allCases();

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

    bool operator==(const MarivoltInterest&) const = default;

private:
    Value value_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltInterest> {
    std::size_t operator()(const marivolt::MarivoltInterest& item) const noexcept {
        return std::hash<std::string>()(item.rawValue());
    }
};
