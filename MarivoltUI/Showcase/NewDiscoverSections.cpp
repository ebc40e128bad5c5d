/*
 * Builds the view trees of the showcase sections. Sections that make their own cards read the card
 * scale, give each card a fixed scaled frame and put the cards into horizontalRow. The shelf,
 * utility and atmospheric sections instead set a header above NewDiscoverWallpaperShelf, which
 * applies the scale itself. The scale touches card frames only: fonts, spacing and insets keep
 * their point values.
 */
#include "MarivoltUI/Showcase/NewDiscoverSections.hpp"

#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "MarivoltUI/Showcase/NewDiscoverCards.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyShape;
using declarative::AnyView;
namespace Axes = declarative::Axes;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::UnitPoint;
using declarative::VerticalAlignment;
using Sizes = NewDiscoverCardSizes;

namespace {

// A horizontal row of `cards`, 20 points apart, without scroll indicators; the stack's insets
// (2 points above and below, `sideInset` on each side) stay when the row is empty.
AnyView horizontalRow(std::vector<AnyView> cards, double sideInset) {
    // The insets are put on the stack inside the scroll view, not around the scroll view, so they
    // scroll along with the cards: the first card starts at the inset, yet cards can move right up
    // to the row's edges.
    AnyView stack = AnyView(declarative::HStack(VerticalAlignment::center, 20, std::move(cards)));
    if (sideInset > 0)
        stack = stack.padding(declarative::edgesHorizontal, sideInset);
    stack = stack.padding(declarative::edgesVertical, 2);
    return declarative::scrollIndicators(AnyView(declarative::ScrollView(Axes::horizontal, true, std::move(stack))),
                                         declarative::ScrollIndicatorVisibility::hidden);
}

// Lets a section take all the width it is offered and holds its content at the leading edge;
// content narrower than the page would otherwise not fill it.
AnyView leadingFullWidth(AnyView view) {
    return view.frame(
        declarative::FlexibleFrame{.maxWidth = declarative::infinity, .alignment = Alignment::leading()});
}

// The colour is set outside the button, so it reaches label parts that set none of their own, such
// as the "Show All" text and the symbols.
AnyView plainButton(AnyView label) {
    AnyView button = declarative::buttonStyle(AnyView(declarative::Button(std::move(label), [] {})),
                                              declarative::PlainButtonStyle{});
    return button.foregroundColor(Color::secondaryLabel());
}

} // namespace

// The Spacer is part of the row even without the action, so the titles stay at the leading edge in
// both cases. Bottom alignment puts the button level with the subtitle rather than the larger
// title. Title and subtitle are drawn as given, so a caller that wants them localized has to do
// that first.
AnyView NewDiscoverSectionHeader::body() const {
    AnyView titles = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 5,
        {AnyView(Text(title, Font::system(titleSize, FontWeight::bold)).foregroundColor(Color::primary())),
         AnyView(
             Text(subtitle, Font::system(14, FontWeight::medium)).foregroundColor(Color::secondaryLabel()))
             .lineLimit(1)}));
    std::vector<AnyView> parts{std::move(titles), AnyView(declarative::Spacer())};
    if (showsAction) {
        // The chevron's own 10 point font is set closer to it than the 13 point font around the
        // whole label, so it wins for the symbol and the text alone takes the outer one.
        AnyView label = AnyView(declarative::HStack(VerticalAlignment::center, 5,
                                                    {AnyView(Text(uiLocalizedString("Show All"))),
                                                     AnyView(declarative::Image::systemName("chevron.right"))
                                                         .font(Font::system(10, FontWeight::bold))}))
                            .font(Font::system(13, FontWeight::semibold));
        parts.push_back(plainButton(std::move(label)));
    }
    return AnyView(declarative::HStack(VerticalAlignment::bottom, 16, std::move(parts)));
}

AnyView NewDiscoverIconButton::body() const {
    // The order matters: the frame comes before the background and overlay, so both circles are 34
    // points across instead of hugging the symbol. strokeBorder draws its line inside the circle's
    // edge, which keeps the outer size at 34.
    AnyView label = AnyView(declarative::Image::systemName(systemName))
                        .font(Font::system(14, FontWeight::semibold))
                        .frame(34, 34)
                        .background(declarative::Circle{}.fill(Color::white().opacity(0.08)))
                        .overlay(declarative::Circle{}.strokeBorder(Color::white().opacity(0.12), 1));
    return plainButton(std::move(label));
}

AnyView NewDiscoverHeroSection::body() const {
    // Without a value from a surrounding view the scale is 1.0. At 1.5 a hero card measures 480 x
    // 300.
    const double s = *cardScale;
    // Aligning on the last text baseline sets the icon button against the "Find a new favorite."
    // line, not the large title above it.
    AnyView titleBlock = AnyView(declarative::HStack(
        VerticalAlignment::lastTextBaseline, std::nullopt,
        {AnyView(declarative::VStack(
             HorizontalAlignment::leading, 4,
             {AnyView(Text(uiLocalizedString("Discover"), Font::system(34, FontWeight::bold))
                          .foregroundColor(Color::primary())),
              AnyView(Text(uiLocalizedString("Find a new favorite."), Font::system(15, FontWeight::medium))
                          .foregroundColor(Color::secondaryLabel()))})),
         AnyView(declarative::Spacer()), AnyView(NewDiscoverIconButton("slider.horizontal.3"))}));
    std::vector<AnyView> cards;
    // The id ties a card's identity to its item instead of its place in the row, so reordering
    // items moves cards rather than turning one into another. Items in one row therefore need
    // distinct ids.
    for (const auto& item : items)
        cards.push_back(AnyView(NewDiscoverFeaturedCard(item))
                            .frame(Sizes::heroWidth * s, Sizes::heroHeight * s)
                            .id(item.id.uuidString()));
    // Neither the title block nor the row has a side inset here, unlike the other sections with
    // their 40 points, so any side margin has to come from the view that holds this section.
    return AnyView(declarative::VStack(HorizontalAlignment::leading, 14,
                                       {std::move(titleBlock), horizontalRow(cards, 0)}));
}

AnyView NewDiscoverCollectionSection::body() const {
    const double s = *cardScale;
    // The header's side padding of 40 equals the inset given to horizontalRow below, which lines
    // the title up with the first card. Change both together.
    AnyView header =
        AnyView(NewDiscoverSectionHeader("Collections For You", "A whole mood, handpicked.", true, 22))
            .padding(declarative::edgeTop, 24)
            .padding(declarative::edgesHorizontal, 40);
    std::vector<AnyView> cards;
    for (const auto& collection : collections)
        cards.push_back(AnyView(NewDiscoverCollectionCard(collection))
                            .frame(Sizes::collectionWidth * s, Sizes::collectionHeight * s)
                            .id(collection.id.uuidString()));
    AnyView stack = AnyView(declarative::VStack(HorizontalAlignment::leading, 20,
                                                {std::move(header), horizontalRow(cards, 40)}))
                        .padding(declarative::edgeBottom, 24);
    return leadingFullWidth(std::move(stack));
}

// cardWidth and cardHeight are sizes before the scale, and this is the one place where they are
// multiplied. A caller passing sizes already scaled would have the scale applied twice: 240 x 150
// at 1.5 gives 360 x 225 here, but 540 x 337.5 if scaled beforehand.
AnyView NewDiscoverWallpaperShelf::body() const {
    const double s = *cardScale;
    std::vector<AnyView> cards;
    for (const auto& item : items)
        cards.push_back(AnyView(NewDiscoverWallpaperCard(item))
                            .frame(cardWidth * s, cardHeight * s)
                            .id(item.id.uuidString()));
    return horizontalRow(std::move(cards), 40);
}

// The side padding is on the header alone. Around the whole stack it would narrow the scrolling
// row too and cut cards off 40 points before the page's edge.
AnyView NewDiscoverShelfSection::body() const {
    AnyView header = AnyView(NewDiscoverSectionHeader(section.title, section.subtitle, true, 22))
                         .padding(declarative::edgeTop, 36)
                         .padding(declarative::edgesHorizontal, 40);
    AnyView stack =
        AnyView(declarative::VStack(HorizontalAlignment::leading, 24,
                                    {std::move(header),
                                     AnyView(NewDiscoverWallpaperShelf(section.wallpapers, Sizes::shelfWidth,
                                                                       Sizes::shelfHeight))}))
            .padding(declarative::edgeBottom, 36);
    return leadingFullWidth(std::move(stack));
}

// Built like NewDiscoverShelfSection but without padding above and below, so the distance to its
// neighbours is left to the page.
AnyView NewDiscoverUtilitySection::body() const {
    AnyView header = AnyView(NewDiscoverSectionHeader(section.title, section.subtitle, true, 22))
                         .padding(declarative::edgesHorizontal, 40);
    return leadingFullWidth(AnyView(declarative::VStack(
        HorizontalAlignment::leading, 24,
        {std::move(header),
         AnyView(NewDiscoverWallpaperShelf(section.wallpapers, Sizes::shelfWidth, Sizes::shelfHeight))})));
}

AnyView NewDiscoverAtmosphericSection::body() const {
    // The small caption sits in a stack of its own with the header, 10 points apart, so that the
    // 32 points of the outer stack separate only this block from the cards. The header has no
    // action here and a larger title, 28 instead of 22.
    AnyView inner =
        AnyView(
            declarative::VStack(
                HorizontalAlignment::leading, 10,
                {AnyView(Text(uiLocalizedString("FAR FROM ORDINARY"), Font::system(10, FontWeight::semibold))
                             .tracking(1.8)
                             .foregroundColor(Color::white().opacity(0.55))),
                 AnyView(NewDiscoverSectionHeader(section.title, section.subtitle, false, 28))}))
            .padding(declarative::edgeTop, 64)
            .padding(declarative::edgesHorizontal, 40);
    // The paddings come before the background, so the backdrop also covers the 64 points above the
    // caption and below the cards. The colour scheme is set last and thus holds for everything
    // inside, including the header's primary and secondary label colours.
    AnyView outer =
        AnyView(declarative::VStack(HorizontalAlignment::leading, 32,
                                    {std::move(inner), AnyView(NewDiscoverWallpaperShelf(
                                                           section.wallpapers, Sizes::atmosphericWidth,
                                                           Sizes::atmosphericHeight))}))
            .padding(declarative::edgeBottom, 64)
            .background(AnyView(NewDiscoverEditorialBackground{}))
            // Light text and dark cards over the editorial background, whatever the appearance.
            .environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
    return leadingFullWidth(std::move(outer));
}

AnyView NewDiscoverEditorialBackground::body() const {
    // The reader supplies the size because the glow radii are in points and have to follow the
    // width.
    return AnyView(declarative::GeometryReader([](const declarative::GeometryProxy& proxy) {
               const auto size = proxy.size();
               const double w = size.width;
               // The centre is given in fractions of the area and the radius in points. At a width
               // of 1000 this glow is centred 720 points from the left and has faded out 650
               // points from there; the second one lies lower left and ends after 450.
               AnyView glow1 = declarative::styleView(declarative::RadialGradient{
                   declarative::Gradient::evenly(
                       {Color::sRGB(0.15, 0.12, 0.30).opacity(0.7), Color::clear()}),
                   UnitPoint{0.72, 0.40}, 0, 0.65 * w});
               AnyView glow2 = declarative::styleView(declarative::RadialGradient{
                   declarative::Gradient::evenly(
                       {Color::sRGB(0.08, 0.20, 0.32).opacity(0.45), Color::clear()}),
                   UnitPoint{0.18, 0.85}, 0, 0.45 * w});
               // With the three colours spread evenly, the shade is 30% black at the top, clear
               // halfway down and 35% black at the bottom.
               AnyView shade = declarative::styleView(declarative::LinearGradient{
                   declarative::Gradient::evenly(
                       {Color::black().opacity(0.30), Color::clear(), Color::black().opacity(0.35)}),
                   UnitPoint::top(), UnitPoint::bottom()});
               // Layers are listed back to front: the opaque base first, then the glows, and the
               // shade last so that it darkens the glows too. The frame and clip hold the result
               // to the size the reader reported.
               return AnyView(declarative::ZStack(
                                  {AnyView(Color::sRGB(0.025, 0.035, 0.075)), glow1, glow2, shade}))
                   .frame(size.width, size.height)
                   .clipShape(AnyShape(declarative::Rectangle{}), false);
           }))
        .allowsHitTesting(false);
}

} // namespace marivolt
