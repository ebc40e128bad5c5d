#pragma once

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The five statistic cards of a profile header (uploads, downloads and likes, a divider, then
// library and favourites) as the children of the header's statistics row.
struct ProfileStatisticsCards {
    enum class Visibility { loading, hidden, shown };
    // What the cards say for the profile on screen: placeholders while a public profile's
    // statistics load (all five, the uploads too), "-" without a public profile, else numbers.
    static Visibility visibility(bool hasProfile, bool isPublic, bool isLoadingStats);

    // A count as a whole number in the locale's grouping ("1,234" in English).
    static std::string formatted(std::int64_t value, const platform::foundation::Locale& locale);
    // A card's number text; none stands for the placeholder.
    static std::optional<std::string> numberText(Visibility visibility, std::int64_t value,
                                                 const platform::foundation::Locale& locale);

    Visibility shown = Visibility::hidden;
    std::int64_t uploads = 0;
    std::int64_t downloads = 0;
    std::int64_t likes = 0;
    std::int64_t library = 0;
    std::int64_t favorites = 0;

    std::vector<platform::declarative::AnyView> cards() const;
};

} // namespace marivolt
