/*
 * Lays out a queue entry as artwork, two lines of text and a spacer, then makes the whole layout
 * the label of a button that runs the row's action. The look under the pointer comes from
 * PanelButtonStyle.
 */
#include "MarivoltWallpaper/MenuBar/QueueRow.hpp"

#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::AnyView;

// The result is also the localization key that body looks up, so changing the words here changes
// the key.
std::string QueueRow::kindText(const MarivoltType& type) {
    return type.isVideo() ? "Video" : "Interactive";
}

AnyView QueueRow::body() const {
    // 140 pixels across 56 points gives 2.5 pixels for each point.
    const auto& item = entry.item;
    auto artworkView = AnyView(ArtworkImage(ArtworkImage::file(item.thumbnailUrl), 140, artwork))
                           .frame(56, 35)
                           .clipShape(declarative::AnyShape(declarative::RoundedRectangle(
                               7, declarative::RoundedCornerStyle::continuous)));
    // The title is shown verbatim, as it is content; the kind below goes through localization.
    auto title = AnyView(declarative::Text::verbatim(item.title))
                     .font(declarative::Font::system(13, 500))
                     .lineLimit(1);
    auto kind = AnyView(declarative::Text(declarative::LocalizedStringKey(kindText(item.type))))
                    .font(declarative::Font::system(11))
                    .foregroundColor(declarative::Color::secondaryLabel());
    auto texts = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 2, {title, kind}));
    // The spacer takes the width left over, and the content shape comes after the padding, so the
    // gaps and margins of the row respond to the pointer too.
    auto label = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 12,
                                             {artworkView, texts, AnyView(declarative::Spacer(0))}))
                     .padding(declarative::edgesHorizontal, 8)
                     .padding(declarative::edgesVertical, 5)
                     .contentShape(declarative::AnyShape(declarative::Rectangle{}));
    label = declarative::accessibilityHint(
        declarative::accessibilityLabel(label, declarative::LocalizedStringKey(item.title)),
        declarative::LocalizedStringKey("Plays this wallpaper"));
    return declarative::buttonStyle(declarative::Button(label, action),
                                    PanelButtonStyle{PanelButtonStyle::Shape::rounded(10), true});
}

} // namespace marivolt::wallpaper
