/*
 * Supplies the card background, the badges and the vote count text that the board's views have in
 * common. feedbackSurface is the way in to the card and configures the modifier, which picks its
 * colours when it is drawn; both badge types pass their name and colour to one helper, so they
 * look alike.
 */
#include "PelwarnProduct/Views/FeedbackStyle.hpp"

#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/NumberFormatter.hpp"
#include "Platform/foundation/TextCase.hpp"

namespace pelwarn {

namespace dc = platform::declarative;
using dc::AnyView;

AnyView FeedbackSurfaceModifier::body(AnyView content) const {
    const auto shape = dc::RoundedRectangle(cornerRadius, dc::RoundedCornerStyle::continuous);
    // An overlay needs the opaque fill because other content lies beneath it; the faint tint would
    // let that show through.
    const auto fill = isOverlay ? dc::Color::system(platform::ui::SystemColor::windowBackground)
                                : dc::Color::primary().opacity(kFillOpacity);
    const double borderOpacity =
        *contrast == dc::ColorSchemeContrast::increased ? kIncreasedContrastBorderOpacity : kBorderOpacity;
    return content.background(shape.fill(fill))
        .overlay(shape.strokeBorder(dc::Color::primary().opacity(borderOpacity), dc::StrokeStyle::width(1))
                     .allowsHitTesting(false));
}

// Sets only radius and kind; contrast is left to come from the environment.
AnyView feedbackSurface(AnyView content, double cornerRadius, bool isOverlay) {
    FeedbackSurfaceModifier modifier;
    modifier.cornerRadius = cornerRadius;
    modifier.isOverlay = isOverlay;
    return content.modifier(std::move(modifier));
}

namespace {

AnyView badge(const std::string& name, dc::Color color) {
    return dc::Text::verbatim(platform::foundation::uppercased(name))
        .font(dc::Font::system(10, dc::FontWeight::semibold))
        .foregroundColor(color)
        .padding(dc::EdgeInsets{2, 6, 2, 6})
        .background(dc::RoundedRectangle(4, dc::RoundedCornerStyle::continuous).fill(color.opacity(0.15)))
        .fixedSize(); // a badge is never squeezed: the title beside it gives way
}

} // namespace

AnyView FeedbackStatusBadge::body() const {
    return badge(displayName(status), color(status));
}

AnyView FeedbackCategoryBadge::body() const {
    return badge(displayName(category), color(category));
}

std::string formattedVoteCount(std::int64_t count) {
    // Built on the first call and then reused, together with the locale that was current at that
    // moment.
    static const platform::foundation::NumberFormatter formatter = [] {
        platform::foundation::NumberFormatter::Settings settings;
        settings.style = platform::foundation::NumberFormatter::Style::decimal;
        settings.maximumFractionDigits = 0;
        return platform::foundation::NumberFormatter(settings, platform::foundation::Locale::current());
    }();
    // If the formatter yields no string, the plain digits are used: 1234 then reads "1234" without
    // grouping.
    return formatter.string(static_cast<double>(count)).value_or(std::to_string(count));
}

} // namespace pelwarn
