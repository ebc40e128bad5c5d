// The inspector pane hosted in an offscreen window over items made here, its load state filled by
// the test: what it writes, which controls it offers and where its chips and author lead.
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryQuickLookOverlay.hpp"
#include "Marivolt/LibraryScreen/Inspector/LocalPreviewPlayerView.hpp"
#include "Marivolt/LibraryScreen/tests/LibraryStateFixture.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedPreviewView.hpp"
#include "Marivolt/WallpaperDetail/tests/WallpaperDetailFixtures.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

namespace marivolt::testing {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;

// Walks parent before children, so `out` follows tree order. The pointers are borrowed from the
// view tree: use them before the next root view or update replaces the views.
void collect(const ui::View& view, std::vector<const ui::AccessibilityElement*>& out) {
    if (auto* element = ui::accessibilityElement(view)) {
        out.push_back(element);
    }
    for (const auto& child : view.subviews()) {
        collect(*child, out);
    }
}

// The fixture and the hosted pane share `state`: a test fills it before `show`, or changes it
// afterwards and then calls `updateNow`. What the pane does outwards lands in `routes` and
// `errors`, which start empty for each test.
class LibraryInspectorViewTest : public LibraryStateTest {
protected:
    LibraryInspectorViewTest() {
        // The application object has to exist before a window or view is made.
        detailtest::ensureApplication();
        library = std::make_shared<Library>(store_);
        window = detailtest::shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 300, 900});
        // The hosting view is a subview with a frame of its own, so a test can lay the pane out at
        // another size through `setFrame` without touching the window.
        window->contentView()->addSubview(hosting);
    }
    // The last drain runs work still queued while the members are alive, because they are
    // destroyed only after this body. Callbacks from `services` that reach `errors` or `routes`
    // through `this` therefore still find them.
    ~LibraryInspectorViewTest() override {
        hosting.reset();
        window.reset();
        core::MainExecutor::shared().runUntilIdle();
    }

    // `hasChoices` is captured by value, while the error and route callbacks capture `this`, so
    // the result must not outlive the fixture. No player manager is set here.
    LibraryInspectorView::Services services(bool hasChoices = false) {
        LibraryInspectorView::Services s;
        s.load.library = library;
        s.play.library = library;
        s.play.hasChoices = [hasChoices] { return hasChoices; };
        s.play.presentError = [this](const std::exception& e) { errors.push_back(e.what()); };
        s.speedPreferences = speeds;
        s.sceneSettings = SceneSettingsPreferences::make(sceneSuite);
        s.favorites = FavoriteServices{profileManager_, nullptr, {}};
        s.openRoute = [this](const BrowserRoute& route) { routes.push_back(route); };
        s.loads = false;
        return s;
    }
    // `state` is read at the moment of the call, so a test that swaps it must do so first. The
    // executor is drained before `updateNow` so that work queued by the new root is already
    // reflected in the tree the test reads.
    void show(const LibraryItem& item, LibraryInspectorView::Services s) {
        hosting->setRootView(
            dv::AnyView(LibraryInspectorView(item, dv::Binding<bool>::constant(false), std::move(s), state)));
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    std::vector<std::string> labels() {
        std::vector<const ui::AccessibilityElement*> elements;
        collect(*hosting, elements);
        std::vector<std::string> out;
        for (auto* e : elements) {
            out.push_back(e->label);
        }
        return out;
    }
    // Compares whole labels: "62:05" is found only if one element carries exactly that text, not
    // as part of a longer line.
    bool shows(const std::string& text) {
        auto all = labels();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Skips elements without an `activate` action, so plain text with the same label is not
    // mistaken for a button. The first match in tree order wins, and null means nothing that can
    // be activated has that label.
    const ui::AccessibilityElement* control(const std::string& label) {
        std::vector<const ui::AccessibilityElement*> elements;
        collect(*hosting, elements);
        for (auto* e : elements) {
            if (e->activate && e->label == label) {
                return e;
            }
        }
        return nullptr;
    }

    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryInspectorLoadState> state = std::make_shared<LibraryInspectorLoadState>();
    platform::foundation::UserDefaults speedSuite{"inspector-speeds", temporary_ / "speeds.plist"};
    platform::foundation::UserDefaults sceneSuite{"inspector-scenes", temporary_ / "scenes.plist"};
    // Built from `speedSuite`, which must stay declared above it because members are initialised
    // in declaration order.
    std::shared_ptr<PlaybackSpeedPreferences> speeds = PlaybackSpeedPreferences::make(speedSuite);
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::vector<BrowserRoute> routes;
    std::vector<std::string> errors;
};

TEST_F(LibraryInspectorViewTest, RemoteItemShowsPositiveDetailsTagsAndTheDownloadPlace) {
    auto record = cloud::Record::make("Marivolt", cloud::RecordID("R1"));
    MarivoltRecord wallpaper(record);
    wallpaper.setTitle(std::string("Dunes"));
    wallpaper.setWidth(3840);
    wallpaper.setHeight(2160);
    wallpaper.setDuration(3725);
    // The stray spaces and the empty entry check the tidying of tags: the chip is looked up below
    // as "sand", and its route carries the trimmed word too.
    wallpaper.setTags({" sand", "", "dusk "});
    show(LibraryItem::remote(wallpaper), services());
    EXPECT_TRUE(shows("Dunes"));
    EXPECT_TRUE(shows("Resolution"));
    // 3725 seconds is 62 * 60 + 5: minutes run past 59 and no hours are split off.
    EXPECT_TRUE(shows("62:05"));
    EXPECT_FALSE(shows("File Size"));
    EXPECT_FALSE(shows("Added"));
    EXPECT_FALSE(control("Play Marivolt")) << "a catalog wallpaper gets the download button's place";
    // A chip opens the search for its tag.
    auto* chip = control("sand");
    ASSERT_NE(chip, nullptr);
    chip->activate();
    // Asserted, not just expected, because indexing an empty vector on the next line would be
    // undefined behaviour.
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], BrowserRoute::search("sand"));
}

TEST_F(LibraryInspectorViewTest, LocalWallpaperPlaysFromAPlainButtonAndShowsFailures) {
    auto entity = addLocal(std::string("L1"), 10, "Night Drive");
    entity->setRecordID(std::string(""));
    show(LibraryItem::local(entity), services());
    EXPECT_TRUE(shows("Added"));
    auto* play = control("Play Marivolt");
    ASSERT_NE(play, nullptr);
    // Its video is not in the library: the failure reaches the user.
    play->activate();
    // Nothing is drained between the click and this check, so the failure has to be reported
    // before `activate` returns.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(LibraryInspectorViewTest, AuthorLineForOthersOpensTheirProfileAndNamesPrivateOnesGenerically) {
    auto entity = addLocal(std::string("L2"), 10, "Aurora");
    state->authorUserId = std::string("_ana");
    UserProfileRecord profile(cloud::Record::make("UserProfile", cloud::RecordID("profile-_ana")));
    profile.setDisplayName(std::string("Ana"));
    // A display name is set but the profile is not public, so the line must show the generic name
    // instead.
    profile.setIsPublic(false);
    state->authorProfile = profile;
    show(LibraryItem::local(entity), services());
    auto* author = control("by Marivolt User");
    ASSERT_NE(author, nullptr);
    author->activate();
    ASSERT_EQ(routes.size(), 1u);
    // The route carries the id from `authorUserId`, not the profile's record name with its prefix.
    EXPECT_EQ(routes[0], BrowserRoute::userProfile("_ana"));
}

TEST_F(LibraryInspectorViewTest, SpeedErrorShowsOnlyForTheCurrentAudition) {
    auto entity = addLocal(std::string("L3"), 10, "Rain");
    // The URL given here marks the current audition. The error for old.mov below does not match it
    // and is dropped, while the later one for the asset URL is kept.
    state->preparedPreview = std::make_shared<PreparedWallpaperPreview>(library->assetURL(*entity));
    state->reportSpeedError(platform::foundation::URL::fileURL(temporary_ / "old.mov"), "stale");
    // Read at once: once shown, the pane's own preview of this test file may fail to decode and
    // report the current audition's error itself, sooner or later depending on the machine's load.
    EXPECT_FALSE(state->speedError.get().has_value()) << "an error of another audition is ignored";
    show(LibraryItem::local(entity), services());
    state->reportSpeedError(library->assetURL(*entity), "decoder failed");
    hosting->updateNow();
    // The pane shows a fixed sentence, not the reported "decoder failed" text.
    EXPECT_TRUE(shows("Speed unavailable for this video."));
}

bool hasPlayerView(const ui::View& view) {
    if (dynamic_cast<const ui::PlayerLayerView*>(&view)) {
        return true;
    }
    for (const auto& child : view.subviews()) {
        if (hasPlayerView(*child)) {
            return true;
        }
    }
    return false;
}

TEST_F(LibraryInspectorViewTest, QuickLookWithoutPreviewShimmersUntitledAndClosesFromItsButton) {
    int dismissed = 0;
    MarivoltRecord bare(cloud::Record::make("Marivolt", cloud::RecordID("R9")));
    hosting->setFrame({0, 0, 1200, 800});
    hosting->setRootView(dv::AnyView(LibraryQuickLookOverlay(
        LibraryItem::remote(bare), [&dismissed] { ++dismissed; }, 1.6, library)));
    // The condition is never true, so the wait lasts the full 50 ms. That gives late work a chance
    // to make a player, without which the check for its absence would prove little.
    core::MainExecutor::shared().runUntil([] { return false; }, 50ms);
    hosting->updateNow();
    EXPECT_TRUE(shows("Untitled"));
    EXPECT_FALSE(hasPlayerView(*hosting)) << "no preview: no player is made";

    // A local item with a small preview movie gets a player view.
    auto entity = addLocal(std::string("Q1"), 10, "Quick");
    const auto movie = std::filesystem::path(library->previewURL("Q1").path());
    std::filesystem::create_directories(movie.parent_path());
    // Plain text is enough, since the test looks for the player view and not for playback.
    std::ofstream(movie) << "not a movie";
    hosting->setRootView(dv::AnyView(LibraryQuickLookOverlay(
        LibraryItem::local(entity), [&dismissed] { ++dismissed; }, 1.6, library)));
    core::MainExecutor::shared().runUntil([] { return false; }, 50ms);
    hosting->updateNow();
    EXPECT_TRUE(hasPlayerView(*hosting));
    std::vector<const ui::AccessibilityElement*> elements;
    collect(*hosting, elements);
    for (auto* e : elements) {
        // The title's label is excluded, so the first other element that can be activated is taken
        // as the close button. The loop stops after one activation, as closing may change the tree
        // behind the remaining pointers.
        if (e->activate && e->label != "Quick") {
            e->activate();
            break;
        }
    }
    // Both overlays count into the same variable, so 1 also shows that the first one never
    // dismissed itself.
    EXPECT_EQ(dismissed, 1);
}

// The window frame of the first view in the tree that `is` picks.
std::optional<platform::graphics::Rect> windowFrameOf(const ui::View& view,
                                                      const std::function<bool(const ui::View&)>& is) {
    if (is(view)) {
        // Bounds are in the view's own coordinates; converting them adds the offsets of all its
        // ancestors. A match is returned before its children are tried, so the outermost one
        // counts.
        return view.convertRectToWindow(view.bounds());
    }
    for (const auto& child : view.subviews()) {
        if (auto found = windowFrameOf(*child, is)) {
            return found;
        }
    }
    return std::nullopt;
}

// In the Library's column, the preview keeps the 16-point insets of the rows below it, at 1.6 to
// 1, whichever player shows it.
TEST_F(LibraryInspectorViewTest, ThePreviewKeepsTheColumnInsetsForEachPlayer) {
    const double column = 270; // the Library screen's inspector column
    hosting->setFrame({0, 0, column, 900});
    auto entity = addLocal(std::string("P1"), 10, "Preview");
    const auto movie = library->previewURL("P1");
    std::filesystem::create_directories(std::filesystem::path(movie.path()).parent_path());
    std::ofstream(movie.path()) << "not a movie";
    // `load` writes to whatever `state` points at when it is called, so it must run after the loop
    // below has installed the new state.
    struct Case {
        const char* name;
        std::function<void()> load;
        std::function<bool(const ui::View&)> player;
    };
    const std::vector<Case> cases{
        {"local preview movie", [&] { state->previewSource = PreviewSource::localURL(movie); },
         [](const ui::View& v) { return dynamic_cast<const LocalPreviewPlayerView*>(&v) != nullptr; }},
        {"prepared speed preview",
         [&] {
             state->preparedPreview = std::make_shared<PreparedWallpaperPreview>(library->assetURL(*entity));
         },
         [](const ui::View& v) { return dynamic_cast<const WallpaperSpeedPreviewView*>(&v) != nullptr; }},
    };
    // The thumbnail under the player fills the box and is wider than it (a 16:9 picture in a 1.6
    // box): the box keeps the column's width all the same.
    const auto wideThumbnail =
        std::make_shared<const platform::graphics::Image>(1920, 1080, platform::graphics::PixelFormat::RGBA8);
    // Two thumbnails times two players give four runs, starting with no thumbnail. At the box's
    // height of 148.75 points a 16:9 picture is about 264 wide, more than the 238 the box may
    // take.
    for (const auto& thumbnail : {std::shared_ptr<const platform::graphics::Image>(), wideThumbnail}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (thumbnail ? " over a 16:9 thumbnail" : ""));
            // A new pane over a new load state (the pane keeps the state it was first made with).
            hosting->setRootView(dv::AnyView(dv::EmptyView()));
            // Applies the empty root at once, so the old pane is gone before the next one is set.
            hosting->updateNow();
            state = std::make_shared<LibraryInspectorLoadState>();
            state->thumbnailImage = thumbnail;
            c.load();
            show(LibraryItem::local(entity), services());
            const auto frame = windowFrameOf(*hosting, c.player);
            ASSERT_TRUE(frame.has_value()) << "no player view";
            EXPECT_DOUBLE_EQ(frame->origin.x, 16);
            EXPECT_DOUBLE_EQ(frame->size.width, column - 32);
            // For the 270-point column: 270 - 32 = 238 wide, and 238 / 1.6 = 148.75 high.
            EXPECT_DOUBLE_EQ(frame->size.height, (column - 32) / 1.6);
        }
    }
}

} // namespace
} // namespace marivolt::testing
