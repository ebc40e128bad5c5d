/*
 * Turns the library, the playlists and the favourites into clickable tiles and rows and sends the
 * picked one to the surface. body() builds just the tab that `source` names; wallpapers come from
 * the fetch controller's results, playlists from the observed playlist manager. A pick ends in one
 * of the two choose() overloads, which start playback and then call `dismiss`. The fetch behind
 * the Library tab is started when the sheet appears. Tile and row actions hold a copy of the
 * picker, because the view value that made them may be gone when they run.
 */
#include "Marivolt/DisplaySettingsScreen/SurfaceContentPicker.hpp"

#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/ui/Event.hpp"

namespace marivolt::displaysettings {

using namespace platform::declarative;

namespace {

RoundedRectangle continuous(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

// Buttons have no disabled state here: a disabled one is dimmed and does nothing.
constexpr double disabledOpacity = 0.45;

AnyView plainButton(AnyView label, std::function<void()> action, bool enabled = true) {
    AnyView button = buttonStyle(AnyView(Button(std::move(label), enabled ? std::move(action) : [] {})),
                                 AnyButtonStyle(PlainButtonStyle()));
    return enabled ? button : button.opacity(disabledOpacity);
}

// The width is left open, so the line takes what its container offers; the height is 1 point.
AnyView divider() {
    return AnyView(Color::primary().opacity(0.1)).frame(std::nullopt, 1);
}

} // namespace

// The last source leaves the switch for the final return, so there is a result on every path.
// Without a default label a compiler can still warn when a new source is not handled here.
const char* SurfaceContentPicker::toString(Source source) {
    switch (source) {
    case Source::library:
        return "library";
    case Source::playlists:
        return "playlists";
    case Source::favorites:
        break;
    }
    return "favorites";
}

// Compares with toString's own results, so the two directions cannot drift apart. The match is
// exact: "playlists" gives a source, "Playlists" and an empty text give none.
std::optional<SurfaceContentPicker::Source> SurfaceContentPicker::fromString(const std::string& raw) {
    for (auto source : allSources)
        if (raw == toString(source))
            return source;
    return std::nullopt;
}

const char* SurfaceContentPicker::label(Source source) {
    switch (source) {
    case Source::library:
        return "Library";
    case Source::playlists:
        return "Playlists";
    case Source::favorites:
        break;
    }
    return "Favorites";
}

// `marivolts` is not set here: its member initialiser hands makeFetchController to the state
// object. The playlist manager may be absent, which is why its users test object() first.
SurfaceContentPicker::SurfaceContentPicker(SurfaceID s, SurfaceName n, std::function<void()> d)
    : surface(std::move(s)), name(std::move(n)), dismiss(std::move(d)),
      playlistManager(DisplaySettingsServices::playlistManager()) {}

// Static, because the state object takes it as a plain factory with no picker at hand; the library
// therefore comes from the services and not from a member.
std::shared_ptr<FetchController<Marivolt>> SurfaceContentPicker::makeFetchController() {
    auto request = Marivolt::fetchRequest();
    request.sortedBy("insertedAt", false);
    const auto library = DisplaySettingsServices::library();
    return FetchController<Marivolt>::make(std::move(request), library->dataStore()->context());
}

std::vector<PlaylistItem> SurfaceContentPicker::libraryItems(const std::vector<std::shared_ptr<Marivolt>>& results,
                                                             Library& library) {
    std::vector<PlaylistItem> items;
    for (const auto& marivolt : results) {
        // Skipped before the identifier step, so a wallpaper whose asset is not available is not
        // changed by being listed.
        if (library.hasLocalAsset(*marivolt) != LocalAssetStatus::available)
            continue;
        auto identifier = marivolt->identifier();
        // The lookup below goes by identifier, so one has to exist first. Setting it on the object
        // means that the next redraw finds it there and does not make up another.
        if (!identifier) {
            identifier = platform::foundation::UUID().uuidString();
            marivolt->setIdentifier(identifier);
        }
        if (auto item = library.playlistItem(*identifier))
            items.push_back(std::move(*item));
    }
    return items;
}

std::vector<Playlist> SurfaceContentPicker::listedPlaylists(const std::vector<Playlist>& playlists) {
    std::vector<Playlist> out;
    for (const auto& playlist : playlists)
        if (playlist.id != PlaylistManager::favoritesPlaylistID())
            out.push_back(playlist);
    return out;
}

// Returns a copy of the first match, so the result does not depend on the list's lifetime; none
// when the list has no such playlist.
std::optional<Playlist> SurfaceContentPicker::favorites(const std::vector<Playlist>& allPlaylists) {
    for (const auto& playlist : allPlaylists)
        if (playlist.id == PlaylistManager::favoritesPlaylistID())
            return playlist;
    return std::nullopt;
}

// Playback is requested before the sheet closes. Without a manager nothing plays, but the sheet
// still closes, and an empty `dismiss` is skipped because calling an empty std::function throws.
void SurfaceContentPicker::choose(const PlaylistItem& item) const {
    if (const auto manager = DisplaySettingsServices::manager())
        manager->playOnSurface(item, surface);
    if (dismiss)
        dismiss();
}

// Hands over the whole playlist rather than one item. The tabs here give an empty playlist an
// action that does nothing, so a click on one does not get this far.
void SurfaceContentPicker::choose(const Playlist& playlist) const {
    if (playlistManager.object())
        playlistManager->activate(playlist, surface);
    if (dismiss)
        dismiss();
}

AnyView SurfaceContentPicker::wallpaperGrid(const std::vector<PlaylistItem>& items) const {
    const SurfaceContentPicker self = *this;
    std::vector<AnyView> tiles;
    for (const auto& item : items) {
        std::vector<AnyView> layers{AnyView(Color::secondaryLabel().opacity(0.25))};
        if (auto image = thumbnailImage(item.thumbnailUrl))
            layers.push_back(AnyView(image->resizable()).aspectRatio(std::nullopt, ContentMode::fill));
        // The width follows the grid's column, while equal minimum and maximum heights hold the
        // tile at 72 points; the clip cuts off what the filling image has beyond that.
        AnyView thumbnail = AnyView(ZStack(Alignment::center(), std::move(layers)))
                                .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 72, .maxHeight = 72})
                                .clipShape(AnyShape(continuous(6)));
        AnyView title = AnyView(Text::verbatim(item.title)).font(Font::system(11)).lineLimit(1);
        AnyView label = VStack(HorizontalAlignment::leading, 4, {std::move(thumbnail), std::move(title)});
        // Item and picker are captured by value, as the list passed in may be a temporary that is
        // gone before the click.
        AnyView tile = plainButton(std::move(label), [self, item] { self.choose(item); });
        tiles.push_back(accessibilityLabel(std::move(tile), LocalizedStringKey::verbatim(item.title)).id(item.marivoltId));
    }
    // Columns are at least 120 points wide with 10 between them. Inside the sheet's padding there
    // are 560 - 2 * 20 = 520 points: four columns need 4 * 120 + 3 * 10 = 510, five would need
    // 640, so four is the most that fit.
    return LazyVGrid({GridItem{GridItemSize::adaptive(120), 10, std::nullopt}}, HorizontalAlignment::center, 10,
                     std::move(tiles));
}

AnyView SurfaceContentPicker::libraryTab() const {
    const auto library = DisplaySettingsServices::library();
    // Without a library the grid is built from an empty list, so the tab is blank.
    return wallpaperGrid(library ? libraryItems(marivolts->results(), *library) : std::vector<PlaylistItem>{});
}

AnyView SurfaceContentPicker::playlistsTab() const {
    const auto rows = playlistManager.object() ? listedPlaylists(playlistManager->playlists.get()) : std::vector<Playlist>{};
    if (rows.empty())
        return AnyView(Text(LocalizedStringKey("No playlists yet.")))
            .foregroundColor(Color::secondaryLabel())
            .padding(EdgeInsets{8, 0, 8, 0});
    const SurfaceContentPicker self = *this;
    std::vector<AnyView> stack;
    for (const auto& playlist : rows) {
        // The spacer pushes the count to the right edge, and the rectangular content shape makes
        // that gap clickable as well.
        AnyView row = AnyView(HStack({AnyView(Image::systemName("music.note.list")), AnyView(Text::verbatim(playlist.name)),
                                      AnyView(Spacer()),
                                      AnyView(Text(LocalizedStringKey("%lld items", {std::int64_t(playlist.items.size())})))
                                          .foregroundColor(Color::secondaryLabel())}))
                          .padding(EdgeInsets{6, 0, 6, 0})
                          .contentShape(AnyShape(Rectangle()));
        // An empty playlist is still listed, but its button is dimmed and does nothing. The id
        // covers row and divider together, so both follow the playlist when the order changes.
        stack.push_back(AnyView(VStack(HorizontalAlignment::leading, 0,
                                       {plainButton(std::move(row), [self, playlist] { self.choose(playlist); },
                                                    !playlist.items.empty()),
                                        divider()}))
                            .id(playlist.id.uuidString()));
    }
    return VStack(HorizontalAlignment::leading, 0, std::move(stack));
}

AnyView SurfaceContentPicker::favoritesTab() const {
    const auto favourites = playlistManager.object() ? favorites(playlistManager->allPlaylists.get()) : std::nullopt;
    // No favourites playlist shows nothing at all; one that exists but is empty shows an empty
    // grid above a dimmed button.
    if (!favourites)
        return EmptyView();
    const SurfaceContentPicker self = *this;
    const auto playlist = *favourites;
    // Repeats what plainButton does for a disabled button, since this one has the bordered style.
    // The empty action is written as std::function because two different lambdas have no common
    // type for the conditional.
    AnyView playAll = buttonStyle(AnyView(Button(LocalizedStringKey("Play All Favorites"),
                                                 playlist.items.empty() ? std::function<void()>([] {})
                                                                        : [self, playlist] { self.choose(playlist); })),
                                  AnyButtonStyle(BorderedButtonStyle()));
    if (playlist.items.empty())
        playAll = playAll.opacity(disabledOpacity);
    return VStack(HorizontalAlignment::leading, 12, {wallpaperGrid(playlist.items), std::move(playAll)});
}

AnyView SurfaceContentPicker::body() const {
    std::vector<Picker<Source>::Option> tabs;
    // The tabs appear in the order of allSources, with their texts looked up here.
    for (auto s : allSources)
        tabs.push_back({s, LocalizedStringKey(label(s))});
    AnyView content;
    // Building one tab at a time spares the others' work, such as libraryItems checking the asset
    // of each result.
    switch (source.get()) {
    case Source::library:
        content = libraryTab();
        break;
    case Source::playlists:
        content = playlistsTab();
        break;
    case Source::favorites:
        content = favoritesTab();
        break;
    }
    // The closures below need the callback alone, so they copy it and not the whole picker.
    const auto close = dismiss;
    AnyView done = Button(LocalizedStringKey("Done"), [close] {
        if (close)
            close();
    });
    const auto fetcher = marivolts.object();
    // Title, tabs and "Done" stand outside the scroll view and stay in view while a long list
    // scrolls. The top leading alignment keeps short content, such as the line for no playlists,
    // in the upper left corner.
    AnyView sheetContent =
        AnyView(VStack(HorizontalAlignment::leading, 12,
                       {AnyView(Text(LocalizedStringKey("Choose for %@", {name.title}))).font(Font::headline()),
                        AnyView(Picker<Source>(source.binding(), std::move(tabs))),
                        AnyView(ScrollView(Axes::vertical, true,
                                           AnyView(content).frame(FlexibleFrame{.maxWidth = infinity,
                                                                                .alignment = Alignment::topLeading()})))
                            .frame(FlexibleFrame{.minHeight = 320}),
                        AnyView(HStack({AnyView(Spacer()), std::move(done)}))}))
            .padding(20)
            .frame(sheetWidth, sheetHeight);
    // "Done" is the sheet's default action: Return anywhere in the sheet. Key presses travel from
    // the focused view outwards, so the shortcut wraps the focused sheet (inside it, it never
    // heard the sheet's own keys).
    sheetContent = keyboardShortcut(focused(std::move(sheetContent), isFocused.binding()),
                                    platform::ui::KeyCode::returnKey, 0, [close] {
                                        if (close)
                                            close();
                                    });
    // Fetched on appearing and not in body(), which runs again for every redraw and would repeat
    // the fetch. The closure holds the controller itself, not this view value.
    return sheetContent.onAppear([fetcher] { fetcher->performFetch(); });
}

} // namespace marivolt::displaysettings
