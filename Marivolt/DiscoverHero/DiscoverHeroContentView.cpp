/*
 * Builds the overlay of one hero page: a text column on the left and, on the right, whatever the
 * registered builder returns for the catalog entry. The text column becomes a button with focus
 * ring, tooltip and accessibility texts only when there is an open callback; otherwise it stays
 * bare text. The builder is shared by all pages and looked up each time a body is built, so a page
 * built before it is set gets an empty action column.
 */
#include "Marivolt/DiscoverHero/DiscoverHeroContentView.hpp"

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Focus.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::Font;
using declarative::infinity;
using declarative::Text;

namespace {

// The function-local static is constructed on first use, so the builder can be set even during
// another file's static initialisation. There is one slot: a later builder replaces the earlier
// one.
DiscoverHeroContentView::ActionBuilder& downloadButtonBuilder() {
    static DiscoverHeroContentView::ActionBuilder builder;
    return builder;
}

Color white(double opacity) {
    return Color(platform::graphics::Color::sRGB(1, 1, 1, opacity));
}

AnyView eyebrowPill(const std::string& eyebrow) {
    AnyView label = AnyView(Text(platform::foundation::uppercased(eyebrow)).tracking(1.2))
                        .font(Font::system(11, 700))
                        .foregroundColor(white(0.9))
                        .lineLimit(1)
                        .padding(declarative::edgeLeading | declarative::edgeTrailing, 10)
                        .padding(declarative::edgeTop | declarative::edgeBottom, 5);
    declarative::Capsule capsule;
    capsule.style = declarative::RoundedCornerStyle::continuous;
    // Glass needs major version 26; older systems get a thin material instead, with a half-point
    // border that marks the pill's edge.
    if (platform::system::OperatingSystemVersion::current().majorVersion >= 26) {
        label = declarative::glassEffect(std::move(label), declarative::AnyShape(capsule));
    } else {
        label = declarative::materialBackground(std::move(label), declarative::Material::ultraThin,
                                                declarative::AnyShape(capsule))
                    .overlay(AnyView(capsule.strokeBorder(white(0.18), 0.5)));
    }
    // Set last, around the finished pill, so the background resolves as dark along with the text,
    // whatever the page's appearance; the white label relies on that.
    return label.environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
}

} // namespace

void DiscoverHeroContentView::setDownloadButtonBuilder(ActionBuilder builder) {
    downloadButtonBuilder() = std::move(builder);
}

// The separator is added only when something already stands in the value. Eyebrow "New" with
// details "Calm sea" gives "New. Calm sea"; with empty details it gives "New", and with neither
// the value is empty. Outside the modern layout the details are left out, as they are not shown
// there either.
std::string DiscoverHeroContentView::accessibilityValue(const DiscoverHeroItem& item,
                                                        const std::optional<std::string>& eyebrowTitle,
                                                        bool usesModernPresentation) {
    std::string value;
    auto add = [&](const std::string& part) {
        if (part.empty())
            return;
        if (!value.empty())
            value += ". ";
        value += part;
    };
    if (eyebrowTitle)
        add(*eyebrowTitle);
    if (usesModernPresentation)
        add(item.details);
    return value;
}

AnyView DiscoverHeroContentView::body() const {
    std::vector<AnyView> lines;
    if (eyebrowTitle && !eyebrowTitle->empty())
        lines.push_back(eyebrowPill(*eyebrowTitle).padding(declarative::edgeBottom, 4));
    lines.push_back(declarative::shadow(AnyView(Text(item.title))
                                            .font(Font::system(40, 700))
                                            .foregroundColor(Color::white())
                                            .lineLimit(2),
                                        Color(platform::graphics::Color::sRGB(0, 0, 0, 0.28)), 3, 0, 1));
    if (usesModernPresentation && !item.details.empty())
        lines.push_back(AnyView(Text(item.details))
                            .font(Font::system(14, 500))
                            .foregroundColor(white(0.85))
                            .lineLimit(2));
    AnyView textStack = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 7, std::move(lines)));

    AnyView info;
    if (!onOpen) {
        info = std::move(textStack);
    } else {
        // The frame must come before the content shape: the rectangle then covers the full widened
        // area, so clicks beside or between the lines of text count too, not just those on the
        // glyphs.
        AnyView label = textStack
                            .frame(FlexibleFrame{.maxWidth = infinity,
                                                 .minHeight = kMinimumInfoHeight,
                                                 .alignment = Alignment::leading()})
                            .contentShape(declarative::AnyShape(declarative::Rectangle()));
        AnyView button = declarative::buttonStyle(AnyView(declarative::Button(std::move(label), onOpen)),
                                                  declarative::PlainButtonStyle{});
        button = declarative::focused(std::move(button), isInfoFocused.binding());
        const bool focusedNow = *isInfoFocused;
        declarative::RoundedRectangle ring(6, declarative::RoundedCornerStyle::continuous);
        // The negative padding lets the ring stand 6 points outside the label on each side without
        // changing the layout. It is present but clear when unfocused, and hit testing is off so
        // that it takes no clicks meant for the button.
        button = button.overlay(AnyView(ring.strokeBorder(focusedNow ? white(0.9) : Color::clear(), 2))
                                    .padding(-kFocusRingOutset)
                                    .allowsHitTesting(false));
        const auto help = declarative::LocalizedStringKey("Show details for %@", {item.title});
        button = declarative::help(std::move(button), help);
        button = declarative::accessibilityLabel(std::move(button), help);
        // Verbatim, because this is finished content and not a key to look up in the string
        // tables.
        button = declarative::accessibilityValue(
            std::move(button),
            declarative::LocalizedStringKey::verbatim(accessibilityValue(item, eyebrowTitle, usesModernPresentation)));
        info = std::move(button);
    }

    AnyView action = downloadButtonBuilder() ? downloadButtonBuilder()(item.catalogItem)
                                             : AnyView(declarative::EmptyView());
    // The action keeps its own size and has the higher priority, so a long title gives way to it:
    // the text column gets what remains, up to 760 points, and wraps or truncates within that.
    return AnyView(declarative::HStack(
                       declarative::VerticalAlignment::bottom, 24,
                       {info.frame(FlexibleFrame{.maxWidth = kInfoMaxWidth, .alignment = Alignment::leading()})
                            .layoutPriority(1),
                        AnyView(declarative::Spacer(24)), action.fixedSize().layoutPriority(2)}))
        .padding(declarative::edgeLeading | declarative::edgeTrailing, horizontalContentPadding)
        .padding(declarative::edgeBottom, bottomContentPadding);
}

} // namespace marivolt
