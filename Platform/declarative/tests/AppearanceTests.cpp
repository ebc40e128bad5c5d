// The look: the system colour table, dynamic colours following the process's appearance (from a
// portal played on a private session bus), the environment values it sets, and the theme
// notification that reaches this process's observers only.

#include "TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace platform::declarative::test {
namespace {

using core::MainExecutor;
using foundation::Process;
using foundation::ProcessStream;

TEST(DeclarativeLook, SystemColourTableCoversBothSchemesAndContrast) {
    std::size_t count = 0;
    const ui::SystemColor* all = ui::allSystemColors(count);
    // An empty table would let the loop below pass without checking anything, so a short count
    // ends the test here.
    ASSERT_GT(count, 20u);
    for (std::size_t i = 0; i < count; ++i) {
        auto name = ui::systemColorName(all[i]);
        // Name and colour have to map both ways. Two entries sharing a name would fail for at
        // least one of them, since the lookup gives a single answer per name.
        EXPECT_EQ(ui::systemColorNamed(name), all[i]) << name;
    }
    EXPECT_FALSE(ui::systemColorNamed("noSuchColor"));
    // Labels are dark on light and light on dark, fading down the hierarchy.
    for (int level = 0; level < 4; ++level) {
        auto colour = Color::hierarchical(level);
        auto light = colour.resolve(ColorScheme::light), dark = colour.resolve(ColorScheme::dark);
        EXPECT_LT(light.red, 0.1) << level;
        EXPECT_GT(dark.red, 0.9) << level;
        if (level > 0) {
            // Level 0 has no stronger neighbour to compare with. The comparison is strict, so two
            // levels with equal alpha fail too.
            EXPECT_LT(light.alpha, Color::hierarchical(level - 1).resolve(ColorScheme::light).alpha) << level;
        }
    }
    // Increased contrast makes the secondary label stronger; a fixed colour ignores it.
    EnvironmentValues strong;
    strong.set<ColorSchemeContrastKey>(ColorSchemeContrast::increased);
    EXPECT_GT(Color::secondaryLabel().resolve(strong).alpha,
              Color::secondaryLabel().resolve(EnvironmentValues()).alpha);
    EXPECT_EQ(Color::white().resolve(strong), graphics::Color::white());
    // Opacity scales the alpha of the resolved colour: a fully opaque red times 0.5 gives exactly
    // 0.5, with increased contrast changing nothing.
    EXPECT_EQ(Color::red().opacity(0.5).resolve(strong).alpha, 0.5);
}

// Reads one byte at a time so that nothing past the newline is taken from the pipe and the next
// call starts on the next line. The timeout covers the whole line, not the gap between bytes. The
// newline is dropped; a timeout, a closed pipe or a read error gives nullopt, and a partial line
// is lost with it.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string line;
    const auto limit = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as expired. Leaving
        // here also keeps a negative timeout from reaching poll, which would then wait without
        // limit.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        // Zero (time is up) and -1 (for example, interrupted by a signal) both go back to the top,
        // where the deadline decides whether to wait again.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Records the environment values a view sees at each evaluation.
struct LookProbe : View<LookProbe> {
    // Shared, so that copies of the view made while mounting append to the same list the test
    // holds.
    std::shared_ptr<std::vector<std::string>> seen;
    Environment<ColorSchemeKey> scheme;
    Environment<ColorSchemeContrastKey> contrast;
    Environment<ReduceMotionKey> reduceMotion;
    Environment<ReduceTransparencyKey> reduceTransparency;
    // Adds one entry per evaluation, so the last entry is the latest look. The words come in a
    // fixed order, with unset ones left out: light, increased contrast, reduced motion and reduced
    // transparency give "light contrast still opaque".
    AnyView body() const {
        seen->push_back(std::string(*scheme == ColorScheme::dark ? "dark" : "light") +
                        (*contrast == ColorSchemeContrast::increased ? " contrast" : "") +
                        (*reduceMotion ? " still" : "") + (*reduceTransparency ? " opaque" : ""));
        return Color::label().frame(4, 4);
    }
};

// Gives each test a private session bus with a fake portal on it. The bus has to come first
// because the portal takes its address as an argument. TearDown also runs after a skipped or
// failed SetUp, so it can't assume either process exists.
class DeclarativeAppearance : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path daemonPath = "/usr/bin/dbus-daemon";
        if (!std::filesystem::exists(daemonPath)) {
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        }
        ::setenv("MARIVOLT_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
        const auto config = folder.path() / "bus.conf";
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the daemon starts and reads it.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder.path() / "bus").string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        Process::Configuration daemon;
        daemon.executable = daemonPath;
        // Without forking, the daemon stays the process that `bus` holds, so terminating `bus`
        // ends it. The address is printed to descriptor 1, which is the pipe read below.
        daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        daemon.standardOutput = ProcessStream::pipe();
        daemon.standardError = ProcessStream::null();
        bus = std::make_unique<Process>(Process::start(daemon));
        auto line = readLine(bus->outputFd());
        ASSERT_TRUE(line) << "the bus did not start";
        address = *line;

        Process::Configuration fake;
        fake.executable = MARIVOLT_FAKE_PORTAL;
        fake.arguments = {address};
        fake.standardInput = ProcessStream::pipe();
        fake.standardOutput = ProcessStream::pipe();
        portal = std::make_unique<Process>(Process::start(fake));
        // No command is sent until the portal reports itself ready. A timeout gives nullopt, which
        // is unequal to the text and so fails as well.
        ASSERT_EQ(readLine(portal->outputFd()), "ready");
    }

    // Runs from the user of the bus back to its provider: appearance following stops, the source
    // is released, and work still queued on the main executor runs while the portal and bus are
    // up. Then the portal ends, and the bus last.
    void TearDown() override {
        SystemAppearance::stop();
        // This setting belongs to the process rather than the fixture, so it would otherwise carry
        // over into the next test.
        SystemAppearance::setReduceTransparency(false);
        source.reset();
        MainExecutor::shared().runUntilIdle();
        // Null when SetUp ended early, or when a test has already shut the portal down itself.
        if (portal) {
            portal->closeInput();
            portal->waitFor(std::chrono::seconds(5));
        }
        if (bus) {
            bus->terminate();
        }
    }

    bool send(const std::string& command) { return portal->writeInput(command + "\n"); }
    // Each "sync" must have its "ok" read back, or the stale reply would answer the next call.
    // Tests send a batch of commands and then call this once, so that they go on after the portal
    // has replied.
    bool sync() { return send("sync") && readLine(portal->outputFd()) == "ok"; }

    // Members are destroyed in reverse order, so declaring the folder first makes it outlive the
    // processes and the source that use files in it.
    foundation::TemporaryDirectory folder{"look"};
    std::unique_ptr<Process> bus;
    std::unique_ptr<Process> portal;
    std::string address;
    std::shared_ptr<system::PortalAppearanceSource> source;
};

TEST_F(DeclarativeAppearance, PortalChangesReachMountedTreesAndThisProcessOnly) {
    // Set before the source connects, so the "dark" expected below must come from the portal's
    // current value, not from a change signal.
    ASSERT_TRUE(send("scheme 1"));
    ASSERT_TRUE(sync());
    system::PortalAppearanceSource::Options options;
    options.sessionBusAddress = address;
    // The defaults live in the temporary folder, which keeps the settings of the user running the
    // test out of the result.
    options.defaults.emplace("look-test", folder.path() / "defaults.plist");
    source = system::PortalAppearanceSource::connect(options);
    ASSERT_TRUE(source->hasPortal());

    // This process's observer, and another listening process (its own bus endpoint in the
    // same folder, as a second process has).
    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    std::atomic<int> here{0}, elsewhere{0}, markers{0};
    auto token = center.addObserver(interfaceThemeChangedNotification, std::nullopt, nullptr,
                                    [&](const foundation::Notification&) { ++here; });
    foundation::DistributedNotificationCenter other(
        std::make_shared<foundation::NotificationBus>(center.bus()->folder()));
    other.addObserver(interfaceThemeChangedNotification, std::nullopt, nullptr,
                      [&](const foundation::Notification&) { ++elsewhere; });
    other.addObserver("marker", std::nullopt, nullptr, [&](const foundation::Notification&) { ++markers; });

    auto seen = std::make_shared<std::vector<std::string>>();
    // The first empty braces initialise the View base, the other four the Environment members. The
    // second child fixes its scheme to light, so the pair shows a followed and a forced scheme
    // side by side.
    auto hosting =
        host(VStack({AnyView(LookProbe{{}, seen, {}, {}, {}, {}}),
                     AnyView(Color::label().frame(4, 4).environment<ColorSchemeKey>(ColorScheme::light))}),
             {20, 20});
    SystemAppearance::start(source);
    hosting->updateNow();
    ASSERT_FALSE(seen->empty());
    EXPECT_EQ(seen->back(), "dark");
    // Both layers are fetched once and checked again after the change, so the mounted views have
    // to be updated in place; a rebuilt view would leave these showing the old colour.
    auto probeLayer = hosting->subviews()[0]->layer();
    auto forcedLayer = hosting->subviews()[1]->layer();
    EXPECT_EQ(probeLayer->backgroundColor(), ui::systemColor(ui::SystemColor::label, true));
    EXPECT_EQ(forcedLayer->backgroundColor(), ui::systemColor(ui::SystemColor::label, false));

    ASSERT_TRUE(send("scheme 2"));
    ASSERT_TRUE(send("contrast true"));
    // The sense is reversed: animations off in the portal means reduceMotion on here.
    ASSERT_TRUE(send("animations false"));
    ASSERT_TRUE(sync());
    // Waits for the last of the three settings sent. Bus signals from one sender arrive in order,
    // so scheme and contrast are in place once reduced motion shows.
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return SystemAppearance::current().reduceMotion; },
                                                std::chrono::seconds(10)));
    // Set directly in this process instead of through the portal; it is the fourth change counted
    // below.
    SystemAppearance::setReduceTransparency(true);
    hosting->updateNow();
    EXPECT_EQ(seen->back(), "light contrast still opaque");
    // The forced subtree is expected to show this same colour: it overrides the scheme alone and
    // still takes the increased contrast.
    EXPECT_EQ(probeLayer->backgroundColor(), ui::systemColor(ui::SystemColor::label, false, true));
    // The subtree that forces its scheme keeps it.
    EXPECT_EQ(forcedLayer->backgroundColor(), ui::systemColor(ui::SystemColor::label, false, true));

    // One notification per change here (scheme, contrast, motion, transparency), none in the
    // other process: it hears the marker posted after them, so they would have come first.
    EXPECT_EQ(here.load(), 4);
    center.postNotificationName("marker", std::nullopt);
    ASSERT_TRUE(
        MainExecutor::shared().runUntil([&] { return markers.load() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(elsewhere.load(), 0);
    // The observer refers to a counter local to this test, while the center is shared by the
    // process, so it has to go before the test returns.
    center.removeObserver(token);
}

TEST_F(DeclarativeAppearance, WithoutAPortalTheDefaultsSettingIsFollowed) {
    // Ends the portal but leaves the bus running, so the source connects to a working bus that has
    // no portal on it. The reset makes TearDown skip the portal.
    portal->closeInput();
    portal->waitFor(std::chrono::seconds(5));
    portal.reset();
    system::PortalAppearanceSource::Options options;
    options.sessionBusAddress = address;
    options.defaults.emplace("look-test", folder.path() / "defaults.plist");
    // Stored before connecting, so the setting is already there when the source starts. Dark picks
    // the second colour of the dynamic pair, hence the black expected below.
    options.defaults->set(foundation::PropertyList(std::string("Dark")), "AppleInterfaceStyle");
    source = system::PortalAppearanceSource::connect(options);
    ASSERT_FALSE(source->hasPortal());
    SystemAppearance::start(source);
    auto hosting =
        host(AnyView(Color::dynamic(graphics::Color::white(), graphics::Color::black())), {10, 10});
    EXPECT_EQ(hosting->subviews()[0]->layer()->backgroundColor(), graphics::Color::black());
}

} // namespace
} // namespace platform::declarative::test
