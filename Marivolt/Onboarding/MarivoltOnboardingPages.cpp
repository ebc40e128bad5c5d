/*
 * Lays out the five onboarding pages from a few shared helpers: an illustration on top, then a
 * title and a short text, all centred. The helpers fix wrapping, text widths and the way artwork
 * reaches into the card's margins, so the pages differ mainly in spacing, sizes and wording. No
 * page has navigation buttons of its own; the styles page passes its result out through the
 * binding it was given.
 */
#include "Marivolt/Onboarding/MarivoltOnboardingPages.hpp"

#include "Marivolt/Onboarding/IPhoneInterestArtworkView.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingArtwork.hpp"
#include "Marivolt/Onboarding/MarivoltStylePickerView.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/graphics/FileImage.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::LocalizedStringKey;

namespace {

// Growing to all the offered space gives every page the same outer size whatever its content, with
// the content centred inside.
AnyView page(AnyView content) {
    return content.frame(
        declarative::FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity});
}

// Centred, wrapping, never compressed in height.
AnyView wrapping(AnyView text) {
    // Width still follows the space offered while height takes what the text needs, so a longer
    // translation wraps onto more lines instead of being cut off.
    return text.multilineTextAlignment(declarative::TextAlignment::center).fixedSize(false, true);
}

// Sets no colour, leaving callers free to add one to the result.
AnyView title(LocalizedStringKey key, double size) {
    return wrapping(AnyView(declarative::Text(std::move(key))).font(Font::system(size, FontWeight::bold)));
}

AnyView bodyText(LocalizedStringKey key, double size, double maxWidth) {
    // The width limit goes around the wrapped text, so lines break at `maxWidth` even where the
    // card offers more; the colour is primary at 70 percent, which follows light and dark
    // appearance.
    return wrapping(AnyView(declarative::Text(std::move(key)))
                        .font(Font::system(size, FontWeight::medium))
                        .foregroundColor(Color::primary().opacity(0.7)))
        .frame(declarative::FlexibleFrame{.maxWidth = maxWidth});
}

// A 500 x 250 artwork bleeding into the card's page padding.
AnyView bleedingArtwork(AnyView artwork) {
    // The frame comes first, then negative padding shrinks only the space the layout counts: 500 -
    // 2 * 29 = 442 wide, exactly the 510 card less its two 34 paddings, and 250 - 12 - 28 = 210
    // high. The picture is still drawn at full size and overlaps its surroundings. Being
    // decoration, it is hidden from assistive technologies.
    return declarative::accessibilityHidden(artwork.frame(500, 250)
                                                .padding(declarative::edgesHorizontal, -29)
                                                .padding(declarative::edgeTop, -12)
                                                .padding(declarative::edgeBottom, -28));
}

AnyView column(double spacing, std::vector<AnyView> children) {
    return AnyView(
        declarative::VStack(declarative::HorizontalAlignment::center, spacing, std::move(children)));
}

} // namespace

AnyView onboardingResourceImage(const std::string& name) {
    // A missing file gives a clear colour, which takes up the frame offered to it, so the texts
    // below do not move.
    const auto file = pelwarn::Bundle::main().pathForResource(name, "png");
    if (!file)
        return AnyView(declarative::Color::clear());
    // The image must be resizable for a surrounding frame to scale it; fitting then keeps its
    // proportions and leaves spare room rather than cropping.
    return AnyView(declarative::Image::referencing(platform::graphics::FileImage::byReferencing(*file))
                       .resizable())
        .aspectRatio(declarative::ContentMode::fit);
}

AnyView MarivoltWelcomeOnboardingPage::body() const {
    // The fixed frame is what the illustration measures itself against: 390 x 195 yields an icon
    // of about 168 and a tinted glow copy of about 369.
    return page(column(
        26, {AnyView(MarivoltOnboardingWindowIconMock(appIcon)).frame(390, 195),
             column(14, {title("Welcome to Marivolt", 34).foregroundColor(Color::primary()),
                         bodyText(
                             "Bring your Mac to life with beautiful animated wallpapers for your desktop and "
                             "Lock Screen.",
                             16, 390)})}));
}

AnyView MarivoltStylesOnboardingPage::body() const {
    // The picker works on the caller's binding, so each choice reaches the flow, which recomputes
    // the step's button and message from the same set.
    AnyView picker(MarivoltStylePickerView(selectedInterests, MarivoltStylePickerView::Size::regular, true, 0,
                                           MarivoltStylePickerView::defaultSelectionAnimation(),
                                           MarivoltStylePickerView::displayOrder()));
    // The number in the text comes from `minimumSelectionCount`. The flow passes its own
    // validation minimum for it, so the wording and the rule agree.
    return page(
        column(20, {column(10, {AnyView(declarative::Text(LocalizedStringKey("Pick your style")))
                                    .font(Font::system(34, FontWeight::bold))
                                    .foregroundColor(Color::primary()),
                                bodyText(LocalizedStringKey(
                                             "Marivolt will curate your favorite styles in the Discover tab. "
                                             "Choose at least %lld styles.",
                                             {declarative::FormatArgument(minimumSelectionCount)}),
                                         15, 400)}),
                    picker.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity})}));
}

AnyView MarivoltCollectionsOnboardingPage::body() const {
    // Serves both as a first-run page and as a standalone introduction; what differs, such as the
    // decline button and the card's height, is added outside it.
    return page(column(
        20,
        {bleedingArtwork(onboardingResourceImage("CollectionsIntroduction")),
         column(12,
                {wrapping(AnyView(declarative::Text(LocalizedStringKey("Meet Collections")))
                              .font(Font::system(34, FontWeight::bold))),
                 wrapping(
                     AnyView(declarative::Text(LocalizedStringKey("A little inspiration for your desktop.")))
                         .font(Font::system(17, FontWeight::semibold))),
                 bodyText("Explore curated sets of animated wallpapers, brought together by mood, style and "
                          "theme. Find your next favorite in Discover.",
                          15, 400)})}));
}

AnyView MarivoltIPhoneInterestOnboardingPage::body() const {
    return page(column(
        20,
        {bleedingArtwork(AnyView(IPhoneInterestArtworkView())),
         column(12,
                {declarative::accessibilityAddTraits(title("Want Marivolt on your iPhone?", 30),
                                                     declarative::AccessibilityTraits::isHeader),
                 bodyText("We're exploring Marivolt for iPhone, with the same curated wallpapers you use on "
                          "your Mac. Interested?",
                          15, 400)})}));
}

AnyView MarivoltLockScreenOnboardingPage::body() const {
    return page(column(
        22,
        {AnyView(MarivoltLockScreenMock()).frame(357, 238),
         column(12, {title("Lock Screen support", 34).foregroundColor(Color::primary()),
                     bodyText("Your selected marivolt keeps playing on the Lock Screen, just like a native "
                              "wallpaper.",
                              15, 400)})}));
}

} // namespace marivolt
