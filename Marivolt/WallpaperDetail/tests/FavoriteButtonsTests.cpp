// The two favourite hearts hosted in an offscreen window over the real profile manager on the
// local cloud engine: the heart follows the manager's published list, a success records its
// analytics event, a failing cloud write (the engine's fault injection) and a missing iCloud
// identity show their status messages, the lines written exactly, the spring skipped with reduced
// motion; and the hearts' pictures on and off.
#include "GoldenPictures.hpp"
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/DetailFavoriteButton.hpp"
#include "Marivolt/WallpaperDetail/FavoriteButton.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

#include <sstream>

namespace marivolt::detailtest {
namespace {

namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace cloud = platform::cloud;

// Forms the record name "profile-_localUser", under which signIn saves the profile and
// favoritesOnServer reads it back, so the two must build the name alike.
constexpr const char* kUser = "_localUser";
constexpr const char* kWallpaper = "seed-aurora-drift";

// One analytics event as the services' callback received it, cut down to what the tests compare.
// The property count is there so that equality also catches extra properties: a count of 1 beside
// a filled id means the id was sent alone.
struct Tracked {
    MarivoltEvent event;
    std::string marivoltId;
    std::size_t propertyCount;
    bool operator==(const Tracked&) const = default;
    // GoogleTest finds this by argument-dependent lookup, so a failed comparison prints
    // "marivolt_favorited(seed-aurora-drift, 1 properties)" rather than raw bytes.
    friend void PrintTo(const Tracked& t, std::ostream* out) {
        *out << rawValue(t.event) << "(" << t.marivoltId << ", " << t.propertyCount << " properties)";
    }
};

// Depth-first search that tests a view before its subviews and stops at the first match, so an
// outer element wins over one nested in it. Gives nullptr when nothing matches; the callers turn
// that into an exception or a placeholder text.
const ui::AccessibilityElement*
findElement(const ui::View& view, const std::function<bool(const ui::AccessibilityElement&)>& match) {
    if (auto* element = ui::accessibilityElement(view); element && match(*element)) {
        return element;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = findElement(*child, match)) {
            return found;
        }
    }
    return nullptr;
}

// A final newline adds no empty line: "a\nb\n" gives two entries, and empty text gives an empty
// vector, which is how a test sees that nothing was written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class FavoriteButtonsTest : public ::testing::Test {
protected:
    // The order matters: the engine's settings point at the temporary folder before the shared
    // container is reset, and both happen before the cloud manager is made and its availability
    // checked. The profile manager, the services and the view are then built on top of it.
    void SetUp() override {
        ensureApplication();
        cloud::ContainerSettings local;
        local.folder = folder.path() / "cloud";
        std::filesystem::create_directories(local.folder);
        // Any wait the engine asks for through this hook returns at once, so it adds no real time
        // to a test.
        local.sleep = [](double) {};
        cloud::Container::setDefaultSettings(local);
        cloud::Container::resetShared();
        cloudManager = std::make_unique<CloudKitManager>();
        finish(
            core::spawnOnMain([this]() -> core::Task<void> { co_await cloudManager->checkAvailability(1); }));
        outbox = std::make_shared<ProfileSyncOutbox>(outboxDefaults);
        manager = std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloudManager),
                                                   outbox, false);
        overlay = std::make_shared<StatusOverlay>();
        // The last member stands in for the analytics sink: it appends to tracked, in the order
        // the events arrive. An event without an id is kept with an empty one, so it fails a
        // comparison instead of being lost.
        services = {manager, overlay, [this](MarivoltEvent event, const MarivoltEventProperties& properties) {
                        auto found = properties.find(MarivoltEventProperty::marivoltId);
                        tracked.push_back({event,
                                           found == properties.end() ? "" : analyticsText(found->second),
                                           properties.size()});
                    }};
        window = shownWindow();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 60, 60});
        window->contentView()->addSubview(hosting);
    }
    // Settling comes first, while the view and both managers still exist, because a toggle started
    // by a tap may still be running. At the end the shared container and the default settings are
    // put back, so that the next test does not start from this one's folder.
    void TearDown() override {
        settle();
        hosting.reset();
        window.reset();
        manager.reset();
        cloudManager.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // The signed-in user's profile with these favourites, loaded by the manager (which makes the
    // identity active).
    void signIn(const std::vector<std::string>& favorites) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID(std::string("profile-") + kUser));
        record->setValue("user", cloud::Reference(cloud::RecordID(kUser)));
        std::vector<cloud::FieldValue> references;
        for (const auto& id : favorites) {
            references.emplace_back(cloud::Reference(cloud::RecordID(id)));
        }
        // With no favourites the field is left unset instead of being stored as an empty list, so
        // signIn({}) gives a profile that has never held one.
        if (!references.empty()) {
            record->setValue("favorites", cloud::FieldValue(references));
        }
        // The record goes straight to the database, past the manager, whose list changes only with
        // the loadProfile below. The two assertions then check that the profile was found and that
        // the favourites kept their order. A failing ASSERT returns from this helper alone; the
        // test's body still goes on.
        cloudManager->database().save(*record);
        finish(core::spawnOnMain([this]() -> core::Task<void> { co_await manager->loadProfile(); }));
        ASSERT_TRUE(manager->activeIdentity().has_value());
        ASSERT_EQ(manager->favorites(), favorites);
    }
    // Reads the database and not the manager's list, so a test can tell a change that reached the
    // cloud from one made only locally. An unset field and an empty list both give an empty
    // vector. The profile record must exist, so signIn comes first.
    std::vector<std::string> favoritesOnServer() {
        auto record = cloudManager->database().record(cloud::RecordID(std::string("profile-") + kUser));
        std::vector<std::string> names;
        if (const auto* value = record->valueForKey("favorites"); value && value->list()) {
            for (const auto& element : *value->list()) {
                names.push_back(element.reference()->recordID.recordName);
            }
        }
        return names;
    }

    // The environment is set before the root view, so the new view is built with the wanted
    // reduced-motion value. Calling this again replaces the heart on screen, while the manager,
    // the overlay and the tracked events carry over.
    void show(dv::AnyView view, bool reduceMotion = false) {
        dv::EnvironmentValues environment;
        environment.set<dv::ReduceMotionKey>(reduceMotion);
        hosting->setEnvironment(environment);
        hosting->setRootView(std::move(view));
        update();
    }
    // Queued work is drained before the view is brought up to date, so that the labels read
    // afterwards reflect it.
    void update() {
        drain();
        hosting->updateNow();
    }
    // Runs every task the taps started (each toggle awaits the engine's queue).
    void settle() {
        // The condition is never true, so the executor runs for the full 150 ms. The check on
        // hosting below matters because GoogleTest calls TearDown even when SetUp stopped early.
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(150));
        drain();
        if (hosting) {
            hosting->updateNow();
        }
    }
    // The heart: the control that answers a press.
    const ui::AccessibilityElement& button() {
        // Takes the first element that has an activate action. It throws when there is none, since
        // a function returning a reference cannot use ASSERT; GoogleTest reports the exception as
        // a failure of the test.
        auto* found =
            findElement(*hosting, [](const ui::AccessibilityElement& e) { return bool(e.activate); });
        if (!found) {
            throw std::runtime_error("no button");
        }
        return *found;
    }
    // The heart's accessibility label.
    std::string label() {
        // Static text is passed over, so that a plain text's label is not taken for the heart's.
        // The placeholder returned when nothing is found makes the comparison fail with a readable
        // message.
        auto* found = findElement(*hosting, [](const ui::AccessibilityElement& e) {
            return !e.label.empty() && !(e.traits & ui::accessibility::staticText);
        });
        return found ? found->label : std::string("(no label)");
    }
    std::string tooltip() {
        auto* found =
            findElement(*hosting, [](const ui::AccessibilityElement& e) { return !e.help.empty(); });
        return found ? found->help : std::string("(no tooltip)");
    }
    // Taps the heart and returns what the toggle wrote to standard output, once every toggle has
    // ended: a success sends its event, a failure shows the overlay (a fixed wait alone let a
    // loaded machine's write still be running when the test looked).
    std::vector<std::string> tap(int times = 1) {
        ::testing::internal::CaptureStdout();
        // The wait counts from here, as earlier taps may have left events: with one already
        // tracked, tap(2) waits for three. A status message also ends the wait, so one left from
        // an earlier tap would end it at once; tests that expect a second message dismiss the
        // first.
        const std::size_t before = tracked.size();
        for (int i = 0; i < times; ++i) {
            // The view is not updated between taps, so quick taps act on the heart as it was last
            // rendered.
            button().activate();
        }
        core::MainExecutor::shared().runUntil(
            [&] {
                return tracked.size() >= before + static_cast<std::size_t>(times) ||
                       overlay->content.get().has_value();
            },
            std::chrono::seconds(10));
        // Runs before the capture ends, so that late lines are still collected, and it brings the
        // view up to date for the label checks that follow.
        settle();
        return linesOf(::testing::internal::GetCapturedStdout());
    }

    // Must stay above outboxDefaults, whose path is built from it: members are initialised in
    // order of declaration and destroyed in reverse, so the folder also outlives the defaults kept
    // in it.
    platform::foundation::TemporaryDirectory folder{"favorite-buttons"};
    platform::foundation::UserDefaults outboxDefaults{"test.outbox", folder.path() / "outbox.plist"};
    std::unique_ptr<CloudKitManager> cloudManager;
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::shared_ptr<ProfileManager> manager;
    std::shared_ptr<StatusOverlay> overlay;
    FavoriteServices services;
    std::vector<Tracked> tracked;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
};

TEST_F(FavoriteButtonsTest, TheLibraryHeartTogglesThroughTheManagerAndReportsEachSuccess) {
    signIn({});
    show(dv::AnyView(FavoriteButton(kWallpaper, services)));
    EXPECT_EQ(label(), "Add to favorites");
    EXPECT_EQ(tooltip(), "Add to favorites");

    EXPECT_EQ(tap(), (std::vector<std::string>{std::string("🔵 Toggling favorite for marivolt: ") + kWallpaper,
                                               "✅ Toggle favorite succeeded"}));
    EXPECT_EQ(label(), "Remove from favorites");
    EXPECT_EQ(favoritesOnServer(), std::vector<std::string>{kWallpaper});
    EXPECT_FALSE(overlay->content.get().has_value());

    // The event follows the state at the tap: a removal now.
    tap();
    EXPECT_EQ(label(), "Add to favorites");
    EXPECT_EQ(tracked, (std::vector<Tracked>{{MarivoltEvent::marivoltFavorited, kWallpaper, 1},
                                             {MarivoltEvent::marivoltUnfavorited, kWallpaper, 1}}));
    EXPECT_EQ(std::string(rawValue(MarivoltEvent::marivoltFavorited)), "marivolt_favorited");
    EXPECT_EQ(std::string(rawValue(MarivoltEvent::marivoltUnfavorited)), "marivolt_unfavorited");
    EXPECT_EQ(analyticsName(MarivoltEventProperty::marivoltId), "marivolt_id");

    // A change made elsewhere shows at once: the heart renders the published list.
    finish(
        core::spawnOnMain([this]() -> core::Task<void> { co_await manager->setFavorite(kWallpaper, true); }));
    // No tap was made, so there is no toggle to wait for; rebuilding the view is enough to show
    // the manager's new list.
    update();
    EXPECT_EQ(label(), "Remove from favorites");
}

TEST_F(FavoriteButtonsTest, TwoQuickTapsAddAndThenRemove) {
    signIn({});
    show(dv::AnyView(DetailFavoriteButton(kWallpaper, services)));
    EXPECT_TRUE(tap(2).empty()) << "the detail heart writes nothing on success";
    // No flag holds the second tap back: its toggle reads the list as the first one left it.
    EXPECT_FALSE(manager->isFavorite(kWallpaper));
    // Checked beside the manager's list because the second toggle has to reach the cloud as well:
    // a lost removal would leave the wallpaper here.
    EXPECT_TRUE(favoritesOnServer().empty());
    // Each event follows the state at its tap, and both taps saw a wallpaper that was no favourite.
    EXPECT_EQ(tracked, (std::vector<Tracked>{{MarivoltEvent::marivoltFavorited, kWallpaper, 1},
                                             {MarivoltEvent::marivoltFavorited, kWallpaper, 1}}));
}

TEST_F(FavoriteButtonsTest, TheDetailHeartsTooltipAndLabelFollowTheState) {
    signIn({kWallpaper});
    show(dv::AnyView(DetailFavoriteButton(kWallpaper, services)));
    EXPECT_EQ(tooltip(), "Undo Favorite");
    EXPECT_EQ(label(), "Remove from favorites");
    tap();
    // The capital F is deliberate in the expectation: this heart's tooltip and its accessibility
    // label are separate texts, and the library heart's tooltip is written with a small f.
    EXPECT_EQ(tooltip(), "Add to Favorites");
    EXPECT_EQ(label(), "Add to favorites");
}

TEST_F(FavoriteButtonsTest, AFailedCloudWriteKeepsTheLocalChangeAndSaysSo) {
    signIn({});
    // Set after signIn, so the profile is saved and loaded before any write fails. Only modify
    // calls are hit, and the count is far above what one tap needs because the detail heart
    // further down relies on the same fault.
    cloudManager->container().faults().failNext(1000, cloud::Error::Code::permissionFailure,
                                                cloud::CallKind::modify);
    show(dv::AnyView(FavoriteButton(kWallpaper, services)));
    const auto lines = tap();
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], std::string("🔵 Toggling favorite for marivolt: ") + kWallpaper);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // line is the error's own text and is left open.
    EXPECT_EQ(lines[1].rfind("❌ Failed to toggle favorite: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("❌ Error details: ", 0), 0u) << lines[2];
    // 10 is CloudKit's number for permissionFailure, the code injected above, so the two change
    // together.
    EXPECT_EQ(lines[3], "❌ CloudKit error code: 10");
    EXPECT_EQ(lines[4].rfind("❌ CloudKit error: ", 0), 0u) << lines[4];

    EXPECT_EQ(label(), "Remove from favorites") << "the manager changed its list before the write";
    ASSERT_TRUE(overlay->content.get().has_value());
    const auto content = *overlay->content.get();
    EXPECT_EQ(content.message, std::optional<std::string>(FavoriteToggle::savedLocallyMessage));
    EXPECT_EQ(content.symbol, std::optional<std::string>("wifi.exclamationmark"));
    EXPECT_EQ(content.style, StatusStyle::error);
    EXPECT_FALSE(content.progress.has_value());
    EXPECT_TRUE(overlay->hasPendingDismissal());
    EXPECT_TRUE(tracked.empty());

    // The detail heart writes one line for the same failure, and shows the same message.
    overlay->dismiss();
    // Another wallpaper is used because the failed write left kWallpaper in the manager's list,
    // where a tap would remove it. The overlay was cleared first, so the message checked below can
    // only come from this tap.
    show(dv::AnyView(DetailFavoriteButton("seed-mandel-spiral", services)));
    const auto detail = tap();
    ASSERT_EQ(detail.size(), 1u) << ::testing::PrintToString(detail);
    EXPECT_EQ(detail[0].rfind("Failed to toggle favorite: ", 0), 0u) << detail[0];
    ASSERT_TRUE(overlay->content.get().has_value());
    EXPECT_EQ(overlay->content.get()->message,
              std::optional<std::string>(FavoriteToggle::savedLocallyMessage));
}

// signIn is left out on purpose: no profile is loaded, so the manager has no active identity.
// Unlike after a failed write, the label must stay as it was, since nothing is changed locally
// either.
TEST_F(FavoriteButtonsTest, WithoutAnIdentityTheHeartStaysAndAsksForAnAccount) {
    ASSERT_FALSE(manager->activeIdentity().has_value());
    for (bool detail : {false, true}) {
        overlay->dismiss();
        show(detail ? dv::AnyView(DetailFavoriteButton(kWallpaper, services))
                    : dv::AnyView(FavoriteButton(kWallpaper, services)));
        tap();
        EXPECT_EQ(label(), "Add to favorites") << "detail " << detail;
        ASSERT_TRUE(overlay->content.get().has_value());
        EXPECT_EQ(overlay->content.get()->message,
                  std::optional<std::string>(FavoriteToggle::needsAccountMessage));
    }
    EXPECT_TRUE(tracked.empty());
}

TEST_F(FavoriteButtonsTest, TheSpringIsSkippedWithReducedMotion) {
    signIn({});
    // Reduced motion has to come first, as the wait below tells the rounds apart by parity: the
    // first tap brings the events to 1, the second to 2. In the other order the first round would
    // wait for an even count that one tap cannot give, and run into the 5 second limit.
    for (bool reduceMotion : {true, false}) {
        show(dv::AnyView(FavoriteButton(kWallpaper, services)), reduceMotion);
        ::testing::internal::CaptureStdout();
        button().activate();
        core::MainExecutor::shared().runUntil(
            [&] { return !tracked.empty() && tracked.size() % 2 == (reduceMotion ? 1 : 0); },
            std::chrono::seconds(5));
        drain();
        hosting->updateNow();
        // Counted before settle, whose 150 ms could let the spring finish. That is also why this
        // test does not use tap(), which settles before it returns.
        const std::size_t animating = dv::runningAnimationCount();
        settle();
        const auto lines = linesOf(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(lines.size(), 2u) << "the lines are written either way";
        if (reduceMotion) {
            EXPECT_EQ(animating, 0u) << "no scale animation";
        } else {
            EXPECT_GT(animating, 0u) << "the heart grows and springs back";
        }
    }
    EXPECT_EQ(tracked.size(), 2u) << "the events are sent either way";
}

// Stands outside the fixture and so repeats its setup in short: no window, no captured output, and
// no event callback, since nothing is tapped.
TEST(FavoriteButtonsPicture, BothHeartsOnAndOff) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder{"favorite-pictures"};
    platform::foundation::UserDefaults defaults{"test.outbox", folder.path() / "outbox.plist"};
    cloud::ContainerSettings local;
    local.folder = folder.path() / "cloud";
    std::filesystem::create_directories(local.folder);
    cloud::Container::setDefaultSettings(local);
    cloud::Container::resetShared();
    auto cloudManager = std::make_unique<CloudKitManager>();
    finish(core::spawnOnMain(
        [&cloudManager]() -> core::Task<void> { co_await cloudManager->checkAvailability(1); }));
    auto manager =
        std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloudManager),
                                         std::make_shared<ProfileSyncOutbox>(defaults), false);
    FavoriteServices services{manager, std::make_shared<StatusOverlay>(), {}};
    // The favourites hold the single id "on", so each kind of heart can be drawn filled with that
    // id and empty with "off". The ids need no wallpaper records of their own here.
    auto record = cloud::Record::make("UserProfile", cloud::RecordID(std::string("profile-") + kUser));
    record->setValue("user", cloud::Reference(cloud::RecordID(kUser)));
    record->setValue("favorites", cloud::FieldValue(std::vector<cloud::FieldValue>{
                                      cloud::FieldValue(cloud::Reference(cloud::RecordID("on")))}));
    cloudManager->database().save(*record);
    finish(core::spawnOnMain([manager]() -> core::Task<void> { co_await manager->loadProfile(); }));
    ASSERT_TRUE(manager->isFavorite("on"));

    auto row = dv::AnyView(dv::HStack(dv::VerticalAlignment::center, 14,
                                      {dv::AnyView(FavoriteButton("on", services)),
                                       dv::AnyView(FavoriteButton("off", services)),
                                       dv::AnyView(DetailFavoriteButton("on", services)),
                                       dv::AnyView(DetailFavoriteButton("off", services))}))
                   .padding(8)
                   .background(dv::AnyView(dv::Rectangle{}.fill(dv::Color::sRGB(0.15, 0.16, 0.2))));
    auto view = std::make_shared<dv::HostingView>(row);
    view->setFrame({0, 0, 150, 40});
    view->updateNow();
    // The 150 by 40 point view at scale 2 gives a picture of 300 by 80 pixels. The golden picture
    // must have exactly that size, so a new frame needs a new golden picture.
    expectMatchesGolden(ui::Renderer::renderToImage(*view, 2), "favorite-hearts");
    manager.reset();
    cloudManager.reset();
    // There is no TearDown here to do this, and the temporary folder goes away when the test ends.
    cloud::Container::resetShared();
    cloud::Container::setDefaultSettings({});
}

} // namespace
} // namespace marivolt::detailtest
