/*
 * Wraps declarative primitives into small views erased to AnyView, so that callers can mix them in
 * one child list. The functions keep no state between calls. Only `tr` and `text` look up a key;
 * `label` and `banner` show the string as given, so it has to be localized beforehand.
 */
#include "MarivoltEditor/Views/EditorViewParts.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "Platform/declarative/Symbols.hpp"

#include <cmath>
#include <numbers>

namespace marivolt::editorviews {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

std::string tr(const std::string& key) {
    return editorLocalizedString(key);
}

AnyView text(const std::string& key) {
    return AnyView(declarative::Text(tr(key)));
}

AnyView label(const std::string& title, const std::string& symbol, bool iconOnly) {
    AnyView image(declarative::Image::systemName(symbol));
    // The title is dropped on this path.
    if (iconOnly)
        return image;
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 4,
                                       {std::move(image), AnyView(declarative::Text(title))}));
}

AnyView disabled(AnyView view, bool isDisabled) {
    if (!isDisabled)
        return view;
    return view.opacity(0.4).allowsHitTesting(false);
}

declarative::AnyShape continuousRect(double radius) {
    return declarative::AnyShape(declarative::RoundedRectangle(radius, declarative::RoundedCornerStyle::continuous));
}

AnyView spinner() {
    std::vector<AnyView> spokes;
    // Count, angle step and opacity ramp belong together: 8 steps of pi/4 make a full turn, and 7
    // is the last index. Opacity runs from 0.25 at i = 0 through about 0.57 at i = 3 to 1 at i =
    // 7.
    for (int i = 0; i < 8; ++i) {
        const double angle = double(i) * std::numbers::pi / 4;
        spokes.push_back(AnyView(declarative::Capsule{}.fill(Color::hierarchical(1)))
                             .frame(2, 5)
                             .opacity(0.25 + 0.75 * double(i) / 7)
                             .offset(5 * std::sin(angle), -5 * std::cos(angle))
                             .rotationEffect(declarative::Angle::fromRadians(angle)));
    }
    return AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(spokes))).frame(16, 16);
}

AnyView banner(const std::string& message) {
    // The spacer keeps symbol and text at the leading edge. Padding comes before the background so
    // that the tint covers the margin too.
    return AnyView(declarative::HStack(
                       declarative::VerticalAlignment::center, std::nullopt,
                       {AnyView(declarative::Image::systemName("exclamationmark.triangle.fill")).foregroundColor(Color::red()),
                        AnyView(declarative::Text(message)).font(Font::caption()).foregroundColor(Color::red()),
                        AnyView(declarative::Spacer())}))
        .padding(declarative::EdgeInsets{4, 8, 4, 8})
        .background(declarative::RoundedRectangle(4, declarative::RoundedCornerStyle::continuous).fill(Color::red().opacity(0.1)));
}

} // namespace marivolt::editorviews
