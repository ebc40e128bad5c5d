// The inspector's play control over a real player manager of two displays, clicked with real
// mouse events in an offscreen window: a plain button while there is one play target, the menu
// of targets once the manager publishes a second display (the pane follows the arrangement), and
// a row of the menu playing the wallpaper on that display only. Then the pane's pictures, local
// and remote, light and dark, against small committed PNGs.
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"
#include "Marivolt/LibraryScreen/tests/LibraryStateFixture.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperDetail/tests/WallpaperDetailFixtures.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QMenu>

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

#include <fstream>
#include <iterator>

namespace marivolt::testing {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace graphics = platform::graphics;
using platform::foundation::UUID;

UUID display(int n) {
    return *UUID::fromString("0000000" + std::to_string(n) + "-0000-4000-8000-000000000000");
}

ScreenRef screen(int n) {
    auto s = std::make_shared<DisplayScreen>();
    s->uuid = display(n);
    s->localizedName = "Screen " + std::to_string(n);
    s->x = 100.0 * (n - 1);
    s->width = 100;
    s->height = 100;
    return s;
}

PlayerQueue queueOf(const std::string& id) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///library/" + id + ".mov";
    PlayerQueue queue;
    queue.items.push_back(item);
    return queue;
}

void pump() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        core::MainExecutor::shared().runUntilIdle();
    }
}

const ui::AccessibilityElement* find(const ui::View& view, const std::string& label, const ui::View** at) {
    if (const auto* e = ui::accessibilityElement(view); e && e->label == label) {
        *at = &view;
        return e;
    }
    for (const auto& child : view.subviews()) {
        if (const auto* found = find(*child, label, at)) {
            return found;
        }
    }
    return nullptr;
}

class LibraryInspectorPlayMenuTest : public LibraryStateTest {
protected:
    LibraryInspectorPlayMenuTest() {
        detailtest::ensureApplication();
        library = std::make_shared<Library>(store_);
        settings->activeWallpaperPath().set(ActiveWallpaperPath::classic);
        start(1);
        window = ui::Window::make(graphics::Rect(0, 0, 300, 520), ui::StyleMask::borderless);
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 300, 520});
        window->setContentView(hosting);
        window->orderFront();
    }
    ~LibraryInspectorPlayMenuTest() override {
        if (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            open->hide();
        }
        hosting->setRootView(dv::AnyView(dv::EmptyView()));
        window->setContentView(nullptr);
        window->close();
        hosting.reset();
        window.reset();
        overrides.reset();
        manager.reset();
        core::MainExecutor::shared().runUntilIdle();
    }

    // Each display with a queue of its own (no display showing another's).
    static PlayerConfiguration ownQueues() {
        PlayerConfiguration c;
        c.mode = DisplayMode::individual;
        c.individual[display(1)] = queueOf("other-1");
        c.individual[display(2)] = queueOf("other-2");
        c.surfaces.desktopSameAs.clear();
        return c;
    }
    // What the manager publishes when the connected screens change: one player per screen.
    void publishArrangement() {
        std::vector<PlayerItem> players;
        for (const auto& s : screens) {
            players.emplace_back(s, PlayerItemState{});
        }
        manager->current = PlayerArrangement::individual(std::move(players));
    }
    // The manager over `displays` connected screens.
    void start(int displays) {
        overrides.reset();
        screens.clear();
        for (int n = 1; n <= displays; ++n) {
            screens.push_back(screen(n));
        }
        playback.save(ownQueues());
        manager = PlayerManager::make(playback, false, [this] { return screens; });
        overrides.emplace(manager, settings);
    }

    LibraryInspectorView::Services services() {
        LibraryInspectorView::Services s;
        s.load.library = library;
        s.play.library = library;
        s.play.playerManager = manager;
        s.play.hasChoices = [] { return PlayOnMenuItems::hasChoices(); };
        s.play.presentError = [this](const std::exception& e) { errors.push_back(e.what()); };
        s.speedPreferences = PlaybackSpeedPreferences::make(speedSuite);
        s.sceneSettings = SceneSettingsPreferences::make(sceneSuite);
        s.favorites = FavoriteServices{profileManager_, nullptr, {}};
        s.openRoute = [](const BrowserRoute&) {};
        s.loads = false;
        return s;
    }
    void show(const LibraryItem& item) {
        hosting->setRootView(
            dv::AnyView(LibraryInspectorView(item, dv::Binding<bool>::constant(false), services(), state)));
        pump();
        hosting->updateNow();
    }
    // A click with real mouse events in the middle of the view labelled `label`, or `beside`
    // points right of its trailing edge (where a menu's indicator follows its face).
    bool click(const std::string& label, std::optional<double> beside = std::nullopt) {
        hosting->updateNow();
        const ui::View* view = nullptr;
        if (!find(*hosting, label, &view)) {
            return false;
        }
        const auto frame = view->superview()->convertRectToWindow(view->frame());
        ui::Event e;
        e.type = ui::Event::Type::leftMouseDown;
        e.locationInWindow = {beside ? frame.maxX() + *beside : frame.midX(), frame.midY()};
        e.clickCount = 1;
        window->sendEvent(e);
        e.type = ui::Event::Type::leftMouseUp;
        window->sendEvent(e);
        pump();
        return true;
    }
    static QMenu* openMenu() {
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // The entity's video in the library, so that playing it reaches the manager.
    std::shared_ptr<Marivolt> playable(const std::string& id, const std::string& title) {
        // Added at noon of 31 January 2001 (seconds since the reference date): the same day in
        // every time zone.
        auto entity = addLocal(id, 30.5 * 86400, title);
        entity->setRecordID(std::string(""));
        store_->context()->save();
        const std::filesystem::path video(library->assetURL(*entity).path());
        std::filesystem::create_directories(video.parent_path());
        std::ofstream(video) << "video";
        return entity;
    }
    std::vector<std::string> queueIds(int n) {
        std::vector<std::string> out;
        const auto c = manager->configuration.get();
        if (auto found = c.individual.find(display(n)); found != c.individual.end()) {
            for (const auto& item : found->second.items) {
                out.push_back(item.marivoltId);
            }
        }
        return out;
    }

    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryInspectorLoadState> state = std::make_shared<LibraryInspectorLoadState>();
    platform::foundation::UserDefaults speedSuite{"inspector-menu-speeds", temporary_ / "speeds.plist"};
    platform::foundation::UserDefaults sceneSuite{"inspector-menu-scenes", temporary_ / "scenes.plist"};
    platform::foundation::UserDefaults playerSuite{"inspector-menu-players", temporary_ / "players.plist"};
    platform::foundation::UserDefaults settingsSuite{"inspector-menu-settings", temporary_ / "settings.plist"};
    PlaybackStore playback{playerSuite};
    std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>(settingsSuite);
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::optional<PlaybackServices::ScopedOverride> overrides;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::vector<std::string> errors;
};

TEST_F(LibraryInspectorPlayMenuTest, OneDisplayClickPlaysTwoDisplaysOpenTheMenuAndARowPlaysThere) {
    auto entity = playable("P1", "Harbour");
    show(LibraryItem::local(entity));

    // One display: the click plays at once on the default target; nothing beside it opens a menu.
    ASSERT_TRUE(click("Play Marivolt"));
    EXPECT_EQ(openMenu(), nullptr) << "one play target: a plain button";
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(queueIds(1), std::vector<std::string>{"P1"});
    ASSERT_TRUE(click("Play Marivolt", 6));
    EXPECT_EQ(openMenu(), nullptr) << "no indicator beside a plain button";

    // A second display connects; the manager publishes its arrangement and the pane, not rebuilt
    // from outside, turns its control into the menu of targets: the face still plays on the
    // default target, the indicator beside it opens the rows.
    screens = {screen(1), screen(2)};
    manager->commit(ownQueues());
    publishArrangement();
    pump();
    ASSERT_TRUE(click("Play Marivolt"));
    EXPECT_EQ(openMenu(), nullptr) << "the face runs the primary action";
    EXPECT_EQ(queueIds(1), std::vector<std::string>{"P1"});
    ASSERT_TRUE(click("Play Marivolt", 6));
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr) << "two play targets: the indicator opens the menu";
    QAction* second = nullptr;
    QStringList titles;
    for (auto* action : menu->actions()) {
        titles << action->text();
        if (action->text() == "Screen 2") {
            second = action;
        }
    }
    EXPECT_TRUE(titles.contains("Play On")) << titles.join(", ").toStdString();
    ASSERT_NE(second, nullptr) << titles.join(", ").toStdString();
    const auto firstBefore = queueIds(1);
    second->trigger();
    menu->hide();
    pump();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(queueIds(2), std::vector<std::string>{"P1"}) << "the row plays on its own display";
    EXPECT_EQ(queueIds(1), firstBefore) << "and leaves the other display alone";

    // The second display leaves again: back to a plain button.
    screens = {screen(1)};
    publishArrangement();
    pump();
    ASSERT_TRUE(click("Play Marivolt", 6));
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(LibraryInspectorPlayMenuTest, AFailedPlayFromTheMenuIsReportedAndChangesNoQueue) {
    start(2);
    auto entity = addLocal(std::string("P2"), 10, "No Video");
    entity->setRecordID(std::string(""));
    show(LibraryItem::local(entity));
    const auto before = manager->configuration.get();
    ASSERT_TRUE(click("Play Marivolt", 6));
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    for (auto* action : menu->actions()) {
        if (action->text() == "Screen 1") {
            action->trigger();
        }
    }
    menu->hide();
    pump();
    EXPECT_EQ(errors.size(), 1u) << "the missing video reaches the user";
    EXPECT_EQ(manager->configuration.get(), before);
}

// The pane's picture compared with a small committed PNG within a tolerance per channel; with
// MARIVOLT_UPDATE_GOLDEN set the picture is written over the committed one first.
void expectMatchesGolden(const graphics::Image& image, const std::string& name) {
    const auto path = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/LibraryScreen/Inspector/tests/golden" /
                      (name + ".png");
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(path.parent_path());
        auto bytes = graphics::encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto golden = graphics::decodeImage(bytes);
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const auto a = image.pixel(x, y), b = golden.pixel(x, y);
            if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8 ||
                std::abs(a.a - b.a) > 8) {
                ++differing;
            }
        }
    }
    EXPECT_LE(differing, image.width() * image.height() / 200) << name << ": " << differing << " pixels differ";
}

TEST_F(LibraryInspectorPlayMenuTest, PicturesOfALocalAndARemoteInspectorInLightAndDark) {
    auto local = playable("G1", "Night Drive");
    local->setDetails(std::string("Neon streets after rain."));
    local->setTags(std::string("city, night ,, rain"));
    local->setWidth(1920);
    local->setHeight(1080);
    local->setDuration(3725);
    store_->context()->save();
    MarivoltRecord remote(cloud::Record::make("Marivolt", cloud::RecordID("G2")));
    remote.setTitle(std::string("Dunes"));
    remote.setDetails(std::string("Sand at dusk."));
    remote.setWidth(3840);
    remote.setHeight(2160);
    remote.setDuration(95);
    remote.setTags({"sand", "dusk"});
    const std::vector<std::pair<std::string, LibraryItem>> cases{{"local", LibraryItem::local(local)},
                                                                 {"remote", LibraryItem::remote(remote)}};
    for (const auto& [kind, item] : cases) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(kind + (dark ? " dark" : " light"));
            hosting->setRootView(
                dv::AnyView(LibraryInspectorView(item, dv::Binding<bool>::constant(false), services(),
                                                 std::make_shared<LibraryInspectorLoadState>()))
                    .background(dv::AnyView(dark ? dv::Color::sRGB(0.12, 0.12, 0.12)
                                                 : dv::Color::sRGB(0.96, 0.96, 0.96)))
                    .environment<dv::ColorSchemeKey>(dark ? dv::ColorScheme::dark : dv::ColorScheme::light));
            pump();
            hosting->updateNow();
            const auto whole = ui::Renderer::renderToImage(*hosting, 1);
            // Below the preview (its placeholder fill): the play control, title, author, details
            // and tags.
            expectMatchesGolden(whole.cropped(graphics::Rect(0, 196, 240, 284)),
                                "inspector-" + kind + (dark ? "-dark" : "-light"));
        }
    }
}

} // namespace
} // namespace marivolt::testing
