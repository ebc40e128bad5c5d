/*
 * Shows one snapshot of the catalog's wallpapers as two rows of three cards above a lazily built
 * grid of 60. The `card` helper builds each from an index that wraps round the wallpapers, so the
 * page keeps its full number of cards with a short or empty catalog. `body` stacks rows and grid
 * in one column, scrolls it, and passes the scroll view to cardScrollHoverPause.
 */
#include "Marivolt/ComponentGallery/HoverPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/CardView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;

namespace {

constexpr double cardWidth = 200, cardHeight = 125;

using gallery::heading;

AnyView card(const std::vector<GalleryWallpaper>& wallpapers, std::size_t i, bool disabled,
             bool keepsMounted) {
    // The index wraps: with 4 wallpapers, index 5 takes wallpaper 1. The empty test has to come
    // first, since a remainder by zero is undefined. The pointer refers into the caller's vector,
    // so the two closures below capture nothing or only `i`, never the pointer.
    const GalleryWallpaper* wallpaper = wallpapers.empty() ? nullptr : &wallpapers[i % wallpapers.size()];
    const std::string title = wallpaper ? wallpaper->title : "Wallpaper " + std::to_string(i + 1);
    using S = SceneCapabilities;
    // Chosen by i % 4, so index 0 has no capabilities, 1 is interactive, 2 has sound and daylight,
    // 3 has live info, and index 4 starts over.
    const S sets[] = {S{}, S{S::interactive}, S{S::sound, S::daylight}, S{S::liveInfo}};
    return AnyView(CardView(
                       title, wallpaper ? CardImage(wallpaper->thumbnail) : CardImage(), true, 14, disabled,
                       CardParallax::standard(), std::nullopt, true, keepsMounted, {}, {},
                       [] {
                           return AnyView(declarative::Image::systemName("heart.fill"))
                               .font(Font::system(15))
                               .foregroundColor(Color::white())
                               .padding(6)
                               .background(AnyView(declarative::Circle{}.fill(Color::black().opacity(0.35))));
                       },
                       [i] {
                           // Indices 0, 3, 6 and so on carry the badge, so each three-card row
                           // starts with one. Both branches are AnyView because the conditional
                           // needs one common type.
                           return i % 3 == 0
                                      ? AnyView(Text("NEW", Font::system(10, declarative::FontWeight::bold)))
                                            .foregroundColor(Color::white())
                                            .padding(declarative::EdgeInsets{3, 7, 3, 7})
                                            .background(AnyView(declarative::Capsule{}.fill(
                                                Color::system(platform::ui::SystemColor::controlAccent))))
                                      : AnyView(declarative::EmptyView());
                       },
                       sets[i % 4]))
        .frame(cardWidth, cardHeight);
}

AnyView row(std::vector<AnyView> cards) {
    return AnyView(declarative::HStack(declarative::VerticalAlignment::top, 20, std::move(cards)));
}

} // namespace

AnyView HoverPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    std::vector<AnyView> disabled, mounted;
    for (std::size_t i = 0; i < 3; ++i) {
        disabled.push_back(card(wallpapers, i, true, false));
        // The offset of 3 gives this row indices 3 to 5, so with six or more wallpapers it repeats
        // none of the disabled row's.
        mounted.push_back(card(wallpapers, i + 3, false, true));
    }
    // The index is also each cell's identity, which stays unique when a short catalog makes the
    // same wallpaper appear several times.
    std::vector<int> indices(60);
    for (int i = 0; i < 60; ++i)
        indices[std::size_t(i)] = i;
    using declarative::GridItem;
    // Minimum and maximum column width are equal, so a wider window adds columns and leaves the
    // cards' size alone. The cell builder holds its own copy of the wallpapers because a lazy grid
    // may call it after `body` has returned.
    AnyView grid = declarative::LazyVGrid(
        {GridItem{GridItem::Size::adaptive(cardWidth, cardWidth), 20, {}}},
        declarative::HorizontalAlignment::leading, 20,
        {declarative::ForEach(
            indices, [](int i) { return i; },
            [wallpapers](int i) { return card(wallpapers, std::size_t(i), false, false); })});
    AnyView content = AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 14,
        {AnyView(Text("Hover", Font::system(22, declarative::FontWeight::bold))), heading("Disabled"),
         row(std::move(disabled)), heading("Hover layers kept mounted"), row(std::move(mounted)),
         heading("Cards"), grid}));
    return cardScrollHoverPause(
        AnyView(declarative::ScrollView(content.padding(28).frame(declarative::FlexibleFrame{
            .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()}))));
}

} // namespace marivolt
