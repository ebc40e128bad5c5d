/*
 * Builds the view tree of one surface's card and the texts that go with it. body() takes the
 * queue's item from currentItem and the edge from border(), stacks thumbnail, title and subtitle
 * into a label and wraps it in a plain button whose action is `change`. Hovering writes the
 * isHovered state, which body() reads, so the other border comes from a redraw and not from a
 * direct call. Help and accessibility texts are resolved to strings first and then passed on
 * verbatim, so they are not looked up a second time.
 */
#include "Marivolt/DisplaySettingsScreen/SurfaceCard.hpp"

#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"

namespace marivolt::displaysettings {

using namespace platform::declarative;

namespace {

RoundedRectangle continuous(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

} // namespace

std::string SurfaceCard::subtitle() const {
    // Tested before the queue: a new separate surface asks for a choice even when its queue has a
    // current item.
    if (isNewSeparate)
        return LocalizedStringKey("Choose a wallpaper").resolve();
    // An absent queue and an index out of range both give no item: index 2 in a queue of 2 items
    // ends in "Nothing playing".
    if (const auto item = currentItem(queue))
        return item->title;
    return LocalizedStringKey("Nothing playing").resolve();
}

std::string SurfaceCard::accessibilityText() const {
    const auto item = currentItem(queue);
    // "nothing playing" is part of the composition, not a text of its own.
    return LocalizedStringKey("%@, %@", {name.title, item ? item->title : std::string("nothing playing")}).resolve();
}

std::string SurfaceCard::helpText() const {
    return LocalizedStringKey("%@. Click to choose what it plays.", {name.coverage}).resolve();
}

SurfaceCard::Border SurfaceCard::border(bool hovered) const {
    if (hovered)
        return {color, 3};
    return {Color::primary().opacity(0.12), 1};
}

AnyView SurfaceCard::body() const {
    const auto item = currentItem(queue);
    const auto edge = border(isHovered.get());

    // The placeholder is the bottom layer and stays visible when there is no item or its thumbnail
    // is not a file URL.
    std::vector<AnyView> layers{AnyView(Color::secondaryLabel().opacity(0.25))};
    if (item)
        if (auto image = thumbnailImage(item->thumbnailUrl))
            layers.push_back(AnyView(image->resizable()).aspectRatio(std::nullopt, ContentMode::fill));
    // A filling image can be larger than the frame, so the clip comes after it. The border is laid
    // over the clipped result with the same radius 6, and strokeBorder draws inwards, so the 3
    // points of a hovered edge stay within 96 x 60.
    AnyView thumbnail = AnyView(ZStack(Alignment::center(), std::move(layers)))
                            .frame(thumbnailWidth, thumbnailHeight)
                            .clipShape(AnyShape(continuous(6)))
                            .overlay(continuous(6).strokeBorder(edge.color, edge.width));
    if (surface.isLockScreen()) {
        // The first padding is room between the glyph and its circle, the second keeps the badge
        // off the corner.
        AnyView lock = AnyView(Image::systemName("lock.fill"))
                           .font(Font::system(8, FontWeight::bold))
                           .foregroundColor(Color::white())
                           .padding(3)
                           .background(Circle().fill(Color::black().opacity(0.55)))
                           .padding(3);
        thumbnail = thumbnail.overlay(std::move(lock), Alignment::bottomTrailing());
    }

    AnyView title = AnyView(Text::verbatim(name.title)).font(Font::system(11, FontWeight::medium)).lineLimit(1);
    AnyView line = AnyView(Text::verbatim(subtitle()))
                       .font(Font::system(10))
                       .lineLimit(1)
                       .foregroundColor(isNewSeparate ? Color::accentColor() : Color::secondaryLabel());
    // The content shape follows the frame, so the (130 - 96) / 2 = 17 points on either side of the
    // thumbnail take clicks too.
    AnyView label = AnyView(VStack(HorizontalAlignment::center, 5, {std::move(thumbnail), std::move(title), std::move(line)}))
                        .frame(width, std::nullopt)
                        .contentShape(AnyShape(Rectangle()));

    AnyView button = buttonStyle(AnyView(Button(std::move(label), change)), AnyButtonStyle(PlainButtonStyle()));
    // The closure holds the state and not `this`, as this card value may be gone when the pointer
    // moves.
    const auto hovered = isHovered;
    button = onHover(std::move(button), [hovered](bool inside) {
        // Writes on a change only, so a repeated report leaves the state alone.
        if (hovered.get() != inside)
            hovered.set(inside);
    });
    button = help(std::move(button), LocalizedStringKey::verbatim(helpText()));
    button = accessibilityLabel(std::move(button), LocalizedStringKey::verbatim(accessibilityText()));
    return accessibilityHint(std::move(button), LocalizedStringKey("Chooses what this surface plays"));
}

} // namespace marivolt::displaysettings
