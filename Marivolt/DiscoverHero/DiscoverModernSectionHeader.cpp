/*
 * Builds a shelf's title block and drives the hero reveal while the page scrolls. The header's
 * body takes its type sizes from metrics and stacks the optional lines around the title, with the
 * action at the end of the row. The scroll modifier wraps the content in a geometry observer,
 * which turns the offset into a fraction for the reveal binding, and then in the snap behaviour.
 * Both work from the same distance, and a disabled modifier reports 0 and snaps nothing.
 */
#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::Text;

// The values are positional: title size, subtitle size, subtitle line limit, stack spacing.
// Reordering the fields of Metrics would reassign them. An editorial shelf gets a 28 point title
// over at most two subtitle lines.
DiscoverModernSectionHeader::Metrics DiscoverModernSectionHeader::metrics(DiscoverModernSectionKind kind) {
    switch (kind) {
    case DiscoverModernSectionKind::hero:
        return {34, 15, 1, 5};
    case DiscoverModernSectionKind::collections:
        return {22, 14, 1, 5};
    case DiscoverModernSectionKind::editorial:
        return {28, 14, 2, 6};
    case DiscoverModernSectionKind::standard:
    case DiscoverModernSectionKind::newest:
        return {17, 14, 1, 5};
    }
    return {17, 14, 1, 5};
}

AnyView DiscoverModernSectionHeader::collectionBadge() {
    AnyView label = AnyView(Text(declarative::LocalizedStringKey("COLLECTION")).tracking(1.2))
                        .font(Font::system(10, FontWeight::bold))
                        .foregroundColor(Color::hierarchical(1))
                        .padding(declarative::edgeLeading | declarative::edgeTrailing, 9)
                        .padding(declarative::edgeTop | declarative::edgeBottom, 5);
    declarative::Capsule capsule;
    capsule.style = declarative::RoundedCornerStyle::continuous;
    if (platform::system::OperatingSystemVersion::current().majorVersion >= 26)
        return declarative::glassEffect(std::move(label), declarative::AnyShape(capsule));
    return declarative::materialBackground(std::move(label), declarative::Material::ultraThin,
                                           declarative::AnyShape(capsule))
        .overlay(AnyView(capsule.strokeBorder(Color::primary().opacity(0.15), 0.5)));
}

AnyView DiscoverModernSectionHeader::body() const {
    const Metrics m = metrics(presentation.kind);
    // Lines are added from top to bottom. Only the title is unconditional, and an eyebrow or
    // subtitle that is present but empty still adds its line.
    std::vector<AnyView> lines;
    if (presentation.isCollection)
        lines.push_back(collectionBadge().padding(declarative::edgeBottom, 2));
    if (presentation.eyebrow)
        lines.push_back(AnyView(Text(platform::foundation::uppercasedInRootLocale(*presentation.eyebrow)).tracking(1.8))
                            .font(Font::system(10, FontWeight::semibold))
                            .foregroundColor(Color::hierarchical(1)));
    lines.push_back(AnyView(Text(presentation.title))
                        .font(Font::system(m.titleSize, FontWeight::bold))
                        .foregroundColor(Color::hierarchical(0)));
    if (presentation.subtitle)
        lines.push_back(AnyView(Text(*presentation.subtitle))
                            .font(Font::system(m.subtitleSize, FontWeight::medium))
                            .foregroundColor(Color::hierarchical(1))
                            .lineLimit(m.subtitleLines));

    std::vector<AnyView> row{
        // The title block is laid out first: the flexible space and the action take what it leaves.
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, m.stackSpacing, std::move(lines)))
            .layoutPriority(1),
        AnyView(declarative::Spacer(16))};
    if (showsAction) {
        AnyView label = AnyView(declarative::HStack(
                                    declarative::VerticalAlignment::center, 5,
                                    {AnyView(Text(declarative::LocalizedStringKey("Show All"))),
                                     AnyView(declarative::Image::systemName("chevron.forward"))
                                         .font(Font::system(11, FontWeight::semibold))}))
                            .font(Font::system(14, FontWeight::medium));
        // A local copy lets the button's closure own its callable; using onShowAll inside the
        // lambda would capture this, tying the button to the lifetime of the header value.
        auto action = onShowAll;
        row.push_back(declarative::buttonStyle(AnyView(declarative::Button(std::move(label),
                                                                           [action] {
                                                                               // Calling an empty std::function throws
                                                                               // std::bad_function_call, so without a callback the
                                                                               // button does nothing.
                                                                               if (action)
                                                                                   action();
                                                                           })),
                                               declarative::PlainButtonStyle{})
                          .foregroundColor(Color::hierarchical(1))
                          .fixedSize()); // the label never wraps
    }
    return AnyView(declarative::HStack(declarative::VerticalAlignment::bottom, 16, std::move(row)));
}

// With distance 400, y = 150 goes to 0, y = 200 goes to 400, and y = 450 is returned as it is. The
// negated comparisons also return y unchanged when either number is NaN.
double DiscoverHeroRevealSnapBehavior::snapped(double y, double distance) {
    if (!(distance > 0) || !(y > 0) || !(y < distance))
        return y;
    return y < distance * 0.5 ? 0 : distance;
}

void DiscoverHeroRevealSnapBehavior::updateTarget(declarative::ScrollTarget& target,
                                                  const declarative::ScrollTargetContext& context) const {
    if (!(context.axes & declarative::Axes::vertical) || !(revealDistance > 0))
        return;
    target.rect.origin.y = snapped(target.rect.origin.y, revealDistance);
}

double DiscoverModernScrollModifier::revealFraction(bool enabled, double distance,
                                                    const declarative::ScrollGeometry& geometry) {
    if (!enabled || !(distance > 0))
        return 0;
    // Adding the top inset moves the zero point: with an inset of 52 and a distance of 300, an
    // offset of -52 gives 0 and an offset of 98 gives 150 / 300 = 0.5.
    const double offset = geometry.contentOffset.y + geometry.contentInsets.top;
    if (!(offset > 0)) // above the top (rubber-banding), or not a number
        return 0;
    const double fraction = std::min(offset / distance, 1.0);
    // Rounding leaves at most 101 distinct values, so over 300 points the fraction changes about
    // every 3 points and smaller movements often cause no write.
    return std::round(fraction * 100) / 100;
}

AnyView DiscoverModernScrollModifier::body(AnyView content) const {
    const bool on = enabled;
    const double d = distance;
    const auto binding = reveal;
    // This copies the shared pointer, not the fraction, so closures made by later bodies with the
    // same state compare against the same stored value.
    const auto last = *lastFraction;
    AnyView observed = declarative::onScrollGeometryChange(
        std::move(content), [on, d, binding, last](const declarative::ScrollGeometry& geometry) {
            const double value = revealFraction(on, d, geometry);
            if (*last && **last == value)
                return;
            *last = value;
            // The fraction is already stored here, so it keeps advancing in freeze mode while the
            // binding stays still. Once the mode is off, the binding is next written when the
            // fraction changes again.
            if (MarivoltPerformanceIsolation::isMode(freezeAtmosphereMode))
                return;
            if (binding.get() != value)
                binding.set(value);
        });
    // A distance of 0 makes the behaviour leave targets alone, so the chain of wrappers is the
    // same whether the modifier is enabled or not.
    AnyView snapping = declarative::scrollTargetBehavior(
        std::move(observed), std::make_shared<DiscoverHeroRevealSnapBehavior>(enabled ? distance : 0));
    AnyView indicators = declarative::scrollIndicators(
        std::move(snapping), enabled ? declarative::ScrollIndicatorVisibility::hidden
                                     : declarative::ScrollIndicatorVisibility::automatic);
    return cardScrollHoverPause(std::move(indicators));
}

} // namespace marivolt
