/*
 * Turns five counts and one visibility state into the views of a statistics row. visibility()
 * derives the state and cards() reads it from `shown`, passing each count through numberText(),
 * which picks a placeholder, a dash or a formatted number. One state covers the whole row, so the
 * cards cannot disagree.
 */
#include "Marivolt/Profile/Screen/ProfileStatisticsCards.hpp"

#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/NumberFormatter.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace fd = platform::foundation;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

ProfileStatisticsCards::Visibility ProfileStatisticsCards::visibility(bool hasProfile, bool isPublic,
                                                                      bool isLoadingStats) {
    // This test comes before the loading one, so a private or absent profile gives dashes even
    // while isLoadingStats is true.
    if (!hasProfile || !isPublic)
        return Visibility::hidden;
    return isLoadingStats ? Visibility::loading : Visibility::shown;
}

std::string ProfileStatisticsCards::formatted(std::int64_t value, const fd::Locale& locale) {
    fd::NumberFormatter::Settings settings;
    settings.style = fd::NumberFormatter::Style::decimal;
    settings.maximumFractionDigits = 0;
    const fd::NumberFormatter formatter(settings, locale);
    // If the formatter yields no string, the plain digits are used without grouping, so a shown
    // count still has text.
    return formatter.string(static_cast<double>(value)).value_or(std::to_string(value));
}

std::optional<std::string> ProfileStatisticsCards::numberText(Visibility visibility, std::int64_t value,
                                                              const fd::Locale& locale) {
    switch (visibility) {
    case Visibility::loading:
        return std::nullopt;
    case Visibility::hidden:
        return std::string("-");
    case Visibility::shown:
        break;
    }
    return formatted(value, locale);
}

std::vector<AnyView> ProfileStatisticsCards::cards() const {
    // Read once for the row, so the five numbers are grouped alike.
    const auto locale = fd::Locale::current();
    auto card = [&](std::int64_t value, const char* label) {
        auto text = numberText(shown, value, locale);
        AnyView number = text
                             ? AnyView(declarative::Text(*text))
                                   .font(Font::system(Font::title3().size, declarative::FontWeight::semibold))
                             : AnyView(ShimmerPlaceholder(30, 20));
        return AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 2,
            {number, AnyView(declarative::Text(pelwarn::Bundle::main().localizedString(label)))
                         .font(Font::caption())
                         .foregroundColor(Color::hierarchical(1))}));
    };
    // The divider is a child too: the result has six views, and index 3 is not a card.
    return {card(uploads, "Uploads"), card(downloads, "Downloads"),
            card(likes, "Likes"),     declarative::Rectangle{}.fill(Color::hierarchical(2)).frame(1, 24),
            card(library, "Library"), card(favorites, "Favorites")};
}

} // namespace marivolt
