/*
 * Builds a collection's tile in two stages. The constructor cleans the description and makes the
 * artwork, and the body then stacks artwork, caption band and text inside a geometry reader,
 * because their frames depend on the size offered. Corner rounding and the accessibility element
 * are put around the finished stack, outside the reader. The text is fixed to white and the band
 * to the dark scheme, so the caption does not follow the app's light or dark appearance.
 */
#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"

#include "MarivoltUI/Cards/CardCaptionMaterial.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "Platform/foundation/TextTrimming.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using Layout = DiscoverCollectionPosterLayout;

// The artwork is made here and the callback is not kept, so a change in what it would return needs
// a new poster. An empty callback gives an empty view, which lets the body frame and clip the
// artwork without a check.
DiscoverCollectionPoster::DiscoverCollectionPoster(std::string posterTitle, std::int64_t wallpaperCount,
                                                   const std::string& text, CardImage band,
                                                   const std::function<AnyView()>& makeArtwork)
    : title(std::move(posterTitle)), count(wallpaperCount),
      description(platform::foundation::trimmingWhitespaceAndNewlines(text)), captionImage(std::move(band)),
      artwork(makeArtwork ? makeArtwork() : AnyView(declarative::EmptyView())) {}

std::string DiscoverCollectionPoster::accessibilityLabel(const std::string& title, std::int64_t count,
                                                         const std::string& language) {
    const std::string format = language.empty() ? uiLocalizedString(accessibilityLabelKey)
                                                : uiLocalizedString(accessibilityLabelKey, language);
    // The arguments follow the order of the key's placeholders, the title for %@ and the count for
    // %lld: with the key itself as the format, "Coast" and 12 give "Coast, 12 wallpapers".
    return declarative::formatLocalized(format, {title, count});
}

AnyView DiscoverCollectionPoster::body() const {
    // The reader's closure takes copies and not `this`, so it does not depend on this view value
    // still existing when it is run.
    const auto art = artwork;
    const auto band = captionImage;
    const auto heading = title;
    const auto text = description;
    AnyView poster = declarative::GeometryReader([art, band, heading,
                                                  text](const declarative::GeometryProxy& proxy) {
        const auto size = proxy.size();
        AnyView caption;
        if (band) {
            // The black goes on before the mask, so the darkening fades together with the picture;
            // added after it, it would cover the strip's whole rectangle evenly.
            AnyView strip = band.resizable()
                                .interpolation(declarative::Interpolation::high)
                                .overlay(AnyView(Color::black().opacity(0.2)));
            caption = declarative::mask(
                std::move(strip), declarative::styleView(declarative::LinearGradient{
                                      CardCaptionMaterial::fadeGradient(), declarative::UnitPoint::top(),
                                      declarative::UnitPoint::bottom()}));
        } else {
            caption = CardCaptionMaterial();
        }
        // Both kinds of band get the same frame: a poster 300 points high has a band of 180, one
        // of 120 has a band of 120.
        caption = caption.environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark)
                      .frame(size.width, std::min(size.height, Layout::captionMaxHeight))
                      .allowsHitTesting(false);

        const Font descriptionFont = Font::system(Layout::descriptionSize, FontWeight::medium);
        // The two description lines are always reserved: an invisible two-line text holds them.
        AnyView reserved = AnyView(declarative::Text("\u00A0\n\u00A0", descriptionFont)).hidden();
        AnyView shown =
            AnyView(declarative::Text(text.empty() ? std::string("\u00A0") : text, descriptionFont))
                .foregroundColor(Color::white().opacity(0.72))
                .lineLimit(2);
        // The stack is as high as the reserved lines, so the title's bottom edge stays in place
        // whether the description has no line, one or two.
        AnyView block =
            AnyView(
                declarative::VStack(
                    declarative::HorizontalAlignment::leading, Layout::textSpacing,
                    {AnyView(declarative::Text(heading, Font::system(Layout::titleSize, FontWeight::bold)))
                         .foregroundColor(Color::white())
                         .lineLimit(2),
                     AnyView(declarative::ZStack(declarative::Alignment::topLeading(), {reserved, shown}))}))
                .padding(Layout::textInset);
        block = declarative::compositingGroup(std::move(block)).allowsHitTesting(false);

        // Artwork that draws beyond its frame is cut first; the overlays then go on in order, the
        // text above the band.
        return art.frame(size.width, size.height)
            .clipShape(AnyShape(declarative::Rectangle{}), false)
            .overlay(std::move(caption), declarative::Alignment::bottom())
            .overlay(std::move(block), declarative::Alignment::bottomLeading());
    });
    poster = poster.clipShape(AnyShape(
        declarative::RoundedRectangle(Layout::cornerRadius, declarative::RoundedCornerStyle::continuous)));
    // The children are hidden from accessibility, so the title and description are not read a
    // second time beside the label and value set below.
    poster =
        declarative::accessibilityElement(std::move(poster), declarative::AccessibilityChildBehavior::ignore);
    poster = declarative::accessibilityLabel(
        std::move(poster),
        declarative::LocalizedStringKey::verbatim(accessibilityLabel(title, count, *language)));
    return declarative::accessibilityValue(std::move(poster),
                                           declarative::LocalizedStringKey::verbatim(description));
}

} // namespace marivolt
