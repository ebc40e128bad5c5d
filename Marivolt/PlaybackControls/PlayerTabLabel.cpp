/*
 * Builds the label as one row of thumbnail, text column and accessory, laid out at its full
 * natural width and then cut to the space on offer. IdealOrSmallerWidth reports the reduced size
 * but places the row unreduced, so it depends on the rectangular clip that body applies around it.
 * Thumbnail and texts take their identity from their URL or string, which makes a changed value a
 * new view that fades in over the old one.
 */
#include "Marivolt/PlaybackControls/PlayerTabLabel.hpp"

#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnCore/Extensions/DynamicColors.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <algorithm>

namespace marivolt {

using namespace platform::declarative;

// With a maxWidth of 260, a row of ideal width 300 reports 260 when no width is proposed and 200
// when 200 is offered; a row of ideal width 180 reports 180 even when 400 is offered.
Size IdealOrSmallerWidth::sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
    if (subviews.empty())
        return Size{0, 0};
    const Size ideal = subviews.front().sizeThatFits(ProposedSize(measuringWidth, proposal.height));
    const double offered = proposal.width.value_or(ideal.width);
    return Size{std::min(std::min(maxWidth, offered), ideal.width), ideal.height};
}

// The width proposed must match the one used for measuring, or the row would lay itself out
// differently from what was reported. Anchoring at the top leading corner makes the overflow fall
// on the trailing side.
void IdealOrSmallerWidth::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
    if (subviews.empty())
        return;
    // The child keeps its ideal width; what runs past the bounds is cut by the label's clip.
    subviews.front().place(bounds.origin, UnitPoint::topLeading(),
                           ProposedSize(measuringWidth, bounds.size.height));
}

std::optional<Image> thumbnailImage(const std::string& url) {
    const auto parsed = platform::foundation::URL::parse(url);
    // Other URLs are turned away here, so drawing a label never starts a download.
    if (!parsed || !parsed->isFileURL())
        return std::nullopt;
    const auto path = parsed->filePath();
    if (!path)
        return std::nullopt;
    return Image::referencing(platform::graphics::FileImage::byReferencing(*path));
}

namespace {

RoundedRectangle corner(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

AnyView thumbnail(const std::optional<std::string>& url, const std::optional<std::string>& badgeSymbol) {
    AnyView picture;
    // No URL gives the grey placeholder; a URL that yields no image gives a clear area of the same
    // 1.6 ratio, which still takes part in the fade.
    if (url) {
        auto image = thumbnailImage(*url);
        AnyView shown = image ? AnyView(image->resizable()).aspectRatio(1.6, ContentMode::fill)
                              : AnyView(Color::clear()).aspectRatio(1.6, ContentMode::fill);
        picture = shown.id(*url).transition(AnyTransition::opacity());
    } else {
        picture = AnyView(Color::gray().opacity(0.8)).aspectRatio(1.6, ContentMode::fit);
    }
    // The clip after the frame rounds the fixed 54.4 x 34 box itself, since a filling picture may
    // come out larger than that.
    AnyView framed =
        AnyView(ZStack(Alignment::center(), {picture}))
            .clipShape(AnyShape(corner(6)))
            .animation(pelwarn::quickEaseInOut(), url)
            .frame(PlayerTabLabel::thumbnailWidth, PlayerTabLabel::thumbnailHeight)
            .clipShape(AnyShape(corner(6)))
            .overlay(
                blendMode(corner(6).strokeBorder(Color::white(), 0.5), BlendMode::lighten).opacity(0.12));
    if (!badgeSymbol)
        return framed;
    // Laid over the finished thumbnail, after its clips, so the rounded corner doesn't cut the
    // badge. The inner padding widens the dark circle and the outer one keeps it off the edge.
    AnyView badge = AnyView(Image::systemName(*badgeSymbol))
                        .font(Font::system(8, FontWeight::bold))
                        .foregroundColor(Color::white())
                        .padding(3)
                        .background(Circle().fill(Color::black().opacity(0.55)))
                        .padding(2);
    return framed.overlay(std::move(badge), Alignment::bottomTrailing());
}

// A new text fades in over the old one as it fades out: the text's identity is its string.
AnyView crossFading(AnyView text, const std::string& value) {
    return AnyView(ZStack(Alignment::leading(), {text.id(value).transition(AnyTransition::opacity())}))
        .animation(pelwarn::quickEaseInOut(), value);
}

// The horizontal fixedSize keeps both lines at their full width, so a long title is cut by the
// label's clip and not shortened with an ellipsis.
AnyView textColumn(const std::string& title, const std::string& subtitle) {
    AnyView titleText = AnyView(Text::verbatim(title).font(Font::system(13, FontWeight::medium)))
                            .foregroundColor(Color::system(platform::ui::SystemColor::headerText))
                            .fixedSize(true, false);
    titleText = crossFading(std::move(titleText), title);
    AnyView subtitleText = AnyView(Text::verbatim(subtitle).kerning(-0.15).font(Font::system(11)))
                               .foregroundColor(pelwarn::DynamicColor::midLabel().color())
                               .fixedSize(true, false);
    subtitleText = crossFading(std::move(subtitleText), subtitle);
    return AnyView(VStack(HorizontalAlignment::leading, 2, {std::move(titleText), std::move(subtitleText)}))
        .padding(edgeTrailing, 4);
}

} // namespace

AnyView PlayerTabLabel::body() const {
    AnyView row = HStack(VerticalAlignment::center, 8,
                         {thumbnail(thumbnailURL, badgeSymbol), textColumn(title, subtitle), accessory});
    // The clip has to surround the layout, because the row inside may be wider than the size it
    // reports. The trailing padding comes after the clip and so stays empty.
    return AnyView(layout(IdealOrSmallerWidth{.maxWidth = maxWidth}, {std::move(row)}))
        .clipShape(AnyShape(Rectangle{}), false)
        .padding(edgeTrailing, 6)
        .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::leading()});
}

} // namespace marivolt
