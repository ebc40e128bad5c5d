// The cells' context menus as tables of titles, their actions, the download badge's rule and the
// "Add to Playlist" submenu over a real playlist manager.
// The playlist manager's headers come before any Qt header (whose "slots" macro they would meet).
#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryItemMenu.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryItemViewWrapper.hpp"
#include "Marivolt/LibraryScreen/Screen/tests/LibraryScreenFixture.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltUI/Cards/CardItemView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <fstream>

namespace marivolt::testing {
namespace {

namespace dv = platform::declarative;
using Titles = std::vector<std::string>;

// The menu's rows: titles, "—" for a divider, a submenu's title followed by its rows in brackets.
Titles titlesOf(const std::vector<dv::MenuElement>& menu) {
    Titles out;
    for (const auto& e : menu) {
        if (e.kind == dv::MenuElement::Kind::divider) {
            out.push_back("—");
        } else if (e.kind == dv::MenuElement::Kind::submenu) {
            std::string inner;
            for (const auto& t : titlesOf(e.children))
                inner += (inner.empty() ? "" : ", ") + t;
            out.push_back(e.title + " [" + inner + "]");
        } else {
            out.push_back(e.title);
        }
    }
    return out;
}
const dv::MenuElement* entry(const std::vector<dv::MenuElement>& menu, const std::string& title) {
    for (const auto& e : menu) {
        if (e.title == title)
            return &e;
        if (auto* inner = entry(e.children, title))
            return inner;
    }
    return nullptr;
}

class LibraryMenuTest : public LibraryScreenTest {
protected:
    LibraryMenuTest() {
        PlaylistManager::Environment env;
        env.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        playlists_ = PlaylistManager::make(playlistSuite_, temporary_ / "Artwork", false, std::move(env));
    }
    ~LibraryMenuTest() override {
        playlists_.reset();
        core::MainExecutor::shared().runUntilIdle();
    }

    LibraryScreenServices menuServices() {
        auto s = services();
        s.library = library_;
        s.playlistManager = playlists_;
        s.applicationVersion = std::string("3.2");
        s.isFavorite = [this](const std::string& id) { return favorites_.contains(id); };
        s.toggleFavorite = [this](std::string id) -> core::Task<void> {
            toggled_.push_back(id);
            co_return;
        };
        s.hasPlayChoices = [this] { return hasChoices_; };
        s.playOnMenuItems = [](std::function<void(const SurfaceID&)>,
                               std::function<void(const std::optional<platform::foundation::UUID>&)>) {
            return std::vector<dv::MenuElement>{dv::menuButton("Play on Desktop", [] {}),
                                                dv::menuButton("Use on Lock Screen", [] {})};
        };
        s.canWriteUserProfile = [this] { return canWrite_; };
        s.showSignInAlert = [this]() -> core::Task<void> {
            ++signInAlerts_;
            co_return;
        };
        s.trackPageView = [this](const std::string& page) { pageViews_.push_back(page); };
        return s;
    }
    LibraryItem local(const std::string& id, const std::optional<std::string>& type = std::string("video")) {
        auto m = addLocal(id, 100, "Title " + id);
        m->setType(type);
        store_->context()->save();
        return LibraryItem::local(m);
    }
    // A catalog wallpaper with a thumbnail ("<id>-thumb"), and services that fetch it (to a file
    // URL in the test's folder) and have none cached.
    LibraryItem remoteWithThumbnail(const std::string& id) {
        auto record = cloud::Record::make("Marivolt", cloud::RecordID(id));
        record->setValue("title", std::string("Remote ") + id);
        MarivoltRecord marivolt(record);
        marivolt.setThumbnail(cloud::Reference(cloud::RecordID(id + "-thumb")));
        return LibraryItem::remote(marivolt);
    }
    LibraryScreenServices fetchingServices() {
        auto s = menuServices();
        s.fetchThumbnail = [this](std::string name) -> core::Task<std::optional<platform::foundation::URL>> {
            fetched_.push_back(name);
            co_return platform::foundation::URL::fileURL(temporary_ / (name + ".jpg"));
        };
        return s;
    }
    LibraryItem remote(const std::string& id) {
        auto record = cloud::Record::make("Marivolt", cloud::RecordID(id));
        record->setValue("title", std::string("Remote ") + id);
        return LibraryItem::remote(MarivoltRecord(record));
    }
    std::vector<dv::MenuElement> menuOf(const LibraryItem& item,
                                        std::vector<std::shared_ptr<Marivolt>> multi = {}) {
        return LibraryItemMenu{item, std::move(multi), [this] { ++deleteSelectedCalls_; }, menuServices()}
            .elements();
    }

    std::vector<std::string> fetched_;
    std::vector<std::string> cacheLookups_;
    platform::foundation::UserDefaults playlistSuite_{"library-menu-playlists",
                                                      temporary_ / "playlists.plist"};
    std::shared_ptr<Library> library_ = std::make_shared<Library>(store_);
    std::shared_ptr<PlaylistManager> playlists_;
    std::set<std::string> favorites_;
    Ids toggled_;
    Ids pageViews_;
    bool hasChoices_ = false;
    bool canWrite_ = false;
    int signInAlerts_ = 0;
    int deleteSelectedCalls_ = 0;
};

TEST_F(LibraryMenuTest, TheSingleItemMenusAsATable) {
    playlists_->create("Evening", std::nullopt);
    struct Case {
        const char* name;
        LibraryItem item;
        bool favorite;
        bool choices;
        Titles expected;
    };
    const std::string playlistMenu = "Add to Playlist [Evening, —, New Playlist…]";
    const Case cases[] = {
        {"local video, one target",
         local("v1"),
         false,
         false,
         {"Favorite", "—", "Publish to Community", "—", playlistMenu, "—", "Delete"}},
        {"local favourite with targets",
         local("v2"),
         true,
         true,
         {"Undo Favorite", "—", "Play on Desktop", "Use on Lock Screen", "—", "Publish to Community", "—",
          playlistMenu, "—", "Delete"}},
        // A scene has neither the favourite nor the publish entry.
        {"local scene with targets",
         local("scene-s1", std::string("shader")),
         false,
         true,
         {"Play on Desktop", "Use on Lock Screen", "—", playlistMenu, "—", "Delete"}},
        {"local scene, one target",
         local("scene-s2", std::string("shader")),
         false,
         false,
         {playlistMenu, "—", "Delete"}},
        // A remote favourite: only its favourite entry.
        {"remote favourite", remote("R1"), true, true, {"Undo Favorite"}},
        {"remote", remote("R2"), false, false, {"Favorite"}},
    };
    for (const auto& c : cases) {
        favorites_.clear();
        if (c.favorite)
            favorites_.insert(c.item.id());
        hasChoices_ = c.choices;
        EXPECT_EQ(titlesOf(menuOf(c.item)), c.expected) << c.name;
    }
}

TEST_F(LibraryMenuTest, TheMultiSelectionMenuCountsItsWallpapersAndDeletesThroughTheScreen) {
    auto a = local("A");
    auto b = local("B");
    auto menu = menuOf(a, {a.marivolt(), b.marivolt()});
    EXPECT_EQ(titlesOf(menu), (Titles{"Add to Playlist [New Playlist…]", "—", "Delete 2 Marivolts…"}));
    entry(menu, "Delete 2 Marivolts…")->action();
    EXPECT_EQ(deleteSelectedCalls_, 1);
    // A cell without the action does nothing.
    auto bare = LibraryItemMenu{a, {a.marivolt(), b.marivolt()}, {}, menuServices()}.elements();
    entry(bare, "Delete 2 Marivolts…")->action();
    EXPECT_EQ(deleteSelectedCalls_, 1);
}

TEST_F(LibraryMenuTest, TheSingleDeleteLeavesThePlayersOnlyWhenItSucceeded) {
    auto ok = local("ok");
    auto stuck = local("stuck");
    failing_ = {"stuck"};
    entry(menuOf(ok), "Delete")->action();
    entry(menuOf(stuck), "Delete")->action();
    ASSERT_TRUE(settle([&] { return deleteRequests_.size() == 2 && !alerts_.empty(); }));
    EXPECT_EQ(deleted_, Ids{"ok"});
    EXPECT_EQ(removedFromPlayers_, Ids{"ok"});
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].alert->messageText, "The file “stuck” couldn’t be removed.");
    EXPECT_EQ(loggedCount("Failed to delete library item stuck: ", LogType::error), 1);
}

TEST_F(LibraryMenuTest, FavouritePublishAndPlayActions) {
    auto item = local("v");
    entry(menuOf(item), "Favorite")->action();
    ASSERT_TRUE(settle([&] { return !toggled_.empty(); }));
    EXPECT_EQ(toggled_, Ids{"v"});
    // Without an account that may write the profile: the sign-in alert, no form.
    entry(menuOf(item), "Publish to Community")->action();
    ASSERT_TRUE(settle([&] { return signInAlerts_ == 1; }));
    EXPECT_FALSE(router_->publishMarivolt.get());
    canWrite_ = true;
    entry(menuOf(item), "Publish to Community")->action();
    ASSERT_TRUE(settle([&] { return router_->publishMarivolt.get() != nullptr; }));
    EXPECT_EQ(router_->publishMarivolt.get(), item.marivolt());
    EXPECT_EQ(signInAlerts_, 1);

    // A play that throws goes to the playback error presentation.
    std::vector<std::string> presented;
    auto s = menuServices();
    s.play = [](Marivolt&, const std::optional<SurfaceID>&,
                const std::optional<platform::foundation::UUID>&) {
        throw std::runtime_error("The wallpaper’s video is missing.");
    };
    s.presentPlaybackError = [&](const std::exception& e) { presented.push_back(e.what()); };
    LibraryItemMenu{item, {}, {}, s}.play(std::nullopt, std::nullopt);
    EXPECT_EQ(presented, Ids{"The wallpaper’s video is missing."});
}

TEST_F(LibraryMenuTest, TheDownloadBadgeRule) {
    auto fs_write = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "movie";
    };
    // A catalog wallpaper whose video was removed: the badge. Its video back: none.
    auto catalog = local("cat");
    catalog.marivolt()->setRecordID(std::string("cat"));
    EXPECT_TRUE(libraryNeedsDownload(catalog, library_.get()));
    fs_write(fs::path(library_->assetURL("cat", MarivoltType::video()).path()));
    EXPECT_FALSE(libraryNeedsDownload(catalog, library_.get()));
    // One made in the editor (no record) without its video: missing, but no badge.
    auto edited = local("edited");
    EXPECT_FALSE(libraryNeedsDownload(edited, library_.get()));
    // A remote item always needs a download.
    EXPECT_TRUE(libraryNeedsDownload(remote("R"), library_.get()));
}

TEST_F(LibraryMenuTest, AddingToAPlaylistAppendsEachWallpaperInOrder) {
    ASSERT_TRUE(playlists_->create("Mornings", std::nullopt));
    const auto id = playlists_->playlists.get().front().id;
    auto a = local("A");
    auto b = local("B");
    auto untyped = local("C", std::string(""));
    untyped.marivolt()->setAppVersion(std::nullopt);
    a.marivolt()->setAppVersion(std::string("2.0"));
    LibraryPlaylistMenu{{untyped.marivolt(), a.marivolt(), b.marivolt()}, menuServices()}.add(id);
    const auto items = playlists_->playlists.get().front().items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].marivoltId, "C");
    EXPECT_EQ(items[1].marivoltId, "A");
    EXPECT_EQ(items[2].marivoltId, "B");
    // An empty type enters as a video; a missing app version is the application's.
    EXPECT_EQ(items[0].type, MarivoltType::video());
    EXPECT_EQ(items[0].appVersion, "3.2");
    EXPECT_EQ(items[1].appVersion, "2.0");
    EXPECT_EQ(items[0].url, library_->assetURL("C", MarivoltType::video()).absoluteString());
    EXPECT_EQ(items[0].thumbnailUrl, library_->thumbnailURL("C").absoluteString());
    EXPECT_FALSE(items[0].duration);
    EXPECT_EQ(items[0].title, "Title C");
}

TEST_F(LibraryMenuTest, NewPlaylistCreatesTheNextNameAndOpensItAboveTheLibrary) {
    ASSERT_TRUE(playlists_->create("Playlist", std::nullopt));
    ASSERT_TRUE(playlists_->create("Playlist 1", std::nullopt));
    router_->navigate(BrowserRoute::library());
    auto a = local("A");
    auto menu = menuOf(a);
    entry(menu, "New Playlist…")->action();
    const auto all = playlists_->playlists.get();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back().name, "Playlist 2");
    ASSERT_EQ(all.back().items.size(), 1u);
    EXPECT_EQ(all.back().items[0].marivoltId, "A");
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::library());
    EXPECT_EQ(router_->browserRoute.get(),
              std::vector<BrowserRoute>{BrowserRoute::playlistDetail(all.back().id)});
    // The router here records no analytics, so no page view is recorded.
    EXPECT_TRUE(pageViews_.empty());
}

TEST_F(LibraryMenuTest, CellsCompareByTheirItemAndFlagsOnly) {
    auto a = local("A");
    LibraryItemViewWrapper one(
        a, SceneCapabilities::sound, true, false, [] { return std::vector<std::shared_ptr<Marivolt>>{}; },
        [] {}, menuServices());
    LibraryItemViewWrapper two(a, SceneCapabilities::sound, true, false, {}, {}, {});
    EXPECT_TRUE(one == two);
    LibraryItemViewWrapper other(a, SceneCapabilities::sound, false, false, {}, {}, {});
    EXPECT_FALSE(one == other);
    LibraryItemViewWrapper capabilities(a, SceneCapabilities::interactive, true, false, {}, {}, {});
    EXPECT_FALSE(one == capabilities);
}

// A cell for `item` hosted alone in a borderless window, as the grid shows one.
struct HostedCell {
    std::shared_ptr<platform::declarative::HostingView> hosting;
    std::shared_ptr<platform::ui::Window> window;
};
HostedCell hostCell(const LibraryItem& item, const LibraryScreenServices& services, double width = 200,
                     double height = 300, bool selected = false) {
    HostedCell cell;
    cell.hosting = std::make_shared<platform::declarative::HostingView>(platform::declarative::AnyView(
        LibraryItemViewWrapper(item, SceneCapabilities{}, selected, false, {}, {}, services)));
    cell.hosting->setFrame({0, 0, width, height});
    cell.window = platform::ui::Window::make({0, 0, width, height}, platform::ui::StyleMask::borderless);
    cell.window->setContentView(cell.hosting);
    cell.hosting->updateNow();
    return cell;
}

// A cell measures the same with its loading placeholder as with its card, at whole and fractional
// column widths: a grid's line keeps its height when the thumbnails arrive, so the lines below
// it (all the visible ones, when the line came in above them while the grid scrolls up) stay
// where they are.
TEST_F(LibraryMenuTest, ACellKeepsItsSizeWhenItsThumbnailArrives) {
    for (const double width : {140.0, 150.5, 289.0}) {
        SCOPED_TRACE(width);
        // A catalog wallpaper whose thumbnail is fetched: the placeholder shows until it comes.
        auto [hosting, window] =
            hostCell(remoteWithThumbnail("A" + std::to_string(int(width))), fetchingServices(), width, 400);
        const platform::declarative::ProposedSize proposal(width, std::nullopt);
        const auto loading = hosting->graph().sizeThatFits(proposal);
        const auto made = hosting->graph().statistics().nodesMade;
        // The thumbnail's lookup runs on the main executor; the card then replaces the placeholder.
        ASSERT_TRUE(settle([&] {
            hosting->updateNow();
            return hosting->graph().statistics().nodesMade > made;
        }));
        hosting->updateNow();
        const auto shown = hosting->graph().sizeThatFits(proposal);
        EXPECT_DOUBLE_EQ(loading.height, shown.height);
        EXPECT_DOUBLE_EQ(loading.width, shown.width);
        const double card = width / CardItemView::tileAspectRatio + 5 + CardItemView::titleLineHeight;
        EXPECT_NEAR(shown.height, card, 1e-9);
        window->close();
    }
}

// The body nodes of a subtree.
int bodyNodesIn(platform::declarative::Node& node) {
    int count = dynamic_cast<platform::declarative::BodyNodeBase*>(&node) ? 1 : 0;
    node.forEachChild([&](platform::declarative::Node& child) { count += bodyNodesIn(child); });
    return count;
}

// A cell coming in runs each body of its placeholder once: starting the thumbnail's lookup
// writes nothing the cell shows, so it does not evaluate the cell again (it did, building the
// placeholder twice for every cell of a line that came in). The card then replaces it.
TEST_F(LibraryMenuTest, ACellComingInBuildsItsPlaceholderOnceThenItsCard) {
    auto [hosting, window] = hostCell(remoteWithThumbnail("Once"), fetchingServices());
    auto& graph = hosting->graph();
    ASSERT_NE(graph.root(), nullptr);
    EXPECT_EQ(graph.statistics().bodyEvaluations, std::uint64_t(bodyNodesIn(*graph.root())));
    // The lookup still runs, on the main executor, and the card replaces the placeholder.
    const auto made = graph.statistics().nodesMade;
    ASSERT_TRUE(settle([&] {
        hosting->updateNow();
        return graph.statistics().nodesMade > made;
    }));
    window->close();
}

// The first node of a subtree showing a view of `type`, or null.
platform::declarative::Node* nodeOf(platform::declarative::Node& node, std::type_index type) {
    if (node.viewType() == type)
        return &node;
    platform::declarative::Node* found = nullptr;
    node.forEachChild([&](platform::declarative::Node& child) {
        if (!found)
            found = nodeOf(child, type);
    });
    return found;
}

// A cell whose thumbnail's location is known without waiting (a local wallpaper's file, a catalog
// image already cached) is its card from its first build: no placeholder is made, laid out and
// dropped a moment later for the card (every cell of a line coming into the grid did that), and
// nothing is fetched.
TEST_F(LibraryMenuTest, ACellWhoseThumbnailIsKnownBuildsItsCardAtOnce) {
    struct Case {
        const char* name;
        LibraryItem item;
    };
    const Case cases[] = {{"local", local("Known")}, {"cached catalog image", remoteWithThumbnail("Cached")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto services = fetchingServices();
        services.cachedImageURL = [this](const std::string& name) -> std::optional<platform::foundation::URL> {
            cacheLookups_.push_back(name);
            return platform::foundation::URL::fileURL(temporary_ / (name + ".jpg"));
        };
        auto [hosting, window] = hostCell(c.item, services);
        auto& graph = hosting->graph();
        ASSERT_NE(graph.root(), nullptr);
        auto* card = nodeOf(*graph.root(), typeid(CardItemView));
        EXPECT_NE(card, nullptr);
        // Whatever the appearance starts has run: the same card is shown.
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
        EXPECT_EQ(nodeOf(*graph.root(), typeid(CardItemView)), card);
        EXPECT_EQ(graph.root()->viewType(), std::type_index(typeid(LibraryItemViewWrapper)));
        EXPECT_TRUE(fetched_.empty());
        window->close();
    }
    // The cached image was asked for once, when the cell was first built.
    EXPECT_EQ(cacheLookups_, (std::vector<std::string>{"Cached-thumb"}));
}

// The shapes a subtree draws.
int shapesIn(platform::declarative::Node& node) {
    int count = node.viewType() == std::type_index(typeid(dv::ShapeView)) ? 1 : 0;
    node.forEachChild([&](platform::declarative::Node& child) { count += shapesIn(child); });
    return count;
}

// The card's edge (the hover's shade and the selection's accent stroke) is built only while the
// card is hovered or selected, and the ring only while it is selected: a card coming into the
// grid, neither, builds none of the three shapes. The selected card draws ring and stroke as
// before (the grid's pictures with a selection).
TEST_F(LibraryMenuTest, ACellBuildsItsSelectionShapesOnlyWhileSelected) {
    auto neither = hostCell(local("Plain"), menuServices(), 200, 300, false);
    auto selected = hostCell(local("Chosen"), menuServices(), 200, 300, true);
    auto card = [](platform::declarative::HostingView& hosting) {
        return nodeOf(*hosting.graph().root(), typeid(CardItemView));
    };
    ASSERT_NE(card(*neither.hosting), nullptr);
    ASSERT_NE(card(*selected.hosting), nullptr);
    // Whatever else the card draws (its picture's and capability symbols' shapes) is the same.
    EXPECT_EQ(shapesIn(*card(*selected.hosting)) - shapesIn(*card(*neither.hosting)), 3);
    const auto picture = platform::ui::Renderer::renderToImage(*neither.hosting, 1);
    const double middleY = 200 / CardItemView::tileAspectRatio / 2;
    EXPECT_EQ(picture.pixel(100, int(middleY)).a, 0) << "no shade drawn";
    neither.window->close();
    selected.window->close();
}

// Hovered, a card that is not selected takes its edge in and its shade fades in to black at 0.3
// with the hover's animation, as the shade's opacity did; the pointer gone, it fades out again
// and the edge leaves, with nothing of it left drawn.
TEST_F(LibraryMenuTest, AHoveredCellFadesItsShadeInAndOut) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped(clock);
    auto [hosting, window] = hostCell(local("Fading"), menuServices(), 200, 300);
    auto* card = nodeOf(*hosting->graph().root(), typeid(CardItemView));
    ASSERT_NE(card, nullptr);
    const auto frame = hosting->graph().root()->frame();
    // The middle of the tile (no picture under it: the library has no thumbnail file for it).
    const platform::graphics::Point middle{frame.midX(), frame.minY() + 200 / CardItemView::tileAspectRatio / 2};
    auto pointerAt = [&](platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = at;
        hosting->mouseMoved(e);
        hosting->updateNow();
    };
    auto shade = [&] {
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        const auto picture = platform::ui::Renderer::renderToImage(*hosting, 1);
        return int(picture.pixel(int(middle.x), int(middle.y)).a);
    };
    const int plain = shapesIn(*card);
    EXPECT_EQ(shade(), 0);
    pointerAt(middle);
    EXPECT_EQ(shapesIn(*card) - plain, 2) << "the edge's shade and stroke";
    clock.advance(std::chrono::milliseconds(60));
    const int fading = shade();
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, 70);
    clock.advance(std::chrono::seconds(1));
    EXPECT_NEAR(shade(), 77, 1);

    pointerAt({frame.midX(), frame.maxY() + 40}); // below the card
    clock.advance(std::chrono::milliseconds(60));
    const int going = shade();
    EXPECT_GT(going, 0);
    EXPECT_LT(going, 77);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(shade(), 0);
    EXPECT_EQ(shapesIn(*card), plain);
    window->close();
}

// A platform menu as rows: each item's kind, title, state, shortcut and identity, a submenu's
// rows in brackets after its own.
Titles rowsOf(const platform::ui::Menu& menu) {
    Titles out;
    for (const auto& item : menu.items) {
        std::string row = item.kind == platform::ui::MenuItem::Kind::separator       ? "—"
                          : item.kind == platform::ui::MenuItem::Kind::sectionHeader ? "# " + item.title
                                                                                     : item.title;
        row += std::string(item.enabled ? "" : " (off)") + (item.checked ? " (checked)" : "");
        if (!item.keyEquivalent.empty())
            row += " ^" + item.keyEquivalent + std::to_string(item.keyEquivalentModifiers);
        if (!item.identifier.empty())
            row += " #" + item.identifier;
        if (item.submenu) {
            std::string inner;
            for (const auto& t : rowsOf(*item.submenu))
                inner += (inner.empty() ? "" : ", ") + t;
            row += " [" + inner + "]";
        }
        out.push_back(row);
    }
    return out;
}
const platform::ui::MenuItem* itemTitled(const platform::ui::Menu& menu, const std::string& title) {
    for (const auto& item : menu.items)
        if (item.title == title)
            return &item;
    return nullptr;
}
// The first view under `root` with a context menu (the card's menu host).
const platform::ui::View* menuHostIn(const platform::ui::View& root) {
    if (root.menu())
        return &root;
    for (const auto& child : root.subviews())
        if (auto* found = menuHostIn(*child))
            return found;
    return nullptr;
}

// A card's menu is made when it is asked for, not when the card is built: it is the menu the
// menu's own rules give at that moment, row for row (titles, dividers, the playlists submenu,
// states and identities), with the favourite, the play targets, the playlists and the
// multi-selection changed after the card was made, and its entries act as those of a menu made
// then. A card keeps its body while it only moves, so a menu made with the card showed
// "Favorite" for a wallpaper made a favourite since and no playlist made since.
TEST_F(LibraryMenuTest, ACardsMenuIsTheOneOfTheMomentItIsAskedFor) {
    ASSERT_TRUE(playlists_->create("Evening", std::nullopt));
    auto other = local("Other");
    struct Case {
        const char* name;
        LibraryItem item;
        bool inMultiSelection;
    };
    const Case cases[] = {{"local video", local("Late"), false},
                          {"local scene", local("scene-late", std::string("shader")), false},
                          {"remote", remoteWithThumbnail("R-late"), false},
                          {"two selected", local("Both"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        favorites_.clear();
        hasChoices_ = false;
        toggled_.clear();
        auto multi = std::make_shared<std::vector<std::shared_ptr<Marivolt>>>();
        auto services = menuServices();
        // A catalog wallpaper's image found at once: its card, not the placeholder (which has no menu).
        services.cachedImageURL = [this](const std::string& name) -> std::optional<platform::foundation::URL> {
            return platform::foundation::URL::fileURL(temporary_ / (name + ".jpg"));
        };
        auto onDelete = [this] { ++deleteSelectedCalls_; };
        auto hosting = std::make_shared<dv::HostingView>(dv::AnyView(LibraryItemViewWrapper(
            c.item, SceneCapabilities{}, false, c.inMultiSelection, [multi] { return *multi; }, onDelete,
            services)));
        hosting->setFrame({0, 0, 200, 300});
        auto window = platform::ui::Window::make({0, 0, 200, 300}, platform::ui::StyleMask::borderless);
        window->setContentView(hosting);
        hosting->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();

        // What the menu shows changes after the card was made.
        favorites_.insert(c.item.id());
        hasChoices_ = true;
        ASSERT_TRUE(playlists_->create(std::string("Late ") + c.name, std::nullopt));
        if (c.inMultiSelection)
            *multi = {c.item.marivolt(), other.marivolt()};

        const auto* host = menuHostIn(*hosting);
        ASSERT_NE(host, nullptr);
        const auto lazy = host->menu();
        ASSERT_NE(lazy, nullptr);
        const auto eager = dv::makeMenu(LibraryItemMenu{c.item, *multi, onDelete, services}.elements());
        EXPECT_EQ(rowsOf(*lazy), rowsOf(*eager));
        ASSERT_FALSE(lazy->items.empty());
        if (c.inMultiSelection) {
            EXPECT_EQ(lazy->items.back().title, "Delete 2 Marivolts…");
        } else if (c.item.isLocal() && MarivoltSceneID::isSceneID(c.item.id())) {
            EXPECT_EQ(lazy->items.front().title, "Play on Desktop");
        } else {
            EXPECT_EQ(lazy->items.front().title, "Undo Favorite");
        }
        // Opening it again makes it again from that moment.
        favorites_.clear();
        if (lazy->menuWillOpen)
            lazy->menuWillOpen();
        const auto reopened = dv::makeMenu(LibraryItemMenu{c.item, *multi, onDelete, services}.elements());
        EXPECT_EQ(rowsOf(*lazy), rowsOf(*reopened));

        // The entries act as the menu's rules say.
        if (c.inMultiSelection) {
            const int before = deleteSelectedCalls_;
            ASSERT_NE(itemTitled(*lazy, "Delete 2 Marivolts…"), nullptr);
            itemTitled(*lazy, "Delete 2 Marivolts…")->action();
            EXPECT_EQ(deleteSelectedCalls_, before + 1);
        } else if (auto* favorite = itemTitled(*lazy, "Favorite")) {
            favorite->action();
            ASSERT_TRUE(settle([&] { return !toggled_.empty(); }));
            EXPECT_EQ(toggled_, Ids{c.item.id()});
        }
        window->close();
    }
}

// Whether a view under `root` is labelled `label` for accessibility (the badge's "Download").
bool hasLabelled(const platform::ui::View& root, const std::string& label) {
    if (auto* e = platform::ui::accessibilityElement(root); e && e->label == label)
        return true;
    for (const auto& child : root.subviews())
        if (hasLabelled(*child, label))
            return true;
    return false;
}

// The badges are looked at again whenever the application becomes active, all shown cards at
// that moment: a catalog wallpaper's video written or removed meanwhile takes its badge away or
// brings it back then (not before), and a card freed before is not told.
TEST_F(LibraryMenuTest, TheBadgesAreLookedAtAgainWhenTheApplicationBecomesActive) {
    const auto video = [&](const std::string& id) {
        return fs::path(library_->assetURL(id, MarivoltType::video()).path());
    };
    const auto catalog = [&](const std::string& id) {
        auto item = local(id);
        item.marivolt()->setRecordID(id);
        store_->context()->save();
        return item;
    };
    const auto becomeActive = [] {
        platform::foundation::NotificationCenter::defaultCenter().post(
            platform::ui::Application::didBecomeActiveNotification);
    };
    const auto badged = [](HostedCell& cell) {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            cell.hosting->updateNow();
        }
        return hasLabelled(*cell.hosting, "Download");
    };
    auto a = hostCell(catalog("catA"), menuServices());
    auto b = hostCell(catalog("catB"), menuServices());
    {
        auto gone = hostCell(catalog("catGone"), menuServices());
        EXPECT_TRUE(badged(gone));
        gone.window->close();
        gone.window.reset();
        gone.hosting.reset();
        core::MainExecutor::shared().runUntilIdle();
    }
    EXPECT_TRUE(badged(a));
    EXPECT_TRUE(badged(b));

    fs::create_directories(video("catA").parent_path());
    std::ofstream(video("catA")) << "movie";
    EXPECT_TRUE(badged(a)) << "not looked at before the application becomes active";
    becomeActive();
    EXPECT_FALSE(badged(a));
    EXPECT_TRUE(badged(b));

    fs::remove(video("catA"));
    std::ofstream(video("catB")) << "movie";
    becomeActive();
    EXPECT_TRUE(badged(a));
    EXPECT_FALSE(badged(b));
    a.window->close();
    b.window->close();
}

} // namespace
} // namespace marivolt::testing
