/*
 * Draws one playlist item as a fixed-height row of thumbnail, title, optional playing time and
 * optional remove button, over a background chosen from its selection, drop and hover flags. The
 * choice of background is separate from its drawing: one function ranks the flags and another
 * turns the result into a view. Hover state drives both the background and the remove button's
 * opacity. A task keyed by the item's thumbnail URL fills the image state that the row displays.
 */
#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"

#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/foundation/URL.hpp"

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;

AnyView SelectionHighlightView::body() const {
    using platform::ui::VisualEffectView;
    // Blends with what lies behind the window and follows the window's active state, so the
    // highlight can look different in an inactive window.
    return declarative::VisualEffectView(VisualEffectView::Material::selection,
                                         VisualEffectView::BlendingMode::behindWindow,
                                         VisualEffectView::State::followsWindowActiveState, true);
}

PlaylistItemRowView::Background PlaylistItemRowView::background(bool selected, bool dropTarget,
                                                                bool hovered) {
    // The first flag that holds wins, so the order is the priority. A selected row under the
    // pointer during a drop shows the selection, and a drop target that is also hovered shows the
    // drop colour.
    if (selected)
        return Background::selection;
    if (dropTarget)
        return Background::dropTarget;
    if (hovered)
        return Background::hover;
    return Background::none;
}

std::string PlaylistItemRowView::playingTime(double seconds) {
    // The formatter may give no text for a duration; the row then shows "0:00".
    return pelwarn::DateComponentsFormatter::positionalMinutesSeconds(seconds).value_or("0:00");
}

namespace {

AnyView rowBackground(PlaylistItemRowView::Background kind) {
    const auto shape = declarative::RoundedRectangle(8, declarative::RoundedCornerStyle::continuous);
    // There is no default label, so a compiler can warn when a new kind has no case. The kind
    // without a background leaves the switch and gets the empty view.
    switch (kind) {
    case PlaylistItemRowView::Background::selection:
        return AnyView(SelectionHighlightView()).clipShape(AnyShape(shape));
    case PlaylistItemRowView::Background::dropTarget:
        return shape.fill(Color::accentColor().opacity(0.08));
    case PlaylistItemRowView::Background::hover:
        return shape.fill(Color::primary().opacity(0.06));
    case PlaylistItemRowView::Background::none:
        break;
    }
    return declarative::EmptyView();
}

} // namespace

AnyView PlaylistItemRowView::body() const {
    const bool hovered = *isHovered;
    std::vector<AnyView> parts;
    // The height is fixed and the width follows from the ratio: 54 high at 1.6 gives 86.4 wide.
    parts.push_back(AnyView(CardImageThumbnailView(*image, 5, false, true))
                        .aspectRatio(1.6, declarative::ContentMode::fit)
                        .frame(std::nullopt, 54)
                        .padding(declarative::edgeLeading, 8));
    parts.push_back(AnyView(declarative::Text(item.title, Font::system(15, isSelected ? FontWeight::semibold
                                                                                      : FontWeight::regular)))
                        .lineLimit(2)
                        .padding(declarative::edgeLeading, 15)
                        // Before the spacer: the title wraps only when the row cannot hold it.
                        .layoutPriority(1));
    parts.push_back(declarative::Spacer());
    // An absent duration adds no view at all, whereas a duration that cannot be formatted still
    // shows a time.
    if (item.duration) {
        parts.push_back(
            AnyView(declarative::Text(playingTime(*item.duration), Font::system(12).monospacedDigit())
                        .foregroundColor(Color::hierarchical(1)))
                .padding(declarative::edgeTrailing, 12));
    }
    if (onRemove) {
        AnyView remove = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(declarative::Image::systemName("minus.circle.fill"))
                                            .font(Font::system(16))
                                            .foregroundColor(Color::red()),
                                        onRemove)),
            declarative::PlainButtonStyle{});
        // The button's own click: an inner tap wins over the row's, so removing never also taps.
        remove = declarative::onTapGesture(std::move(remove), [] {});
        // The button is faded and not removed, so it keeps its width and the title does not reflow
        // as the pointer enters and leaves.
        parts.push_back(remove.opacity(hovered ? 1 : 0)
                            .animation(declarative::Animation::easeInOut(0.15), hovered)
                            .padding(declarative::edgeTrailing, 16));
    } else {
        // A clear filler keeps 16 points free at the trailing edge when there is no remove button.
        parts.push_back(AnyView(Color::clear()).frame(16, std::nullopt));
    }

    // The order of the modifiers matters. The background comes before the horizontal padding, so
    // the side margins stay unfilled; the content shape comes after it, so the margins still
    // respond to hovering and clicks.
    AnyView row = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0, std::move(parts)))
                      .frame(std::nullopt, rowHeight)
                      .background(rowBackground(background(isSelected, isDropTarget, hovered)))
                      .padding(declarative::edgesHorizontal, sideMargin)
                      .contentShape(AnyShape(declarative::Rectangle{}));
    const auto hoverState = isHovered;
    row = declarative::onHover(std::move(row), [hoverState](bool inside) { hoverState.set(inside); });
    row = declarative::onTapGesture(std::move(row), [tap = onTap] {
        if (tap)
            tap();
    });
    const auto picture = image;
    const auto url = item.thumbnailUrl;
    // The URL text identifies the task, tying the load to the thumbnail and not to the rest of the
    // item.
    return row.task(
        url,
        [picture, url]() -> core::Task<void> {
            // The coroutine is an inner lambda without captures. Its arguments are copied into the
            // coroutine's own frame, while captures would live in the closure object and dangle if
            // that were destroyed before the coroutine finished.
            return [](declarative::State<CardImage> target, std::string text) -> core::Task<void> {
                // Text that does not parse is treated like another scheme and resets the image, so
                // a row whose item changed does not keep the old picture.
                auto parsed = platform::foundation::URL::parse(text);
                // Only local files are read; another scheme leaves the placeholder.
                if (parsed && parsed->scheme() == "file")
                    target.set(CardImage(platform::graphics::FileImage::byReferencing(parsed->path())));
                else
                    target.set(CardImage());
                co_return;
            }(picture, url);
        },
        declarative::TaskPriority::userInitiated);
}

} // namespace marivolt
