// The display settings section over a real player manager (screens made in the test), a real
// group suite for the shared keys, the analytics facade with a recording client, a presenter that
// answers the open panel and records alerts, and a fake appearance source for Reduce Motion.
#include "DisplayFixtures.hpp"
#include "Golden.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsSection.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/ui/Dialogs.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"

#include <QImage>
#include <QPainter>

#include <poll.h>
#include <unistd.h>

#include <mutex>

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {
namespace {

using namespace platform::declarative;
using WallpaperChoice = PlayerConfiguration::WallpaperChoice;
using LockScreenChoice = PlayerConfiguration::LockScreenChoice;

// Stands in for the analytics service: tracked events are kept in memory in the order they arrive,
// and the identity calls do nothing. The fixture installs it through the client factory, so tests
// can compare the exact list of reported settings.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override { events.push_back(std::move(event)); }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    // "setting=value" of each "setting_changed", in order.
    std::vector<std::string> settings() const {
        // Events of other types, or without properties, are passed over. Values are read as
        // strings, so a switch turned off appears as "display_uses_marivolt=false".
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.eventType == "setting_changed" && e.eventProperties)
                out.push_back((*e.eventProperties)["setting"].get<std::string>() + "=" +
                              (*e.eventProperties)["value"].get<std::string>());
        return out;
    }
    std::vector<platform::analytics::TrackedEvent> events;
};

// Answers dialogs without a screen. Both completions run inside the call itself, so a test can
// check the outcome as soon as the model's method returns, without running the event loop.
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        // Title and explanation are joined into one string, so one comparison covers both texts.
        // The alert is then answered as if its first button had been pressed.
        alerts.push_back(request.messageText + " | " + request.informativeText);
        completion(platform::ui::ModalResponse::firstButton);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override {
        panels.push_back(request);
        // An empty list of paths stands for a cancelled panel. That is the reply until a test sets
        // `answer`, and again after it resets it.
        completion(answer ? std::vector<std::filesystem::path>{*answer} : std::vector<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> answer;
    std::vector<std::string> alerts;
    std::vector<platform::ui::OpenPanelRequest> panels;
};

// Adds to DisplayTest what the section needs beyond the player manager: shared settings, a router,
// an appearance source, a dialog presenter and analytics. These are installed process-wide by the
// constructor and removed by the destructor, so a test calls connect() and then start() or model()
// without setting them up itself.
class SectionTest : public DisplayTest {
public:
    // Lays the hosted view out and draws it once, so measured positions reach the section.
    void draw(platform::declarative::HostingView& hosting) {
        // One pass is not enough: a position measured while drawing changes the model, and that
        // change needs another update and drawing to show. Three rounds let the notch and the
        // divider come to rest.
        for (int i = 0; i < 3; ++i) {
            hosting.updateNow();
            (void)platform::ui::Renderer::renderToImage(hosting, 1);
            settle();
        }
    }

    SectionTest()
        : groupSuite("test.group", folder.path() / "test.group.plist"), shared(groupSuite),
          router(std::make_shared<Router>(false)), appearance(std::make_shared<platform::system::FakeAppearanceSource>()),
          presenter(std::make_shared<AnsweringPresenter>()) {
        SystemAppearance::start(appearance);
        DisplaySettingsServices::Section section;
        section.router = router;
        // The section services keep a pointer to this member, so the override has to be withdrawn
        // before the fixture's members go away. The destructor does that.
        section.sharedSettings = &shared;
        // The flag is read through `this` at call time, so a test can change extensionAvailable
        // after the model has been made and the next query sees it.
        section.extensionAvailable = [this] { return extensionAvailable; };
        section.useMarivolt = [this](const std::string& id) { useMarivoltCalls.push_back(id); };
        section.screenChanges = screenChanges.eraseToAnyPublisher();
        DisplaySettingsServices::setSectionForTesting(section);
        // The factory is set before setup() so that the recording client is in place when
        // analytics starts. Reporting is then enabled explicitly, since the tests compare the
        // events sent.
        pelwarn::Analytics::setClientFactory([this](auto) { return client; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MarivoltAnalyticsSetup::setIsEnabled(true);
        platform::ui::setDialogPresenter(presenter);
    }
    // The hooks set by the constructor outlive a single test, and several refer to members of this
    // fixture. They are cleared here, while those members still exist, so that nothing carries
    // over into the next test.
    ~SectionTest() override {
        platform::ui::setDialogPresenter(nullptr);
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
        DisplaySettingsServices::setSectionForTesting(std::nullopt);
        SystemAppearance::stop();
    }

    // Two displays in the individual mode, each playing a queue of its own.
    PlayerConfiguration individual(int count = 2) {
        // The prefix makes titles unique per display: display 2 gets the item "d2-0" titled "Title
        // d2-0", which is the text the accessibility test looks for on its card.
        PlayerConfiguration c;
        c.mode = DisplayMode::individual;
        c.playbackState = PlaybackState::playing;
        // The count is independent of the connected screens. Three queues with two screens
        // connected describe a display whose content is already stored when it is plugged in
        // later.
        for (int n = 1; n <= count; ++n)
            c.individual[displayID(n)] = queueOf(1, "d" + std::to_string(n) + "-");
        return c;
    }
    // start() comes first because it puts the manager, library and playlists in place for the
    // model. Call connect() before this so the screens are there. Tests about what happens before
    // the model appears build it themselves instead of using this helper.
    std::shared_ptr<DisplaySettingsModel> model(const PlayerConfiguration& c) {
        start(c);
        auto m = std::make_shared<DisplaySettingsModel>();
        m->appear();
        return m;
    }
    // Both settings are needed: with the extension path chosen but the extension unavailable, no
    // Lock Screen surfaces are offered.
    void extensionPath() {
        extensionAvailable = true;
        shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    }
    // The marks follow the title in a fixed order, first " (disabled)" and then " *" for the
    // selected option, so one list comparison covers wording, order, availability and selection.
    std::vector<std::string> titles(const std::vector<std::pair<DisplaySettingsModel::Option, WallpaperChoice>>& o) {
        std::vector<std::string> out;
        for (const auto& [option, _] : o)
            out.push_back(option.title + (option.isDisabled ? " (disabled)" : "") + (option.isSelected ? " *" : ""));
        return out;
    }
    // The same for the Lock Screen choices, except that a disabled option is not marked here.
    std::vector<std::string> titles(const std::vector<std::pair<DisplaySettingsModel::Option, LockScreenChoice>>& o) {
        std::vector<std::string> out;
        for (const auto& [option, _] : o)
            out.push_back(option.title + (option.isSelected ? " *" : ""));
        return out;
    }

    // Members are constructed in the order of their declaration, so this suite has to stand above
    // `shared`, which is built on it.
    platform::foundation::UserDefaults groupSuite;
    SharedSettings shared;
    std::shared_ptr<Router> router;
    std::shared_ptr<platform::system::FakeAppearanceSource> appearance;
    std::shared_ptr<AnsweringPresenter> presenter;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    // The signal carries no data. A test first changes the screens with connect() and then sends
    // this, which makes the model read the list again; connect() alone does not notify the model.
    platform::reactive::PassthroughSubject<platform::reactive::Void> screenChanges;
    bool extensionAvailable = false;
    std::vector<std::string> useMarivoltCalls;
};

// ---- The measured notch and divider ----

TEST(CoordinateUpdateRule, StoresAtOnceUnlessTheLayoutChangedAfterAFirstValue) {
    // The three layouts differ from one another in one respect at a time: abSecond changes the
    // selection of ab, and abc adds a display while keeping the selection.
    const GeometryLayout ab{{displayID(1), displayID(2)}, displayID(1)};
    const GeometryLayout abSecond{{displayID(1), displayID(2)}, displayID(2)};
    const GeometryLayout abc{{displayID(1), displayID(2), displayID(3)}, displayID(1)};
    struct Case {
        const char* what;
        std::optional<double> coordinate;
        std::optional<GeometryLayout> layout;
        GeometryLayout next;
        bool animated;
    };
    // A move is animated when a coordinate is already stored and the stored layout is not equal to
    // the new one. A missing layout counts as different, but without a coordinate there is nothing
    // to glide from, so a stale layout alone does not animate.
    const std::vector<Case> cases{
        {"first measurement", std::nullopt, std::nullopt, ab, false},
        {"first measurement with a stale layout", std::nullopt, abSecond, ab, false},
        {"same displays and selection (a resize)", 100.0, ab, ab, false},
        {"another display selected", 100.0, ab, abSecond, true},
        {"a display connected", 100.0, ab, abc, true},
        {"a coordinate without a layout", 100.0, std::nullopt, ab, true},
    };
    for (const auto& c : cases) {
        // The function updates its arguments in place, so it gets copies of the table's values.
        // The layout must become the new one whether or not the move is animated, because the next
        // measurement is compared with it.
        auto coordinate = c.coordinate;
        auto layout = c.layout;
        EXPECT_EQ(applyCoordinateUpdate(coordinate, layout, c.next).animated, c.animated) << c.what;
        EXPECT_EQ(layout, c.next) << c.what;
    }
}

TEST_F(SectionTest, TheNotchIsPlacedAtFirstThenGlidesForAnotherSelectionAndJumpsUnderReduceMotion) {
    connect(2);
    start(individual());
    auto m = std::make_shared<DisplaySettingsModel>();
    DisplaySettingsSection section(m);
    auto hosting = show(AnyView(section).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity,
                                                             .alignment = Alignment::top()}),
                        {640, 700});
    draw(*hosting);
    // The notch and divider positions are empty until a layout has been measured, so these checks
    // guard the dereferences further down.
    ASSERT_TRUE(m->notchX.get());
    ASSERT_TRUE(m->dividerY.get());
    EXPECT_FALSE(m->lastNotchAnimated) << "the first layout is drawn in place";
    EXPECT_FALSE(m->lastDividerAnimated);
    const double first = *m->notchX.get();
    // From here the animations run on the manual clock.
    platform::core::ManualClock clock;
    // Installed after the first layout, so the glide that follows moves when the test advances the
    // clock and not with real time. The running count can then be checked without a race.
    platform::core::ScopedDefaultClock scoped(clock);

    m->select(displayID(2));
    draw(*hosting);
    ASSERT_TRUE(m->notchX.get());
    // Screen 2 starts at x = 1920, to the right of Screen 1, so its tile's middle must have the
    // larger x.
    EXPECT_GT(*m->notchX.get(), first);
    EXPECT_TRUE(m->lastNotchAnimated) << "another tile selected";
    EXPECT_GT(runningAnimationCount(), 0u);
    // 260 ms is just past the glide's 250 ms, so a single step should bring it to its end and
    // leave no animation running.
    clock.advance(std::chrono::milliseconds(260));
    stepAnimations();
    settle();
    EXPECT_EQ(runningAnimationCount(), 0u) << "the glide takes 0.25 s";

    // A resize reports the selected tile's middle again under the same layout: no animation.
    const double before = *m->notchX.get();
    // Widening the view from 640 to 700 points shifts the tiles, so a new position arrives while
    // the displays and the selection stay as they were.
    hosting->setFrame(platform::graphics::Rect(0, 0, 700, 700));
    draw(*hosting);
    EXPECT_NE(*m->notchX.get(), before);
    EXPECT_FALSE(m->lastNotchAnimated);

    // Reduce Motion from the portal: the note shows, and the next selection jumps.
    auto settings = appearance->current();
    settings.reduceMotion = true;
    appearance->set(settings);
    settle();
    EXPECT_TRUE(m->reduceMotion.get());
    m->select(displayID(1));
    draw(*hosting);
    EXPECT_FALSE(m->lastNotchAnimated);
    // The view is still 700 points wide where the first position was measured at 640, so the notch
    // comes back near that position and not exactly to it. The tolerance of 60 is the width
    // gained.
    EXPECT_NEAR(*m->notchX.get(), first, 60);
}

// Measurements are handed to the model directly, without a view, to test which changes count for
// the divider. Its layout is the set of displays alone, unlike the notch's, which includes the
// selection.
TEST_F(SectionTest, AConnectedDisplayAnimatesTheNextDividerMeasurement) {
    connect(2);
    auto m = model(individual(3));
    m->dividerUpdate(200);
    EXPECT_FALSE(m->lastDividerAnimated) << "first";
    m->dividerUpdate(201);
    EXPECT_FALSE(m->lastDividerAnimated) << "same display set";
    m->select(displayID(2));
    m->dividerUpdate(202);
    EXPECT_FALSE(m->lastDividerAnimated) << "the divider's layout ignores the selection";
    connect(3);
    // The new display is in the list already, but the model takes it over on this signal. The
    // measurement after it is the first one under the larger display set, and so the first to be
    // animated.
    screenChanges.send(platform::reactive::Void{});
    EXPECT_EQ(m->screens.get().size(), 3u);
    m->dividerUpdate(190);
    EXPECT_TRUE(m->lastDividerAnimated);
}

// ---- The section ----

TEST_F(SectionTest, DisplayRequestsAreTakenWhenShownAndWhileShown) {
    connect(2);
    start(individual());
    // The request is made before a model exists and waits in the router. The model takes it in
    // appear(), not in its constructor, which the check before appear() pins down.
    router->showDisplaySettings(displayID(2));
    auto m = std::make_shared<DisplaySettingsModel>();
    EXPECT_FALSE(m->selectedDisplay.get()) << "not taken while hidden";
    m->appear();
    EXPECT_EQ(m->selectedDisplay.get(), displayID(2));
    EXPECT_FALSE(router->displaySettingsSelection.get()) << "the request is cleared";
    m->select(displayID(1));
    // This time the model is already shown, so the request arrives through its subscription. It
    // must win over the selection made by hand just before and be cleared again, or it would be
    // applied a second time.
    router->showDisplaySettings(displayID(2));
    EXPECT_EQ(m->selectedDisplay.get(), displayID(2));
    EXPECT_FALSE(router->displaySettingsSelection.get());
    router->showDisplaySettings(std::nullopt);
    EXPECT_EQ(m->selectedDisplay.get(), displayID(2)) << "a link without a display keeps the selection";
}

// The user's choice and the display in effect are separate. While display 2 is away the model
// falls back to the main display without forgetting the choice, so display 2 is selected again
// when it returns, with no further call to select().
TEST_F(SectionTest, ASelectedDisplayThatDisconnectsFallsBackToTheMainOneAndReturns) {
    connect(2);
    auto m = model(individual());
    m->select(displayID(2));
    EXPECT_EQ(m->selectedScreen()->id, displayID(2));
    connect(1);
    screenChanges.send(platform::reactive::Void{});
    EXPECT_EQ(m->selectedScreen()->id, displayID(1));
    connect(2);
    screenChanges.send(platform::reactive::Void{});
    EXPECT_EQ(m->selectedScreen()->id, displayID(2));
    // With no screens left there is nothing to fall back to, so the selected screen is empty, and
    // the note and the cards must cope with that.
    connect(0);
    screenChanges.send(platform::reactive::Void{});
    EXPECT_FALSE(m->selectedScreen());
    EXPECT_FALSE(m->excludedNote());
    EXPECT_TRUE(m->rowSurfaces().empty());
}

TEST_F(SectionTest, TheExcludedDisplayNotes) {
    connect(2);
    auto c = individual();
    // One display is excluded while the other still uses Marivolt. The note then belongs to the
    // excluded display alone, and selecting display 2 shows none.
    c.surfaces.excludedDisplays = {displayID(1)};
    auto m = model(c);
    EXPECT_EQ(m->excludedNote().value_or(""),
              "This display shows its macOS wallpaper on the desktop and the Lock Screen. The screen saver stays "
              "Marivolt's while another display uses it.");
    m->select(displayID(2));
    EXPECT_FALSE(m->excludedNote());
    // Now both displays are excluded, which switches to a different note. It is the same whichever
    // display is selected, because it describes the whole app and not one display.
    manager->setUsesMarivolt(false, displayID(2));
    for (int n : {1, 2}) {
        m->select(displayID(n));
        EXPECT_EQ(m->excludedNote().value_or(""),
                  "No display uses Marivolt, so Marivolt is stopped. macOS shows its own wallpaper.");
    }
    EXPECT_TRUE(m->rowSurfaces().empty()) << "an empty row of cards";
}

TEST_F(SectionTest, LockScreenSurfacesOnlyOnTheAvailableExtensionPath) {
    connect(2);
    auto c = individual();
    c.surfaces.lockScreens[displayID(1)] = queueOf(1, "lock");
    auto m = model(c);
    auto strings = [&] {
        std::vector<std::string> out;
        // Keeps the part of the identifier before the slash, which is the kind of surface, so the
        // lists compare without UUIDs. A value without a slash is kept whole, since substr takes
        // npos as "to the end".
        for (const auto& s : m->rowSurfaces())
            out.push_back(s.stringValue().substr(0, s.stringValue().find('/')));
        return out;
    };
    EXPECT_EQ(strings(), (std::vector<std::string>{"desktop", "desktop"})) << "classic path";
    shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    EXPECT_EQ(strings(), (std::vector<std::string>{"desktop", "desktop"})) << "extension unavailable";
    // A plain flag changes here and no signal is sent, so this also shows that rowSurfaces() asks
    // for availability when it is called and does not keep an earlier answer.
    extensionAvailable = true;
    EXPECT_EQ(strings(), (std::vector<std::string>{"desktop", "desktop", "lockScreen"}));
}

TEST_F(SectionTest, OnlyAChangedConfigurationReplacesTheCopy) {
    connect(2);
    auto m = model(individual());
    const auto before = m->configurationReplacements;
    // Two ways for an equal value to arrive: a commit through the manager and a direct set of the
    // published property. Neither may replace the model's copy, because a replacement would make
    // the section's views run again for nothing.
    manager->commit(manager->configuration.get());
    manager->configuration.set(manager->configuration.get());
    EXPECT_EQ(m->configurationReplacements, before);
    manager->setAnimated(false, displayID(1), SlotRole::desktop);
    // Exactly one replacement: a single change must not be taken over twice.
    EXPECT_EQ(m->configurationReplacements, before + 1);
    EXPECT_FALSE(m->isAnimated(displayID(1), SlotRole::desktop));
}

TEST_F(SectionTest, HoverAndThePickerSheet) {
    connect(2);
    auto m = model(individual());
    const auto a = SurfaceID::desktop(displayID(1)), b = SurfaceID::desktop(displayID(2));
    m->hover(a, true);
    m->hover(b, true); // B's enter before A's leave
    // This late leave names A while B is hovered already, so it must be ignored. Clearing the
    // hover on any leave would make B lose its highlight while the pointer is still on it.
    m->hover(a, false);
    EXPECT_EQ(m->hoveredSurface.get(), b);
    m->hover(b, false);
    EXPECT_FALSE(m->hoveredSurface.get());
    // The second round opens the picker for the same surface again. It would fail if dismissing
    // left the earlier choice in place, or if an equal value were not taken as a new request.
    for (int round = 0; round < 2; ++round) {
        m->change(a);
        EXPECT_EQ(m->choosingFor.get(), a) << round;
        m->dismissPicker();
        EXPECT_FALSE(m->choosingFor.get()) << round;
    }
}

TEST_F(SectionTest, DisconnectedDisplaysInUUIDOrderWithTheirFirstEightCharactersAndForget) {
    connect(1);
    auto c = individual(1);
    const auto later = *UUID::fromString("FFFFFFFF-1111-4000-8000-000000000000");
    const auto earlier = *UUID::fromString("ABCDEF12-3456-4000-8000-000000000000");
    const auto middle = *UUID::fromString("C0000000-0000-4000-8000-000000000000");
    // The displays are stored out of order on purpose. Sorted by UUID text, ABCDEF12 comes before
    // C0000000 and FFFFFFFF. Display 1 is connected, so it does not appear in the list.
    c.surfaces.seenDisplays = {later, earlier, middle};
    auto m = model(c);
    EXPECT_EQ(m->disconnectedDisplays(), (std::vector<UUID>{earlier, middle, later}));
    EXPECT_EQ(LocalizedStringKey("Not connected (%lld)", {std::int64_t(3)}).resolve(), "Not connected (3)");
    EXPECT_EQ(DisplaySettingsSection::disconnectedLabel(earlier), "Display not connected (ABCDEF12)");
    // Forgetting the middle entry shows that the right one is removed and that the remaining two
    // keep their order.
    m->forget(middle);
    EXPECT_EQ(m->disconnectedDisplays(), (std::vector<UUID>{earlier, later}));
    m->forget(displayID(1)); // connected: nothing
    EXPECT_EQ(m->disconnectedDisplays(), (std::vector<UUID>{earlier, later}));
}

TEST_F(SectionTest, TheSystemSettingsRowAsksThePathControllerAndFollowsTheSharedList) {
    connect(2);
    auto m = model(individual());
    // The display is listed twice, yet a single call to useMarivolt() must reach the path
    // controller once and not once per entry.
    shared.wallpaperDisplaysChangedInSystemSettings().set({displayID(1).uuidString(), displayID(1).uuidString()});
    EXPECT_TRUE(m->isChangedInSystemSettings(displayID(1)));
    m->useMarivolt(displayID(1));
    EXPECT_EQ(useMarivoltCalls, std::vector<std::string>{displayID(1).uuidString()});
    // The controller here merely records its calls, so the list is emptied by hand. The model has
    // to follow the shared value without being told.
    shared.wallpaperDisplaysChangedInSystemSettings().set({});
    EXPECT_FALSE(m->isChangedInSystemSettings(displayID(1)));
}

#ifdef MARIVOLT_FAKE_PORTAL
// Reads up to the next newline and returns the line without it, or nothing when the time runs out
// or the stream ends; an unfinished line is dropped in both cases. It reads byte by byte, so text
// after the newline stays in the pipe for the next call.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string line;
    // The limit covers the whole line. A child process that writes one character now and then
    // cannot extend it, because the time left is worked out again before each wait.
    const auto limit = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // Zero means the wait timed out and a negative result that it failed, for instance through
        // a signal. Both go back to the top, where the deadline decides whether to stop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// Reduce Motion switched on at the desktop portal (its "enable-animations" false, from Platform/
// system's portal helper on a private bus) while the section is shown: the section follows.
TEST_F(SectionTest, ReduceMotionTurnedOnAtThePortalWhileShown) {
    using platform::foundation::Process;
    using platform::foundation::ProcessStream;
    const std::filesystem::path daemonPath = "/usr/bin/dbus-daemon";
    if (!fs::exists(daemonPath))
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    const auto config = folder.path() / "bus.conf";
    // The bus listens on a socket in the test's own folder and lets its clients own any name, so
    // the helper can take the portal's name without touching the desktop session's real bus.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (folder.path() / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    Process::Configuration daemon;
    daemon.executable = daemonPath;
    // Without forking, the daemon stays the process started here, so terminate() reaches it at the
    // end. It prints its address to standard output, where readLine() picks it up; the helper and
    // the appearance source both connect to that address.
    daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
    daemon.standardOutput = ProcessStream::pipe();
    daemon.standardError = ProcessStream::null();
    Process bus = Process::start(daemon);
    const auto address = readLine(bus.outputFd());
    ASSERT_TRUE(address) << "the bus did not start";
    Process::Configuration fake;
    fake.executable = MARIVOLT_FAKE_PORTAL;
    fake.arguments = {*address};
    fake.standardInput = ProcessStream::pipe();
    fake.standardOutput = ProcessStream::pipe();
    Process portal = Process::start(fake);
    // The helper must be ready before the appearance source connects, or the source could start
    // without finding a portal.
    ASSERT_EQ(readLine(portal.outputFd()), "ready");
    auto send = [&](const std::string& command) { return portal.writeInput(command + "\n"); };
    // The "ok" read below is the reply to "sync". Waiting for it orders the test after the helper
    // has handled the animation command, with no fixed delay.
    ASSERT_TRUE(send("animations true") && send("sync"));
    ASSERT_EQ(readLine(portal.outputFd()), "ok");

    platform::system::PortalAppearanceSource::Options options;
    options.sessionBusAddress = *address;
    options.defaults = platform::foundation::UserDefaults("portal.defaults", folder.path() / "portal.plist");
    auto source = platform::system::PortalAppearanceSource::connect(options);
    ASSERT_TRUE(source->hasPortal());
    // Replaces the fixture's fake appearance source with the one connected to the private bus,
    // before the model is made, so the model starts from the portal's value.
    SystemAppearance::start(source);
    connect(2);
    auto m = model(individual());
    EXPECT_FALSE(m->reduceMotion.get());

    ASSERT_TRUE(send("animations false") && send("sync"));
    ASSERT_EQ(readLine(portal.outputFd()), "ok");
    // The change travels over the bus and then through the main queue, so the test runs that queue
    // until the model follows, for at most 10 seconds.
    EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return m->reduceMotion.get(); },
                                                                std::chrono::seconds(10)));
    EXPECT_FALSE(m->shownAnimated(displayID(1), SlotRole::desktop)) << "every display rests on a still";

    // Taken down from the inside out: first the appearance source and its pending work, then the
    // helper, which ends when its input closes, and last the bus they were both connected to.
    SystemAppearance::stop();
    source.reset();
    platform::core::MainExecutor::shared().runUntilIdle();
    portal.closeInput();
    portal.waitFor(std::chrono::seconds(5));
    bus.terminate();
}
#endif

// The first exposed element below `view` whose label starts with `label` (with an action when asked).
const platform::ui::AccessibilityElement* findElement(const platform::ui::View& view, const std::string& label,
                                                      bool acting = false) {
    // Labels are matched by their beginning, so "Screen 2, Title d2-0" also finds a label with
    // more text after it. An element that matches but has no action is passed over when `acting`
    // is set, and its children are still searched.
    if (const auto* element = platform::ui::accessibilityElement(view);
        element && element->label.rfind(label, 0) == 0 && (!acting || element->activate))
        return element;
    // The search goes depth first and returns the first match. The pointer belongs to the view
    // tree, so look the element up again after a redraw instead of keeping it.
    for (const auto* child : platform::ui::accessibleChildren(view))
        if (const auto* found = findElement(*child, label, acting))
            return found;
    return nullptr;
}

// The mounted section: its switch reaches the player manager, a card opens the picker, and the
// published result comes back into the section.
TEST_F(SectionTest, TheMountedSectionsSwitchAndCards) {
    connect(2);
    start(individual());
    auto m = std::make_shared<DisplaySettingsModel>();
    auto hosting = show(AnyView(DisplaySettingsSection(m)), {640, 760});
    draw(*hosting);
    const auto* card = findElement(*hosting, "Screen 2, Title d2-0", true);
    ASSERT_TRUE(card && card->activate) << "the second display's card";
    // Two rounds, so that a card still opens the picker after it has been dismissed once.
    for (int round = 0; round < 2; ++round) {
        card->activate();
        settle();
        EXPECT_EQ(m->choosingFor.get(), SurfaceID::desktop(displayID(2))) << round;
        m->dismissPicker();
        draw(*hosting);
        // Drawing can replace the elements of the tree, so the pointer from before is not used for
        // the next round.
        card = findElement(*hosting, "Screen 2, Title d2-0", true);
        ASSERT_TRUE(card && card->activate);
    }
    const auto* toggle = findElement(*hosting, "Use Marivolt on this display", true);
    ASSERT_TRUE(toggle && toggle->activate);
    // No display was selected, so the switch belongs to the main one, display 1. The two checks
    // below follow the change outwards to the manager and back into the model's copy.
    toggle->activate();
    draw(*hosting);
    EXPECT_TRUE(manager->configuration.get().isExcluded(displayID(1)));
    EXPECT_TRUE(m->configuration.get().isExcluded(displayID(1))) << "the published value taken over";
    // Opening and dismissing the picker twice reported no setting; the switch accounts for the
    // single entry.
    EXPECT_EQ(client->settings(), std::vector<std::string>{"display_uses_marivolt=false"});
    EXPECT_FALSE(findElement(*hosting, "Wallpaper Motion")) << "an excluded display shows its switch alone";
}

// ---- Per-display choices ----

TEST_F(SectionTest, WallpaperOptionsByMode) {
    connect(2);
    auto m = model(individual());
    EXPECT_EQ(titles(m->wallpaperOptions(displayID(1))),
              (std::vector<std::string>{"This display only *", "Same as Screen 2"}));

    // Mirroring makes the second display show "Same as Screen 1" as its choice. The primary
    // display cannot follow the one that follows it, so its "Same as" option stays listed but
    // disabled.
    manager->setDisplayMode(DisplayMode::mirrored);
    EXPECT_EQ(titles(m->wallpaperOptions(displayID(1))),
              (std::vector<std::string>{"This display only *", "Same as Screen 2 (disabled)"}))
        << "the primary display";
    EXPECT_EQ(titles(m->wallpaperOptions(displayID(2))),
              (std::vector<std::string>{"This display only", "Same as Screen 1 *"}));

    // Picking a "Same as" in the mirrored mode: the event when it differs, no change.
    const auto before = manager->configuration.get();
    // Display 2 already follows display 1 through mirroring, so this pick reports nothing. The
    // next one differs from what is shown: it reports an event and takes the whole configuration
    // back to the individual mode.
    m->pickWallpaper(WallpaperChoice::sameAs(displayID(1)), displayID(2)); // shown already
    m->pickWallpaper(WallpaperChoice::thisDisplayOnly(), displayID(2));
    EXPECT_EQ(client->settings(), std::vector<std::string>{"display_wallpaper=this_display_only"});
    EXPECT_EQ(manager->configuration.get().mode, DisplayMode::individual);
    EXPECT_EQ(m->currentWallpaperChoice(displayID(2)), WallpaperChoice::thisDisplayOnly());
    (void)before;

    // B excluded: offered nowhere.
    manager->setUsesMarivolt(false, displayID(2));
    EXPECT_EQ(titles(m->wallpaperOptions(displayID(1))), (std::vector<std::string>{"This display only *"}));
}

TEST_F(SectionTest, AFollowedDisplayThatDisconnectedStaysTheChoice) {
    connect(3);
    start(individual(3));
    // The choice is stored while all three displays are connected; display 3 is then unplugged
    // before the model is made. Its name is no longer known, so the option gets a general title,
    // stands last and stays selected instead of falling back silently.
    manager->setWallpaperChoice(WallpaperChoice::sameAs(displayID(3)), displayID(1));
    connect(2);
    auto m = std::make_shared<DisplaySettingsModel>();
    m->appear();
    EXPECT_EQ(titles(m->wallpaperOptions(displayID(1))),
              (std::vector<std::string>{"This display only", "Same as Screen 2", "Same as a disconnected display *"}));
}

TEST_F(SectionTest, LockScreenOptionsAndTheSwitchOfTheLastDisplay) {
    connect(2);
    extensionPath();
    auto m = model(individual());
    EXPECT_TRUE(m->lockScreenOffered());
    EXPECT_EQ(titles(m->lockScreenOptions(displayID(1))),
              (std::vector<std::string>{"Same as wallpaper *", "Different wallpaper", "Same as Screen 2 Lock Screen"}));
    m->pickLockScreen(LockScreenChoice::sameAs(displayID(2)), displayID(1));
    EXPECT_EQ(m->currentLockScreenChoice(displayID(1)), LockScreenChoice::sameAs(displayID(2)));
    m->pickLockScreen(LockScreenChoice::sameAs(displayID(2)), displayID(1)); // the shown value
    // The extension is still available here. Leaving the extension path is enough to withdraw the
    // Lock Screen options.
    shared.activeWallpaperPath().set(ActiveWallpaperPath::classic);
    EXPECT_FALSE(m->lockScreenOffered());

    m->setUsesMarivolt(false, displayID(1));
    m->setUsesMarivolt(false, displayID(2));
    // Three calls give two "display_uses_marivolt=false" events, because this one repeats the
    // value already shown. Switching off the second display left none in use, which is why
    // playback ends up stopped.
    m->setUsesMarivolt(false, displayID(2)); // the shown value: no event
    EXPECT_EQ(client->settings(), (std::vector<std::string>{"display_lock_screen=same_as_display",
                                                            "display_uses_marivolt=false",
                                                            "display_uses_marivolt=false"}));
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::stopped);
}

// ---- Motion and still images ----

TEST_F(SectionTest, MotionFollowsTheSlotAndReduceMotion) {
    connect(2);
    auto m = model(individual());
    const auto a = displayID(1);
    EXPECT_TRUE(m->shownAnimated(a, SlotRole::desktop)) << "no entry: the role's default";
    EXPECT_FALSE(m->showsStillImageMenu(a, SlotRole::desktop));
    // Animated is shown already, by default, so no event is sent, but the choice is still written.
    // The slot gains an entry of its own and no longer depends on the role's default.
    m->pickMotion(true, a, SlotRole::desktop); // shown value: no event, still applied
    EXPECT_EQ(manager->configuration.get().surfaces.slots.count(SlotKey{a, SlotRole::desktop}), 1u);
    m->pickMotion(false, a, SlotRole::desktop);
    EXPECT_EQ(client->settings(), std::vector<std::string>{"desktop_motion=still"});
    EXPECT_FALSE(m->showsStillImageMenu(a, SlotRole::desktop)) << "classic path: never the still menu";

    extensionPath();
    // Nothing about the slot changed since the check above. The still menu appears because the
    // extension path is now active and the slot was set to Still before.
    EXPECT_TRUE(m->showsStillImageMenu(a, SlotRole::desktop));
    // The Lock Screen slot is set to Animated so the checks below can tell the two apart: Reduce
    // Motion changes what is shown while the stored choice stays Animated.
    m->pickMotion(true, a, SlotRole::lockScreen);
    auto settings = appearance->current();
    settings.reduceMotion = true;
    appearance->set(settings);
    EXPECT_FALSE(m->shownAnimated(a, SlotRole::lockScreen)) << "Still under Reduce Motion";
    EXPECT_TRUE(m->showsStillImageMenu(a, SlotRole::lockScreen)) << "whatever the slot says";
}

TEST_F(SectionTest, StillImagesChosenCheckedAndRemoved) {
    connect(2);
    extensionPath();
    auto m = model(individual());
    const auto a = displayID(1);
    m->pickMotion(false, a, SlotRole::desktop);
    // Choosing Still just above was itself reported as a setting. Clearing the list lets the
    // checks below see the events about images alone.
    client->events.clear();

    // "From wallpaper" without a custom image: no event.
    m->setStillImage(std::nullopt, a, SlotRole::desktop);
    EXPECT_TRUE(client->settings().empty());

    // A text file named ".jpg": refused by its contents.
    const auto fake = folder.path() / "notes.jpg";
    std::ofstream(fake) << "not a picture";
    presenter->answer = fake;
    // The panel is answered with the text file at once. The refusal has to leave three traces: one
    // panel, one alert with this exact text, and a slot without a custom image.
    m->chooseStillImage(a, SlotRole::desktop);
    ASSERT_EQ(presenter->panels.size(), 1u);
    EXPECT_EQ(presenter->panels[0].message, "Choose an image to show while this display rests on a still.");
    EXPECT_FALSE(presenter->panels[0].allowsMultipleSelection);
    EXPECT_EQ(presenter->alerts,
              std::vector<std::string>{"Marivolt can't use this image | Choose a photo or picture file, such as JPEG, HEIC or PNG."});
    EXPECT_FALSE(m->hasCustomImage(a, SlotRole::desktop));

    // A PNG: stored under the store's name, "Custom image", the event true.
    const auto png = folder.path() / "picture.png";
    writePicture(png, 80, 50, {200, 40, 40, 255});
    presenter->answer = png;
    m->chooseStillImage(a, SlotRole::desktop);
    ASSERT_TRUE(m->hasCustomImage(a, SlotRole::desktop));
    const auto name = *manager->configuration.get().surfaces.slots.at(SlotKey{a, SlotRole::desktop}).stillImage;
    // The stored name begins with the display's UUID and the role, for example
    // "00000001-0000-4000-8000-000000000000-desktop-". It is the store's own name and not that of
    // the chosen file.
    EXPECT_EQ(name.rfind(a.uuidString() + "-desktop-", 0), 0u) << name;
    ASSERT_TRUE(StillImages::url(name));
    EXPECT_TRUE(fs::exists(*StillImages::url(name)));
    // One event for two attempts: the refused text file reported nothing.
    EXPECT_EQ(client->settings(), std::vector<std::string>{"custom_still_image=true"});

    // Animated keeps the file; "From wallpaper" removes it (no other slot names it).
    m->pickMotion(true, a, SlotRole::desktop);
    // Going back to Animated must not delete the picture, so that Still can bring it back without
    // asking the user again.
    EXPECT_TRUE(fs::exists(*StillImages::url(name)));
    m->pickMotion(false, a, SlotRole::desktop);
    m->setStillImage(std::nullopt, a, SlotRole::desktop);
    EXPECT_FALSE(fs::exists(*StillImages::url(name)));
    // The two motion picks in between reported events of their own, so the last entry is checked
    // here instead of the whole list.
    EXPECT_EQ(client->settings().back(), "custom_still_image=false");

    // A cancelled panel: nothing.
    presenter->answer.reset();
    const auto events = client->events.size();
    m->chooseStillImage(a, SlotRole::desktop);
    EXPECT_EQ(client->events.size(), events);

    // A copy that fails: the error alert, no event, the slot unchanged.
    presenter->alerts.clear();
    // No file exists at this path, so the import fails after the choice was made. The panel is
    // bypassed on purpose: this tests the copy and not the picker's check of the contents.
    m->setStillImage(folder.path() / "vanished.png", a, SlotRole::desktop);
    EXPECT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(client->events.size(), events);
    EXPECT_FALSE(m->hasCustomImage(a, SlotRole::desktop));
}

// ---- Pictures ----

class SectionPictureTest : public SectionTest, public ::testing::WithParamInterface<ColorScheme> {};

// Runs once for each colour scheme and compares three pictures with stored ones. All three come
// from parts of one section over the same model, so the edit of the screens near the end must stay
// after the first two.
TEST_P(SectionPictureTest, TheBoxWithTwoDisplaysTheNotchAndTheMotionBlock) {
    connect(2);
    // The extension path with display 1 resting on a still: the motion block and its still menu.
    extensionAvailable = true;
    shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    auto c = individual();
    // Still, without a custom image: this brings up the still-image menu in its "From wallpaper"
    // state.
    c.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] = SlotSettings{false, std::nullopt};
    start(c);
    auto m = std::make_shared<DisplaySettingsModel>();
    DisplaySettingsSection section(m);
    const auto scheme = GetParam();
    const bool dark = scheme == ColorScheme::dark;
    auto onBackground = [&](AnyView content) {
        // The backdrop is opaque because the section's own colours may let it show through. The
        // scheme is set here, closer to the content than the light one that picture() applies
        // around it, so the dark run really is drawn dark.
        return AnyView(ZStack({AnyView(dark ? Color::sRGB(0.14, 0.14, 0.15) : Color::sRGB(0.93, 0.93, 0.93)),
                               content.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity,
                                                           .alignment = Alignment::top()})}))
            .environment<ColorSchemeKey>(scheme);
    };
    // The box: both devices, the selected ring, the notch and the built-in display's rows.
    auto box = picture(onBackground(section.displayBox()), {520, 480}, 1);
    expectMatchesGolden(box, std::string("section-box-") + (dark ? "dark" : "light"), 12);
    // The desktop motion block with the still-image menu.
    auto motion = picture(onBackground(section.motionBlock(SlotRole::desktop, std::nullopt, displayID(1))
                                           .padding(edgesHorizontal, 10)),
                          {460, 90}, 1);
    expectMatchesGolden(motion, std::string("section-motion-") + (dark ? "dark" : "light"), 12);
    // A built-in display's options: the desktop motion block carries the laptop's caption.
    auto screens = m->screens.get();
    ASSERT_FALSE(screens.empty());
    // The screens made by connect() are not built in, so a copy of the first one is altered and
    // put back into the model. The stored configuration is untouched.
    screens[0].isBuiltIn = true;
    screens[0].name = "Built-in Display";
    m->screens.set(screens);
    auto options = picture(onBackground(section.displayOptions(true, screens[0]).padding(edgesHorizontal, 10)), {460, 280}, 1);
    expectMatchesGolden(options, std::string("section-built-in-options-") + (dark ? "dark" : "light"), 12);
}

// A flip of the selected display's motion moves the box's bottom by the still row. The region
// under the divider ends with the box by its own outline: no clip group the size of the box is
// filled and drawn again on a flip, either way. Drawn as a window draws it, at 2x, into one
// target again and again.
TEST_F(SectionTest, AFlipOfMotionDoesNotDrawTheBoxAnew) {
    connect(2);
    extensionAvailable = true;
    shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    start(individual());
    auto m = std::make_shared<DisplaySettingsModel>();
    const double width = 680, height = 760;
    auto& hosting = *show(AnyView(ZStack({AnyView(Color::sRGB(0.93, 0.93, 0.93)),
                                          AnyView(DisplaySettingsSection(m))
                                              .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity,
                                                                   .alignment = Alignment::top()})}))
                              .environment<ColorSchemeKey>(ColorScheme::light),
                          {width, height});
    // At twice 680 x 760 points the target is 1360 x 1520 pixels. It is kept from one drawing to
    // the next, so what the renderer has stored for this scale can be used again.
    QImage target(int(width * 2), int(height * 2), QImage::Format_ARGB32_Premultiplied);
    // Only the main queue runs between drawings (no window paint at another scale between them).
    auto render = [&] {
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting.updateNow();
        // The target still holds the drawing before, so it has to be cleared first.
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.scale(2, 2);
        platform::ui::Renderer::renderView(p, hosting, {});
    };
    // Starts from the manager's actual value, so that the first flip is a real change and not a
    // repeat of the value already set.
    bool animated = manager->freshConfiguration().isAnimated(displayID(1), SlotRole::desktop);
    auto flip = [&] {
        animated = !animated;
        manager->setAnimated(animated, displayID(1), SlotRole::desktop);
        render();
    };
    settle();
    render();
    // Four flips visit both states twice, so the rasters for either size exist before the counting
    // begins. An even number also leaves the slot as it started.
    for (int n = 0; n < 4; ++n)
        flip(); // both sizes seen, what is kept made
    // The box is the section's width and more than 380 points tall: at 2x, a million pixels (what
    // a flip draws anew besides it, the picker, the still row and their rows, is about 0.75 million).
    const auto boxPixels = std::uint64_t(width * 2) * std::uint64_t(380 * 2);
    for (int n = 0; n < 4; ++n) {
        // Reset directly before the flip, so the count covers one change and its one drawing.
        platform::ui::Renderer::resetStatistics();
        flip();
        EXPECT_LT(platform::ui::Renderer::statistics().rasterPixels, boxPixels)
            << "flip " << n << (animated ? " to Animated" : " to Still") << ": the box was drawn anew";
    }
}

// A flip of one display's motion changes that display's motion block and its tile's badge. The
// section's body runs again, but the rows and cards it hands equal values keep their bodies: the
// cards, the other tiles and the wallpaper row are not evaluated again, nor laid out again where
// they did not move.
TEST_F(SectionTest, AFlipOfMotionEvaluatesAndPlacesOnlyWhatItChanges) {
    // Four tiles but two queues: the other tiles and the cards must be numerous enough that
    // evaluating them again would go over the limits below.
    connect(4);
    extensionAvailable = true;
    shared.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    start(individual());
    auto m = std::make_shared<DisplaySettingsModel>();
    auto hosting = show(AnyView(DisplaySettingsSection(m)), {680, 760});
    bool animated = manager->freshConfiguration().isAnimated(displayID(1), SlotRole::desktop);
    auto flip = [&] {
        animated = !animated;
        manager->setAnimated(animated, displayID(1), SlotRole::desktop);
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    };
    settle();
    // One flip each way before measuring, because views that appear for the first time, such as
    // the still menu, cost more than they do later.
    for (int n = 0; n < 2; ++n)
        flip();
    // What runs again: the section's body, the arrangement's body and its two readers, the flipped
    // display's tile, the motion block and, when the still row comes, its menu. With the cards,
    // the rows and the options built in the section's body, a flip evaluated 16 bodies. Laid out
    // again: what moved with the box's height and the flipped tile; with every tile rebuilt inside
    // the row's readers, a flip placed about 460 nodes (now about 300), and about 555 before both.
    for (int n = 0; n < 2; ++n) {
        // Copied by value, since the graph's counters keep growing. The difference between this
        // copy and the counters after the flip is the cost of that flip alone.
        const auto before = hosting->graph().statistics();
        flip();
        const auto& after = hosting->graph().statistics();
        // The limits sit between the two known costs: 8 bodies against the 16 of a section that
        // builds its cards in its own body, and 380 placements between about 300 now and about 460
        // with the tiles rebuilt. A new view that takes part in a flip uses up this margin.
        EXPECT_LE(after.bodyEvaluations - before.bodyEvaluations, 8u)
            << "flip " << n << (animated ? " to Animated" : " to Still");
        EXPECT_LT(after.placements - before.placements, 380u)
            << "flip " << n << (animated ? " to Animated" : " to Still");
    }
}

// Light and dark are separate test instances, so a mismatch in one does not keep the other from
// being compared.
INSTANTIATE_TEST_SUITE_P(Schemes, SectionPictureTest, ::testing::Values(ColorScheme::light, ColorScheme::dark));

} // namespace
} // namespace marivolt::displaysettings::testing
