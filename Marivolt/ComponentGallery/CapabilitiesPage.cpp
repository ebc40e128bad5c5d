/*
 * Shows capability badges over catalog pictures, then a shimmer, two fades and the current
 * diagnostic switches as text. body() copies the wallpaper list and hands out entries by a running
 * index, so neighbouring cards get different pictures while there are enough of them. card()
 * accepts a missing wallpaper or one whose thumbnail has not loaded, which lets the page draw
 * before the catalog is ready; observing the catalog brings the pictures in later. The remaining
 * helpers wrap finished views into rows, strips and rounded frames.
 */
#include "Marivolt/ComponentGallery/CapabilitiesPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "MarivoltUI/Chrome/SceneCapabilityTable.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Effects/FadeGradients.hpp"
#include "MarivoltUI/Effects/Shimmer.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

// Shared by the picture, the badge layer and the caption, which keeps the columns of a row equally
// wide.
constexpr double cardWidth = 200, cardHeight = 125;

// Sizes first and clips second, so that a picture filling its frame is cut to the card's rounded
// corners.
AnyView rounded(AnyView view) {
    return view.frame(cardWidth, cardHeight)
        .clipShape(declarative::AnyShape(declarative::RoundedRectangle(10)));
}

// A wallpaper's picture (a flat colour until it has loaded) with the badge of `set` over it.
AnyView card(const GalleryWallpaper* wallpaper, SceneCapabilities set, const std::string& caption) {
    // Two things can be missing: the wallpaper itself, when the catalog is empty, and its
    // thumbnail. The pointer is tested before it is followed.
    AnyView picture = wallpaper && wallpaper->thumbnail
                          ? AnyView(declarative::Image(wallpaper->thumbnail).resizable())
                                .aspectRatio(declarative::ContentMode::fill)
                          : AnyView(Color::system(platform::ui::SystemColor::alternatingContentBackground1));
    // The picture is rounded on its own first, so its overflow cannot enlarge the stack in which
    // the badge is laid out. The outer call then gives the whole stack the card's size and shape.
    AnyView framed = rounded(
        AnyView(declarative::ZStack(declarative::Alignment::center(),
                                    {rounded(std::move(picture)), AnyView(SceneCapabilitySymbols(set))})));
    // One line within the card's width: a long caption is shortened and does not push the next
    // card aside.
    return AnyView(declarative::VStack(HorizontalAlignment::leading, 6,
                                       {framed, AnyView(Text(caption, Font::system(11))
                                                            .foregroundColor(Color::secondaryLabel())
                                                            .lineLimit(1)
                                                            .frame(cardWidth, std::nullopt))}));
}

using gallery::heading;

AnyView row(std::vector<AnyView> cards) {
    return AnyView(declarative::HStack(VerticalAlignment::top, 16, std::move(cards)));
}

// The gradient is drawn over a background colour so that its transparent end is visible. The width
// of 416 equals two cards and the gap between them in row(): 200 + 16 + 200.
AnyView strip(const std::string& caption, const declarative::Gradient& gradient) {
    AnyView band = declarative::styleView(declarative::LinearGradient{
        gradient, declarative::UnitPoint::leading(), declarative::UnitPoint::trailing()});
    AnyView checked = AnyView(declarative::ZStack(
        declarative::Alignment::center(),
        {AnyView(Color::system(platform::ui::SystemColor::alternatingContentBackground1)), band}));
    return AnyView(declarative::VStack(
        HorizontalAlignment::leading, 4,
        {AnyView(Text(caption, Font::system(11)).foregroundColor(Color::secondaryLabel())),
         checked.frame(416, 28)}));
}

// Reads the switches whenever body() runs, so the text is a snapshot and does not follow a later
// change by itself. An empty mode or token list is shown as "(none)"; a mode that is set appears
// in quotes.
std::string switchesText() {
    const auto& mode = MarivoltPerformanceIsolation::mode();
    const auto tokens = MarivoltPerformanceIsolation::tokens(mode);
    std::string listed;
    // The separator goes in front of every token but the first, so two tokens a and b read "a, b".
    for (const auto& token : tokens)
        listed += (listed.empty() ? "" : ", ") + token;
    return "Performance mode: " + (mode.empty() ? std::string("(none)") : "\"" + mode + "\"") +
           "\nTokens: " + (listed.empty() ? std::string("(none)") : listed) +
           "\nCard promotion diagnostics: " +
           (MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled() ? "on" : "off") +
           "\nView change tracing: " +
           (MarivoltPerformanceIsolation::viewChangesDiagnosticsEnabled() ? "on" : "off");
}

} // namespace

AnyView CapabilitiesPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    // Returns a pointer into the local copy of the list, valid only while body() runs; card()
    // takes what it needs from it at once. Null for an empty catalog, which also avoids a
    // remainder by zero.
    auto wallpaperAt = [&](std::size_t i) -> const GalleryWallpaper* {
        return wallpapers.empty() ? nullptr : &wallpapers[i % wallpapers.size()];
    };
    std::vector<AnyView> single;
    // The index runs on through the combinations below, so they continue with the next wallpapers
    // and do not start again at the first.
    std::size_t next = 0;
    for (const auto& entry : orderedSceneCapabilities())
        single.push_back(card(wallpaperAt(next++), entry.capability, entry.title));

    using S = SceneCapabilities;
    // An empty caption is replaced by summary() of the set in the loop below. The last entry
    // brings its own text because its raw value stands for no symbol.
    const std::pair<S, std::string> combinations[] = {
        {S{S::interactive, S::liveInfo}, ""},
        {S{S::sound, S::daylight}, ""},
        {S{S::interactive, S::sound, S::daylight, S::liveInfo}, ""},
        {S(16), "Raw value 16: no symbol"},
    };
    std::vector<AnyView> combined;
    for (const auto& [set, caption] : combinations)
        combined.push_back(card(wallpaperAt(next++), set, caption.empty() ? summary(set) : caption));

    // The cards' placeholder as they draw it, and the same shimmer over a dark fill, where the
    // band shows plainly.
    auto shimmeringCard = [](Color fill, const std::string& caption) {
        // The shimmer is applied to the bare fill and the result is rounded afterwards, so the
        // moving band is cut to the card's corners as well.
        AnyView placeholder = shimmering(AnyView(fill), true, Shimmer::defaultAnimation(),
                                         Shimmer::defaultGradient(), 0.75, Shimmer::Mode::mask());
        return AnyView(declarative::VStack(
            HorizontalAlignment::leading, 6,
            {rounded(placeholder),
             AnyView(Text(caption, Font::system(11)).foregroundColor(Color::secondaryLabel()))}));
    };
    std::vector<AnyView> loading{
        shimmeringCard(Color::system(platform::ui::SystemColor::alternatingContentBackground1),
                       "Loading placeholder"),
        shimmeringCard(Color::sRGB(0.16, 0.2, 0.3), "The same shimmer over a dark fill")};

    // The label colour follows the light or dark appearance, so the strips stay visible in both.
    const auto ink = Color::label();
    AnyView fades = AnyView(
        declarative::VStack(HorizontalAlignment::leading, 10,
                            {strip("Smooth fade (18 stops)", smoothFadeGradient(ink, Color::clear())),
                             strip("Bézier fade (33 stops)", bezierFadeGradient(ink, Color::clear()))}));

    // The card vectors are moved into their rows here and must not be used afterwards. The order
    // of this list is the order on the page.
    AnyView content = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 14,
        {AnyView(Text("Capabilities", Font::system(22, declarative::FontWeight::bold))),
         AnyView(Text(wallpapers.empty() ? std::string("No catalog wallpapers yet: placeholders stand in.")
                                         : std::to_string(wallpapers.size()) + " wallpapers of the catalog",
                      Font::system(11))
                     .foregroundColor(Color::secondaryLabel())),
         heading("Each capability"), row(std::move(single)), heading("Combinations"),
         row(std::move(combined)), heading("Shimmer"), row(std::move(loading)), heading("Fade gradients"),
         fades, heading("Performance mode and diagnostics"),
         AnyView(Text(switchesText(), Font::system(12).monospaced()))}));
    // The content is padded, then given a frame that can widen with the window, where the
    // alignment keeps it at the left edge.
    return AnyView(declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
        .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})));
}

} // namespace marivolt
