#include "Marivolt/PlaylistsScreen/Screens/PlaylistDetailView.hpp"

#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"
#include "Marivolt/PlaybackControls/PlayMenu.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlaylistsScreen/Screens/NewPlaylistSheet.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistItemList.hpp"
#include "MarivoltUI/Cards/CardThumbnailView.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/declarative/TextDrag.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/GaussianBlur.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Beep.hpp"
#include "Platform/ui/Window.hpp"

#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_PLAYLIST_DETAIL_RESTORES_SLOTS
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#ifdef MARIVOLT_PLAYLIST_DETAIL_RESTORES_SLOTS
#pragma pop_macro("slots")
#endif

namespace marivolt {

namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;

namespace {

std::optional<std::filesystem::path> localFile(const std::optional<std::string>& url) {
    if (!url)
        return std::nullopt;
    auto parsed = platform::foundation::URL::parse(*url);
    if (!parsed || parsed->scheme() != "file")
        return std::nullopt;
    return std::filesystem::path(parsed->path());
}

bool isFavourites(const Playlist& playlist) {
    return playlist.id == PlaylistManager::favoritesPlaylistID();
}

} // namespace

std::optional<std::string> PlaylistDetailView::coverURL(const Playlist& shown) {
    if (shown.artworkURL)
        return shown.artworkURL;
    if (!shown.items.empty())
        return shown.items.front().thumbnailUrl;
    return std::nullopt;
}

std::optional<graphics::Image> PlaylistDetailView::blurredBackdrop(const std::filesystem::path& file) {
    // The header's own picture is at most a few megapixels; one decoded small suffices behind a
    // blur this wide, so the file is never decoded at full size here.
    auto source = graphics::ImageSource::fromFile(file.string());
    const auto properties = source.properties();
    if (!source.isValid() || !properties ||
        std::int64_t(properties->pixelWidth) * properties->pixelHeight > 100'000'000)
        return std::nullopt;
    graphics::DecodeOptions options;
    options.maxPixelSize = backdropPixels;
    try {
        auto small = graphics::decodeImage(source, options);
        return graphics::gaussianBlurred(small, backdropSigma);
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// A copy of the screen for the callbacks its state object keeps (the key handler's navigation, the
// list subscription): the copy's state object answers the screen's own while that lives but never
// keeps it. A copy holding the screen's would make the state object keep itself, and with it the
// playlist manager, the router and the subscription, after the screen has gone. A copy reads the
// state object once and keeps what it read, so a callback that reads it reads it through a new
// copy each time.
PlaylistDetailView withStateHeldWeakly(const PlaylistDetailView& view) {
    auto copy = view;
    const std::weak_ptr<PlaylistDetailState> weak = view.state.object();
    copy.state = declarative::StateObject<PlaylistDetailState>([weak] { return weak.lock(); });
    return copy;
}

} // namespace

void PlaylistDetailView::received(const std::vector<Playlist>& playlists) const {
    std::optional<Playlist> found;
    for (const auto& candidate : playlists)
        if (candidate.id == playlistId) {
            found = candidate;
            break;
        }
    const auto old = playlist.get() ? coverURL(*playlist.get()) : std::nullopt;
    const auto next = found ? coverURL(*found) : std::nullopt;
    playlist.set(found);
    if (old != next && found)
        loadHeaderImage(*found);
}

void PlaylistDetailView::loadHeaderImage(const Playlist& shown) const {
    const auto url = coverURL(shown);
    const auto holder = state.object();
    if (!url) {
        ++holder->backdropGeneration;
        headerImage.set(CardImage());
        headerImageURL.set(std::nullopt);
        headerBackdrop.set(CardImage());
        return;
    }
    if (url == headerImageURL.get())
        return;
    const bool hadImage = bool(headerImage.get());
    const int generation = ++holder->backdropGeneration;
    auto image = headerImage;
    auto imageURL = headerImageURL;
    auto backdrop = headerBackdrop;
    std::weak_ptr<PlaylistDetailState> weak = holder;
    platform::core::spawnOnMain([=]() -> platform::core::Task<void> {
        // A later cover (or none) was asked for before this task ran: it must not win.
        if (auto live = weak.lock(); !live || live->backdropGeneration != generation)
            co_return;
        const auto file = localFile(url);
        CardImage referenced = file ? CardImage(graphics::FileImage::byReferencing(*file)) : CardImage();
        auto assign = [&] {
            image.set(referenced);
            imageURL.set(url);
        };
        if (hadImage)
            declarative::withAnimation(declarative::Animation::easeInOut(headerFadeSeconds), assign);
        else
            assign();
        if (!file) {
            backdrop.set(CardImage());
            co_return;
        }
        // The backdrop is blurred off the main thread and shown with the same fade.
        const auto path = *file;
        platform::core::ThreadPool::shared().post([=] {
            auto blurred = blurredBackdrop(path);
            auto pixels = blurred ? std::make_shared<const graphics::Image>(std::move(*blurred)) : nullptr;
            platform::core::MainExecutor::shared().post([=] {
                auto live = weak.lock();
                if (!live || live->backdropGeneration != generation)
                    return;
                auto set = [&] { backdrop.set(CardImage(pixels)); };
                if (hadImage)
                    declarative::withAnimation(declarative::Animation::easeInOut(headerFadeSeconds), set);
                else
                    set();
            });
        });
        co_return;
    });
}

void PlaylistDetailView::navigate(int step) const {
    // The items as they are at this key, so an arrow follows additions, removals and moves.
    const auto current = playlist.get();
    if (!current)
        return;
    const auto result = playlistNavigationStep(current->items, selectedMarivoltId.get(), step);
    if (result.beep)
        platform::ui::beep();
    if (result.select)
        selectedMarivoltId.set(result.select);
}

bool PlaylistDetailView::dropped(const std::string& target) const {
    const auto current = playlist.get();
    if (!current)
        return false;
    const auto move = playlistRowMove(current->items, draggingId.get(), target);
    if (!move)
        return false;
    const auto manager = services->resolved().playlistManager;
    if (manager)
        declarative::withAnimation(declarative::Animation::easeInOut(),
                                   [&] { manager->moveItems(current->id, {move->from}, move->destination); });
    draggingId.set(std::nullopt);
    dropTargetId.set(std::nullopt);
    return true;
}

void PlaylistDetailView::play() const {
    const auto current = playlist.get();
    const auto manager = services->resolved().playlistManager;
    if (current && manager)
        manager->activate(*current, std::nullopt, std::nullopt);
}

void PlaylistDetailView::deletePlaylist() const {
    const auto current = playlist.get();
    const auto s = services->resolved();
    if (!current || !s.playlistManager)
        return;
    s.playlistManager->remove(current->id);
    s.popLast();
}

AnyView PlaylistDetailView::header(const Playlist& shown) const {
    AnyView artwork;
    if (isFavourites(shown)) {
        artwork = CardThumbnailView(10, true, [] { return AnyView(FavoritesArtworkContent()); });
    } else {
        const auto picture = headerImage.get();
        artwork = CardThumbnailView(10, true, [picture] {
            if (picture)
                return AnyView(picture.resizable()).aspectRatio(std::nullopt, declarative::ContentMode::fill);
            return declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous)
                .fill(Color::hierarchical(3));
        });
    }
    artwork = artwork.frame(artworkSide, artworkSide);
    AnyView titles = declarative::VStack(
        declarative::HorizontalAlignment::leading, 4,
        {AnyView(declarative::Text(shown.name)).font(Font::system(22, FontWeight::semibold)).lineLimit(1),
         AnyView(declarative::Text(PlaylistCardView::itemCountText(std::int64_t(shown.items.size()))))
             .font(Font::system(12))
             .foregroundColor(Color::hierarchical(1))});
    titles = titles.layoutPriority(1);

    const auto self = *this;
    auto label = [] {
        AnyView face = AnyView(declarative::HStack(
                                   declarative::VerticalAlignment::center, 6,
                                   {AnyView(declarative::Image::systemName("play.fill")),
                                    AnyView(declarative::Text(declarative::LocalizedStringKey("Play")))}))
                           .font(Font::system(14, FontWeight::semibold))
                           .frame(140, 36);
        return face.background(LibraryInspectorPlayControl::playButtonBackground())
            .overlay(declarative::Capsule{}.strokeBorder(Color::primary().opacity(0.15), 1));
    };
    AnyView control;
    const auto resolved = services->resolved();
    if (!resolved.hasPlayChoices()) {
        control = declarative::buttonStyle(AnyView(declarative::Button(label(), [self] { self.play(); })),
                                           declarative::PlainButtonStyle{});
    } else {
        const auto manager = services->resolved().playlistManager;
        const auto current = shown;
        PlayOnMenuItems items{[manager, current](const SurfaceID& surface) {
                                  if (manager)
                                      manager->activate(current, surface);
                              },
                              [manager, current](const std::optional<UUID>& display) {
                                  if (manager)
                                      manager->activate(current, display, SurfaceTarget::lockScreen);
                              }};
        control = declarative::buttonStyle(
            AnyView(PlayMenu([self] { self.play(); }, [items] { return items.elements(); }, label)),
            declarative::PlainButtonStyle{});
    }
    const auto reload = *this;
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 16,
                                       {artwork, titles, AnyView(declarative::Spacer()), control}))
        .padding(declarative::EdgeInsets{24, 50, 16, 50})
        .onAppear([reload, shown] { reload.loadHeaderImage(shown); })
        .onChange<std::optional<std::string>>(
            shown.artworkURL,
            [reload, shown](const std::optional<std::string>&, const std::optional<std::string>&) {
                reload.loadHeaderImage(shown);
            });
}

AnyView PlaylistDetailRow::body() const {
    const auto id = item.marivoltId;
    PlaylistRowActions actions{item, shownId, services};
    std::function<void()> remove;
    if (shownId != PlaylistManager::favoritesPlaylistID())
        remove = [actions] { actions.remove(); };
    auto chosen = selection;
    AnyView row = PlaylistItemRowView(item, isSelected, isDropTarget, remove,
                                      [chosen, id] { chosen.set(std::optional<std::string>(id)); });
    row = declarative::contextMenu(std::move(row), actions.menu());
    // Every row is a drag source of its identifier and a drop target of the others'.
    auto source = dragging;
    row = declarative::onDrag(std::move(row), [source, id] {
        source.set(std::optional<std::string>(id));
        return id;
    });
    auto target = dropTarget;
    declarative::Binding<bool> targeted([target, id] { return target.get() == id; },
                                        [target, id](const bool& over, const declarative::Transaction&) {
                                            if (over)
                                                target.set(std::optional<std::string>(id));
                                            else if (target.get() == id)
                                                target.set(std::nullopt);
                                        });
    auto perform = drop;
    row = declarative::onTextDrop(std::move(row), targeted,
                                  [perform, id](const std::string&) { return perform && perform(id); });
    return declarative::VStack(declarative::HorizontalAlignment::center, 0,
                               {row, AnyView(declarative::Rectangle{}.fill(Color::primary().opacity(0.1)))
                                         .frame(std::nullopt, 1)
                                         .padding(declarative::edgeLeading, 50)});
}

AnyView PlaylistDetailView::rows(const Playlist& shown, declarative::ScrollViewProxy proxy) const {
    const auto self = *this;
    const auto s = services->resolved();
    std::vector<AnyView> children{header(shown)};
    // The other playlists "Add to Playlist" lists: a row is drawn again when they change.
    std::vector<std::pair<std::string, std::string>> targets;
    if (s.playlistManager)
        for (const auto& other : s.playlistManager->playlists.get())
            if (other.id != shown.id)
                targets.emplace_back(other.id.uuidString(), other.name);
    for (const auto& item : shown.items) {
        PlaylistDetailRow row;
        row.item = item;
        row.shownId = shown.id;
        row.isSelected = selectedMarivoltId.get() == item.marivoltId;
        row.isDropTarget = dropTargetId.get() == item.marivoltId;
        row.targets = targets;
        row.services = s;
        row.selection = selectedMarivoltId.binding();
        row.dragging = draggingId.binding();
        row.dropTarget = dropTargetId.binding();
        row.drop = [self](const std::string& target) { return self.dropped(target); };
        children.push_back(AnyView(std::move(row)).id(item.marivoltId));
    }
    if (shown.items.empty()) {
        children.push_back(
            AnyView(declarative::VStack(
                        declarative::HorizontalAlignment::center, 16,
                        {AnyView(declarative::Spacer()),
                         AnyView(declarative::Image::systemName("music.note.list"))
                             .font(Font::system(48))
                             .foregroundColor(Color::hierarchical(1)),
                         AnyView(declarative::Text(declarative::LocalizedStringKey("Playlist is Empty")))
                             .font(Font::system(22, FontWeight::semibold)),
                         AnyView(declarative::Text(declarative::LocalizedStringKey(
                                     "Add marivolts from your library using the right-click menu.")))
                             .font(Font::system(12))
                             .foregroundColor(Color::hierarchical(1))
                             .multilineTextAlignment(declarative::TextAlignment::center)
                             .frame(declarative::FlexibleFrame{.maxWidth = 300}),
                         AnyView(declarative::Spacer())}))
                .padding(declarative::edgeBottom, 54)
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .maxHeight = declarative::infinity}));
    }
    children.push_back(AnyView(declarative::Color::clear()).frame(std::nullopt, 64));
    const auto holder = state.object();
    const auto navigating = withStateHeldWeakly(*this);
    // The rows start below the window's title bar, which is transparent while they rest at the top.
    AnyView list = titlebarScrollTop(
        declarative::ScrollView(
            declarative::Axes::vertical, true,
            AnyView(declarative::LazyVStack(declarative::HorizontalAlignment::center, 0, std::move(children)))
                .padding(declarative::edgeTop, platform::ui::Window::unifiedTitlebarHeight)),
        true);
    return list
        .onAppear([holder, navigating, proxy] {
            holder->keyHandler->onNavigate = [navigating, proxy](int step) {
                navigating.navigate(step);
                if (auto selected = navigating.selectedMarivoltId.get())
                    proxy.scrollTo(declarative::IdentityValue(*selected), declarative::UnitPoint::center());
            };
            holder->keyHandler->startMonitoring();
        })
        .onDisappear([holder] { holder->keyHandler->stopMonitoring(); });
}

AnyView PlaylistDetailView::body() const {
    const auto current = playlist.get();
    const auto self = *this;
    if (services->detailProbe)
        services->detailProbe(self);
    AnyView content;
    if (!current) {
        content = AnyView(declarative::Text(declarative::LocalizedStringKey("Playlist not found")))
                      .foregroundColor(Color::hierarchical(1))
                      .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                        .maxHeight = declarative::infinity});
    } else {
        const auto shown = *current;
        // The blurred cover behind a translucent window colour, cross-fading on a new cover.
        std::vector<AnyView> background;
        if (const auto backdrop = headerBackdrop.get())
            background.push_back(AnyView(backdrop.resizable())
                                     .aspectRatio(std::nullopt, declarative::ContentMode::fill)
                                     .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                       .maxHeight = declarative::infinity})
                                     .clipped()
                                     .transition(declarative::AnyTransition::opacity())
                                     .id(headerImageURL.get().value_or(std::string())));
        background.push_back(
            AnyView(Color::system(platform::ui::SystemColor::windowBackground).opacity(0.8)));
        // Behind a clear colour filling the space, so the picture filling it by aspect never asks
        // the screen for more width than it is given.
        AnyView backdropLayer = AnyView(Color::clear())
                                    .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                                      .maxHeight = declarative::infinity})
                                    .background(AnyView(declarative::ZStack(std::move(background))))
                                    .clipped();
        AnyView list = declarative::ScrollViewReader{
            {}, [self, shown](declarative::ScrollViewProxy proxy) { return self.rows(shown, proxy); }};
        content = declarative::ZStack({backdropLayer, list});
        content = declarative::alert(
            std::move(content), playlistsLocalized("Delete Playlist?"), showingDeleteConfirmation.binding(),
            {declarative::AlertButton{playlistsLocalized("Delete Playlist"),
                                      declarative::AlertButton::Role::destructive,
                                      [self] { self.deletePlaylist(); }},
             declarative::AlertButton{
                 playlistsLocalized("Keep Playlist"), declarative::AlertButton::Role::cancel, {}}},
            playlistsLocalized("This will permanently remove ") + "\"" + shown.name + "\"" +
                playlistsLocalized(". Your marivolts will not be deleted."));
    }
    content = declarative::navigationTitle(std::move(content),
                                           current ? current->name : playlistsLocalized("Playlist"));
    if (current && !isFavourites(*current)) {
        const auto shown = *current;
        auto editing = editingPlaylist;
        auto confirm = showingDeleteConfirmation;
        const auto manager = services->resolved().playlistManager;
        AnyView edit = declarative::Button(AnyView(declarative::Image::systemName("square.and.pencil")),
                                           [editing, shown] { editing.set(shown); });
        edit = declarative::help(std::move(edit), declarative::LocalizedStringKey("Edit Playlist"));
        std::vector<declarative::MenuElement> menu{
            declarative::menuButton(playlistsLocalized(shown.isFavorite ? "Unfavorite" : "Favorite"),
                                    [manager, shown] {
                                        if (manager)
                                            manager->setFavorite(!shown.isFavorite, shown.id);
                                    }),
            declarative::menuButton(playlistsLocalized("Duplicate"),
                                    [manager, shown] {
                                        if (manager)
                                            manager->duplicate(shown);
                                    }),
            declarative::menuDivider(),
            declarative::menuButton(playlistsLocalized("Edit…"), [editing, shown] { editing.set(shown); }),
            declarative::menuDivider(),
            declarative::menuButton(playlistsLocalized("Delete Playlist"), [confirm] { confirm.set(true); })};
        AnyView more =
            AnyView(declarative::Menu(AnyView(declarative::Image::systemName("ellipsis")), std::move(menu))
                        .borderlessButton());
        content = declarative::toolbar(
            std::move(content),
            {declarative::ToolbarItem{declarative::ToolbarItemPlacement::primaryAction, edit},
             declarative::ToolbarItem{declarative::ToolbarItemPlacement::primaryAction, more}});
    }
    content = declarative::sheet<Playlist>(
        std::move(content), editingPlaylist.binding(),
        [](const Playlist& edited) { return AnyView(NewPlaylistSheet(edited)); });

    const auto holder = state.object();
    const auto manager = services->resolved().playlistManager;
    return content
        .onAppear([holder, receiving = withStateHeldWeakly(self), manager] {
            if (!manager)
                return;
            const std::weak_ptr<PlaylistDetailState> weak = holder;
            auto receive = [weak, receiving](const std::vector<Playlist>& next) {
                const auto live = weak.lock();
                if (!live)
                    return;
                auto once = receiving;
                once.received(next);
            };
            holder->subscription =
                manager->allPlaylists.publisher().sink([receive](const std::vector<Playlist>& next) {
                    if (platform::core::MainExecutor::isMainThread())
                        receive(next);
                    else
                        platform::core::MainExecutor::shared().post([receive, next] { receive(next); });
                });
        })
        .onDisappear([holder] { holder->subscription = {}; });
}

} // namespace marivolt
