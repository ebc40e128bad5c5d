// The surface content picker over a real data store, library and playlist manager: what each tab
// lists, and that every choice plays on the surface and closes the sheet while Done does not.
#include "DisplayFixtures.hpp"

#include "Marivolt/DisplaySettingsScreen/SurfaceContentPicker.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {
namespace {

using namespace platform::declarative;
using Picker = SurfaceContentPicker;

class SurfaceContentPickerTest : public DisplayTest {
public:
    int dismissed = 0;

    SurfaceContentPickerTest() {
        connect(2);
        PlayerConfiguration c;
        c.mode = DisplayMode::mirrored;
        c.mirrored = queueOf(1, "old");
        start(c);
    }

    // A library wallpaper inserted at `order` seconds; with its video file when downloaded.
    std::shared_ptr<Marivolt> add(const std::optional<std::string>& identifier, double order, bool downloaded,
                                  const std::string& record = "record") {
        auto m = Marivolt::make(*dataStore->context());
        m->setIdentifier(identifier);
        m->setTitle("Title " + identifier.value_or("without id"));
        m->setRecordID(record);
        m->setInsertedAt(platform::foundation::Date(order));
        if (downloaded && identifier) {
            const fs::path file = library->assetURL(*identifier, MarivoltType::video()).path();
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << "video";
        }
        dataStore->context()->save();
        return m;
    }

    Picker picker(const SurfaceID& surface = SurfaceID::desktops()) {
        return Picker(surface, manager->surfaceName(surface), [this] { ++dismissed; });
    }
    std::vector<std::string> libraryTitles(const Picker& p) {
        p.marivolts->performFetch();
        std::vector<std::string> out;
        for (const auto& item : Picker::libraryItems(p.marivolts->results(), *library))
            out.push_back(item.title);
        return out;
    }
    void setFavorites(std::vector<PlaylistItem> items) {
        auto list = playlists->allPlaylists.get();
        Playlist favorites = Playlist::make("Favorites", std::move(items));
        favorites.id = PlaylistManager::favoritesPlaylistID();
        list.push_back(favorites);
        playlists->persist(list);
    }
};

TEST_F(SurfaceContentPickerTest, TabsAreRawValuesInOrder) {
    std::vector<std::string> raw;
    for (auto s : Picker::allSources)
        raw.push_back(std::string(Picker::toString(s)) + ":" + Picker::label(s));
    EXPECT_EQ(raw, (std::vector<std::string>{"library:Library", "playlists:Playlists", "favorites:Favorites"}));
    EXPECT_EQ(Picker::fromString("favorites"), Picker::Source::favorites);
    EXPECT_FALSE(Picker::fromString("Favorites"));
    EXPECT_EQ(picker().source.get(), Picker::Source::library);
}

TEST_F(SurfaceContentPickerTest, TheLibraryTabListsPresentWallpapersNewestFirst) {
    // An empty library: an empty grid.
    EXPECT_TRUE(libraryTitles(picker()).empty());

    add(std::string("older"), 10, true);
    add(std::string("newer"), 20, true);
    add(std::string("cloud"), 30, false);         // downloadable: left out
    add(std::string("lost"), 40, false, "");      // missing: left out
    auto unnamed = add(std::nullopt, 5, false);    // no identifier, no file
    EXPECT_EQ(libraryTitles(picker()), (std::vector<std::string>{"Title newer", "Title older"}));
    // The wallpaper without an identifier was given a UUID text on the object.
    ASSERT_TRUE(unnamed->identifier());
    EXPECT_TRUE(UUID::fromString(*unnamed->identifier()));
}

TEST_F(SurfaceContentPickerTest, APlaylistsTabWithoutPlaylistsSaysSo) {
    setFavorites({});
    EXPECT_TRUE(Picker::listedPlaylists(playlists->playlists.get()).empty());
    EXPECT_TRUE(Picker::listedPlaylists(playlists->allPlaylists.get()).empty());

    ASSERT_TRUE(playlists->create("Empty", std::nullopt));
    const auto listed = Picker::listedPlaylists(playlists->allPlaylists.get());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Empty");
    EXPECT_EQ(LocalizedStringKey("%lld items", {std::int64_t(listed[0].items.size())}).resolve(), "0 items");

    // Shown: the text, or the row with its count.
    auto shown = [&](const Picker& p) {
        auto hosting = show(p.playlistsTab(), {400, 120});
        std::vector<std::string> texts;
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& v) {
            if (const auto* e = platform::ui::accessibilityElement(v); e && !e->label.empty())
                texts.push_back(e->label);
            for (const auto& child : v.subviews())
                walk(*child);
        };
        walk(*hosting);
        return texts;
    };
    const auto withRow = shown(picker());
    EXPECT_NE(std::find(withRow.begin(), withRow.end(), "0 items"), withRow.end());
    EXPECT_NE(std::find(withRow.begin(), withRow.end(), "Empty"), withRow.end());
    // A click on the empty playlist's row changes nothing and keeps the sheet.
    const auto before = manager->configuration.get();
    send(platform::ui::Event::Type::leftMouseDown, {200, 60});
    send(platform::ui::Event::Type::leftMouseUp, {200, 60});
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(manager->configuration.get(), before);
}

TEST_F(SurfaceContentPickerTest, FavoritesShowEvenWallpapersNotDownloaded) {
    // The manager keeps a favourites playlist of its own; a list without one has none.
    EXPECT_TRUE(Picker::favorites(playlists->allPlaylists.get()));
    EXPECT_FALSE(Picker::favorites(Picker::listedPlaylists(playlists->allPlaylists.get())));
    const auto item = library->playlistItem(*add(std::string("cloud"), 31, false)->identifier());
    ASSERT_TRUE(item);
    Playlist favourites = Playlist::make("Favorites", {*item});
    favourites.id = PlaylistManager::favoritesPlaylistID();
    // Not in the Library tab (not downloaded), but a favourite all the same.
    EXPECT_TRUE(libraryTitles(picker()).empty());
    const auto found = Picker::favorites({Playlist::make("Other", {}), favourites});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->items.size(), 1u);
    EXPECT_EQ(found->items[0].title, "Title cloud");
}

TEST_F(SurfaceContentPickerTest, ChoosingAWallpaperForAllDesktopsPlaysItOnEachAndCloses) {
    add(std::string("beach"), 10, true);
    const auto p = picker(SurfaceID::desktops());
    const auto items = Picker::libraryItems((p.marivolts->performFetch(), p.marivolts->results()), *library);
    ASSERT_EQ(items.size(), 1u);
    p.choose(items[0]);
    EXPECT_EQ(dismissed, 1);
    const auto c = manager->freshConfiguration();
    ASSERT_EQ(c.mirrored.items.size(), 1u);
    EXPECT_EQ(c.mirrored.items[0].marivoltId, "beach");
    for (int n : {1, 2})
        EXPECT_EQ(c.surface(displayID(n), false), SurfaceID::desktops());
    // A new picker starts on the Library tab again.
    EXPECT_EQ(picker().source.get(), Picker::Source::library);
}

TEST_F(SurfaceContentPickerTest, ChoosingAPlaylistActivatesItOnTheSurface) {
    add(std::string("a"), 10, true);
    add(std::string("b"), 11, true);
    ASSERT_TRUE(playlists->create("Two", std::nullopt));
    auto list = playlists->playlists.get();
    const auto id = list[0].id;
    playlists->addItem(*library->playlistItem("a"), id);
    playlists->addItem(*library->playlistItem("b"), id);
    const auto playlist = Picker::listedPlaylists(playlists->allPlaylists.get()).at(0);
    picker().choose(playlist);
    EXPECT_EQ(dismissed, 1);
    settle();
    const auto c = manager->freshConfiguration();
    EXPECT_EQ(c.mirrored.sourcePlaylistId, id);
    EXPECT_EQ(c.mirrored.items.size(), 2u);
}

// Return is the sheet's default action: it closes the sheet as "Done" does, changing nothing.
TEST_F(SurfaceContentPickerTest, ReturnClosesWithoutAChange) {
    add(std::string("beach"), 10, true);
    const auto before = manager->freshConfiguration();
    auto hosting = show(AnyView(picker()), {Picker::sheetWidth, Picker::sheetHeight});
    // The key reaches the sheet as a user's would: through the key window to its first responder.
    auto* window = hosting->window();
    ASSERT_NE(window, nullptr);
    window->makeKeyAndOrderFront();
    window->makeFirstResponder(hosting.get());
    platform::ui::Event key;
    key.type = platform::ui::Event::Type::keyDown;
    key.keyCode = platform::ui::KeyCode::returnKey;
    key.characters = "\r";
    window->sendEvent(key);
    settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(manager->freshConfiguration(), before);
}

} // namespace
} // namespace marivolt::displaysettings::testing
