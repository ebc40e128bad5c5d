// The panel view's frame: the page area with its layers, the tiles and the details card over it,
// the lower section, the background, and the view's state and tasks.

#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"

#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"
#include "MarivoltWallpaper/MenuBar/PageSwipe.hpp"
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::RoundedCornerStyle;
using declarative::RoundedRectangle;

namespace {

// The trailing case leaves the switch and shares the last return, so every path gives an edge,
// even for a value outside the enum's four.
declarative::Edge edgeOf(MenuBarPanelModel::Edge edge) {
    switch (edge) {
    case MenuBarPanelModel::Edge::top:
        return declarative::edgeTop;
    case MenuBarPanelModel::Edge::leading:
        return declarative::edgeLeading;
    case MenuBarPanelModel::Edge::bottom:
        return declarative::edgeBottom;
    case MenuBarPanelModel::Edge::trailing:
        break;
    }
    return declarative::edgeTrailing;
}

// Serves both as view identity and as task key. No surface gives the empty string, so moving
// between a surface and none also counts as a change.
std::string identityOf(const std::optional<SurfaceID>& surface) {
    return surface ? surface->stringValue() : std::string();
}

// The tasks' bodies take their arguments by value: a coroutine lambda's captures would go with
// the closure.
platform::core::Task<void> prefetchThumbnails(std::shared_ptr<MenuBarArtwork> artwork,
                                              std::vector<std::filesystem::path> files) {
    // One file at a time: each load is awaited before the next begins, and cancellation is looked
    // at between files, so a replaced list stops after the load in progress.
    for (const auto& file : files) {
        (void)co_await artwork->thumbnail(file, MenuBarPanelView::artworkPixels);
        if (co_await platform::core::taskIsCancelled())
            co_return;
    }
}

// Leaving the tiles clears the card at once, without animation. Going straight from one tile to
// another leaves the first card up until the delay has passed, then swaps it.
platform::core::Task<void> showDetailsLater(declarative::State<std::optional<SurfaceID>> details,
                                            std::optional<SurfaceID> hovered, platform::core::Clock* clock) {
    if (!hovered) {
        if (details.get())
            details.set(std::nullopt); // written only when it changes, as the artwork is
        co_return;
    }
    // The cancellation check has to follow the sleep: a tile the pointer merely crossed would
    // otherwise still open its card 0.35 s later.
    co_await platform::core::sleepFor(
        std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(MenuBarPanelView::detailsDelaySeconds)),
        clock ? *clock : platform::core::defaultClock());
    if (co_await platform::core::taskIsCancelled())
        co_return; // the pointer moved on
    declarative::withAnimation(declarative::Animation::easeOut(0.15), [&] { details.set(hovered); });
}

// Without a file the state is cleared immediately and the background falls back to the plain
// window colour. With one, the previous atmosphere stays up until the new one is ready, so there
// is no bare moment in between.
platform::core::Task<void> loadAtmosphere(declarative::State<std::optional<MenuBarArtwork::Atmosphere>> state,
                                          std::shared_ptr<MenuBarArtwork> artwork,
                                          std::optional<std::filesystem::path> file, bool reduceMotion) {
    if (!file) {
        state.set(std::nullopt);
        co_return;
    }
    auto result = co_await artwork->atmosphere(*file);
    // Checked after the await and before any write, or a slow load for an earlier wallpaper could
    // overwrite the newer one's result.
    if (co_await platform::core::taskIsCancelled())
        co_return; // another wallpaper came meanwhile
    if (reduceMotion)
        state.set(result);
    else
        declarative::withAnimation(declarative::Animation::easeInOut(0.35), [&] { state.set(result); });
}

} // namespace

// The clock is a plain pointer that the view doesn't own; it must outlive the view and the hover
// tasks that copy it.
MenuBarPanelView::MenuBarPanelView(std::shared_ptr<MenuBarPanelModel> model_, std::function<void()> close_,
                                   Quit quit_, std::shared_ptr<MenuBarArtwork> artwork_,
                                   platform::core::Clock* clock_)
    : model(std::move(model_)), close(std::move(close_)), quit(std::move(quit_)),
      artwork(std::move(artwork_)), clock(clock_) {}

// Resolved at each call instead of in the constructor, so the shared store is asked for only when
// no store was given.
std::shared_ptr<MenuBarArtwork> MenuBarPanelView::store() const {
    return artwork ? artwork : MenuBarArtwork::shared();
}

// Only the model's flag changes here. The page area and the artwork layer read it when they are
// rebuilt, and the change handler in body() reacts to it.
void MenuBarPanelView::toggleQueue() const {
    model->showsQueue.set(!model->showsQueue.get());
}

// Changes page in two steps: the model first works out the edge for the target, then the selection
// follows from the executor. Selecting straight away would let the old page leave with the edge of
// the previous change.
void MenuBarPanelView::goToSurface(const SurfaceID& target) const {
    model->preparePageTransition(target);
    // On the next turn, so the new edge is in place before the page changes.
    auto m = model.get().shared_from_this();
    // Read now because the posted closure doesn't hold the view. It holds the model by shared
    // pointer and a copy of the target, whose original may be a local of turnPage() that is gone
    // by then.
    const bool reduced = *reduceMotion;
    platform::core::MainExecutor::shared().post([m, target, reduced] {
        if (reduced)
            m->select(target);
        else
            declarative::withAnimation(declarative::Animation::spring(0.38, 0.9, 0),
                                       [&] { m->select(target); });
    });
}

// Nothing happens when the model has no neighbour in that direction.
void MenuBarPanelView::turnPage(bool forward) const {
    if (auto target = model->adjacentSurface(forward))
        goToSurface(*target);
}

// Acts on the surface whose page is shown; without one the call does nothing.
void MenuBarPanelView::skip(bool forward) const {
    if (auto surface = model->surface.get())
        model->playerManager()->skipItem(*surface, forward);
}

// Layers run from back to front: window colour, canvas colour, picture, tint. The first is there
// even when no atmosphere is loaded, so the card has a background from its first frame.
AnyView MenuBarPanelView::atmosphereBackground() const {
    const bool dark = *colorScheme == declarative::ColorScheme::dark;
    std::vector<AnyView> layers{AnyView(Color::system(platform::ui::SystemColor::windowBackground))};
    if (const auto& shown = atmosphere.get()) {
        layers.push_back(AnyView(Color(shown->canvas)));
        // The picture may be null for this colour scheme; the canvas and the tint are then drawn
        // without it.
        if (auto image = dark ? shown->dark : shown->light)
            layers.push_back(
                AnyView(declarative::Image(image).resizable().interpolation(declarative::Interpolation::high))
                    .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                      .maxHeight = declarative::infinity}));
        // Keeps the text above readable over the picture. In dark mode a channel of 200 drops to
        // 200 x 0.58 = 116; in light mode 100 rises to 100 x 0.82 + 255 x 0.18, about 128.
        layers.push_back(AnyView(dark ? Color::black().opacity(0.42) : Color::white().opacity(0.18)));
    }
    return AnyView(declarative::ZStack(Alignment::center(), std::move(layers)));
}

// The same picture is either the 340 x 300 page or the 80 x 50 thumbnail of the queue. Without a
// playing item the file stays empty and a symbol is laid over the image.
AnyView MenuBarPanelView::artworkLayer() const {
    const bool q = model->showsQueue.get();
    const auto playing = model->nowPlaying.get();
    std::optional<std::filesystem::path> file;
    if (playing)
        file = ArtworkImage::file(playing->thumbnailUrl);
    const auto continuous = RoundedCornerStyle::continuous;
    // Opaque down to the middle, then fading linearly: on the 300-point page that is full strength
    // to 150, half at 225 and nothing at 300.
    auto fade = declarative::styleView(declarative::LinearGradient{
        declarative::Gradient({{Color::black(), 0}, {Color::black(), 0.5}, {Color::clear(), 1}}),
        declarative::UnitPoint::top(), declarative::UnitPoint::bottom()});
    // Both masks stay in the stack and only their opacities swap, so opening the queue cross-fades
    // from the gradient to solid black, which leaves the thumbnail unfaded.
    auto maskView = AnyView(declarative::ZStack(
        Alignment::center(), {fade.opacity(q ? 0 : 1), AnyView(Color::black()).opacity(q ? 1 : 0)}));
    // Uses the same pixel size as prefetchThumbnails(); change both together, or the prefetch
    // loads a size that the page doesn't draw.
    auto image =
        AnyView(ArtworkImage(file, artworkPixels, store())).frame(q ? 80 : width, q ? 50 : pageHeight);
    // Clipping comes before the shadow, which then follows the rounded corners; clipped
    // afterwards, the shadow would be cut away.
    image = declarative::mask(image, maskView).clipShape(AnyShape(RoundedRectangle(q ? 10 : 0, continuous)));
    // The small thumbnail's shadow; the full page has none (no shadow is drawn at all then, which
    // would cost the page's whole area on every frame of a page push).
    if (q)
        image = declarative::shadow(image, Color::black().opacity(0.25), 6, 0, 3);
    // Added after the mask, so the page's fade doesn't dim the symbol.
    if (!playing)
        image =
            image.overlay(AnyView(declarative::Image::systemName("drop"))
                              .font(declarative::Font::system(q ? 20 : 56, declarative::FontWeight::light))
                              .foregroundColor(Color::quaternaryLabel()));
    image = image.offset(q ? 16 : 0, q ? topInset() : 0).allowsHitTesting(false);
    image = declarative::accessibilityHidden(image);
    // The transition inside the identity: a new surface's page is a new view that comes in with
    // it while the old one leaves with it (an identity inside the transition would swap the
    // content beneath a transition that stays, at once).
    return image
        .transition(q ? declarative::AnyTransition::opacity()
                      : declarative::AnyTransition::push(edgeOf(model->pageEdge.get())))
        .id(identityOf(model->surface.get()));
}

// Stacks artwork, header and queue column, then adds swiping, the tiles and the details card in
// that order, each lying over what came before.
AnyView MenuBarPanelView::pageArea() const {
    const bool q = model->showsQueue.get();
    const double inset = topInset();
    // With the queue open the header sits beside the thumbnail, which ends at 16 + 80 = 96; the
    // leading inset of 108 leaves a gap of 12, and the height of 50 matches the thumbnail's. Keep
    // these in step with artworkLayer().
    auto header =
        AnyView(declarative::HStack(q ? declarative::VerticalAlignment::center
                                      : declarative::VerticalAlignment::bottom,
                                    12, {nowPlayingHeader(q)}))
            .frame(std::nullopt, q ? std::optional<double>(50) : std::nullopt)
            .padding(declarative::EdgeInsets{q ? inset : 0, q ? 108.0 : 18.0, q ? 0.0 : 2.0, q ? 16.0 : 18.0})
            .frame(width, pageHeight, q ? Alignment::top() : Alignment::bottom())
            .transition(declarative::AnyTransition::push(edgeOf(model->pageEdge.get())))
            .id(identityOf(model->surface.get()));
    // The column stays in the tree at opacity 0 while the queue is closed, so clicks and
    // accessibility have to be turned off separately.
    auto column = AnyView(queuePage())
                      .padding(declarative::edgesHorizontal, 16)
                      .padding(declarative::edgeTop, inset)
                      .opacity(q ? 1 : 0)
                      .allowsHitTesting(q);
    column = declarative::accessibilityHidden(column, !q);
    // Clipped because pushed pages slide in and out across the frame's edges and would otherwise
    // show outside the page area.
    auto area = AnyView(declarative::ZStack(Alignment::topLeading(), {artworkLayer(), header, column}))
                    .frame(width, pageHeight, Alignment::topLeading())
                    .clipped();

    auto m = model.get().shared_from_this();
    // The swipe closures run on later events, so they hold a copy of the view and a shared pointer
    // to the model instead of `this`.
    auto self = *this;
    area = pageSwipe(
        area, [m] { return m->surfaces.get().size() >= 2; },
        [self](bool forward) { self.turnPage(forward); });
    // Laid over the finished area and outside the pages' identity, so the tiles stay in place
    // while a page is pushed beneath them.
    area = area.overlay(surfaceTilesGrid(), Alignment::topLeading());

    // The details card of the hovered tile, hung from its tile's bounds.
    const auto details = detailsSurface.get();
    const auto surfaces = model->surfaces.get();
    // Has to come after the tiles' overlay, since the bounds are a preference that travels up from
    // the tiles.
    area = area.overlayPreferenceValue<SurfaceTileBounds>(
        [self, details, surfaces](const SurfaceTileBounds::Value& bounds) -> AnyView {
            if (!details)
                return AnyView(declarative::EmptyView());
            // The id can outlast its surface, for instance when a surface goes away while its card
            // is up. Both lookups must succeed before either iterator is read.
            auto surface = std::find_if(surfaces.begin(), surfaces.end(),
                                        [&](const auto& s) { return s.id == *details; });
            auto anchor = bounds.find(*details);
            if (surface == surfaces.end() || anchor == bounds.end())
                return AnyView(declarative::EmptyView());
            // Copied out because the reader's closure can run after this one has returned, when
            // the bounds reference may no longer be valid.
            auto found = *surface;
            auto tileAnchor = anchor->second;
            // Takes no clicks or hover: a card that caught the pointer would end the hover on the
            // tile that opened it.
            auto reader =
                AnyView(declarative::GeometryReader([self, found,
                                                     tileAnchor](const declarative::GeometryProxy& proxy) {
                    return self.surfaceDetailsCard(found, proxy.resolve(tileAnchor), proxy.size().width);
                })).allowsHitTesting(false);
            return declarative::accessibilityHidden(reader);
        });
    return area;
}

AnyView MenuBarPanelView::body() const {
    const bool dark = *colorScheme == declarative::ColorScheme::dark;
    const auto continuous = RoundedCornerStyle::continuous;
    auto lower =
        AnyView(
            declarative::VStack(
                declarative::HorizontalAlignment::center, 12,
                {AnyView(declarative::HStack(declarative::VerticalAlignment::center, 24, transportControls()))
                     .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity}),
                 AnyView(declarative::HStack(declarative::VerticalAlignment::center, 10, footer()))}))
            .padding(declarative::edgesHorizontal, 16)
            .padding(declarative::edgeTop, 8)
            .padding(declarative::edgeBottom, 14);
    // The clip and the border share the radius of 22 and must change together. The border is
    // overlaid after the clip and lets clicks through to the controls.
    auto panel =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0, {pageArea(), lower}))
            .frame(width, std::nullopt)
            .background(declarative::accessibilityHidden(atmosphereBackground()))
            .clipShape(AnyShape(RoundedRectangle(22, continuous)))
            .overlay(RoundedRectangle(22, continuous)
                         .strokeBorder(Color::white().opacity(dark ? 0.16 : 0.6), 0.75)
                         .allowsHitTesting(false));

    // The view's state and tasks.
    auto opened = queueOpened;
    // A latch: it is set once the queue has been shown and this handler never clears it. The final
    // `true` also runs it at first appearance, which covers a panel that opens with the queue
    // already showing.
    panel = panel.onChange<bool>(
        model->showsQueue.get(),
        [opened](const bool&, const bool& shows) {
            if (shows)
                opened.set(true);
        },
        true);
    // The key lists the same paths as the vector, one per line, so the prefetch restarts only when
    // the files or their order change. The line break keeps "a" and "bc" distinct from "ab" and
    // "c".
    std::vector<std::filesystem::path> files;
    std::string filesKey;
    for (const auto& surface : model->surfaces.get()) {
        if (!surface.playing)
            continue;
        if (auto file = ArtworkImage::file(surface.playing->thumbnailUrl)) {
            files.push_back(*file);
            filesKey += file->string() + "\n";
        }
    }
    auto artworkStore = store();
    panel = panel.task(filesKey, [artworkStore, files] { return prefetchThumbnails(artworkStore, files); });
    auto details = detailsSurface;
    auto hovered = hoveredSurface.get();
    auto delayClock = clock;
    // Keyed by the hovered tile, so each move cancels the pending delay. The empty key of no tile
    // still runs the task, which is what takes the card down.
    panel = panel.task(identityOf(hovered), [details, hovered, delayClock] {
        return showDetailsLater(details, hovered, delayClock);
    });
    std::optional<std::filesystem::path> nowPlayingFile;
    if (auto playing = model->nowPlaying.get())
        nowPlayingFile = ArtworkImage::file(playing->thumbnailUrl);
    auto shown = atmosphere;
    const bool reduced = *reduceMotion;
    // Keyed by the path alone, so a new item with the same thumbnail file doesn't reload the
    // atmosphere. The empty key runs the task with no file and clears it.
    panel = panel.task(nowPlayingFile ? nowPlayingFile->string() : std::string(),
                       [shown, artworkStore, nowPlayingFile, reduced] {
                           return loadAtmosphere(shown, artworkStore, nowPlayingFile, reduced);
                       });
    return panel;
}

} // namespace marivolt::wallpaper
