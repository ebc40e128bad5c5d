// The look source against a helper playing the desktop portal on a private session bus, and the
// accent rules.
#include "Platform/system/Appearance.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace platform::system;
using platform::core::MainExecutor;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;

namespace {

const std::filesystem::path kDaemon = "/usr/bin/dbus-daemon";

// Reads one byte at a time so that nothing after the line end is taken from the pipe; the next
// call finds the next line whole. The limit is fixed at entry, so retries do not lengthen the
// wait. A timeout, an end of file or a read error gives nullopt, and a partly read line is
// dropped.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string line;
    const auto limit = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go round again, where the check of the time left
        // decides whether to give up.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

TEST(Appearance, AccentNamesAndColours) {
    struct Case {
        std::optional<std::int64_t> index;
        std::string name;
        std::string color;
    };
    // The indices -1 to 6 have names of their own. Values just outside that range, 7 and -2, and a
    // missing index all become multicolor, which shares its colour text with blue.
    const Case cases[] = {
        {-1, "graphite", "#989898"},
        {0, "red", "#FF5259"},
        {1, "orange", "#F7821B"},
        {2, "yellow", "#FFC700"},
        {3, "green", "#62BA46"},
        {4, "blue", "#007AFF"},
        {5, "purple", "#A550A7"},
        {6, "pink", "#F74F9E"},
        {7, "multicolor", "#007AFF"},
        {-2, "multicolor", "#007AFF"},
        {std::nullopt, "multicolor", "#007AFF"},
    };
    for (const auto& c : cases) {
        AppearanceSettings settings;
        settings.accentColorIndex = c.index;
        EXPECT_EQ(accentName(c.index), c.name);
        EXPECT_EQ(accentColorText(settings), c.color) << c.name;
    }
    // The portal's own colour wins over the name's, rounded to the nearest of 255 steps.
    AppearanceSettings portal;
    portal.accentColorIndex = 3;
    portal.accentColor = std::array<double, 3>{1.0, 0.5, 0.0};
    // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hexadecimal. Index 3 alone would have
    // given green's #62BA46.
    EXPECT_EQ(accentColorText(portal), "#FF8000");
}

// A private session bus in the test's folder, with the portal helper on it.
class PortalBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        const auto config = folder.path() / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder.path() / "bus").string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        Process::Configuration daemon;
        daemon.executable = kDaemon;
        // With --nofork the daemon stays the direct child, so terminate() in TearDown reaches it.
        // --print-address=1 sends the address to standard output, the pipe read below.
        daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        daemon.standardOutput = ProcessStream::pipe();
        daemon.standardError = ProcessStream::null();
        bus = std::make_unique<Process>(Process::start(daemon));
        auto line = readLine(bus->outputFd());
        ASSERT_TRUE(line) << "the bus did not start";
        address = *line;
        // The suite lives in the test's folder, so the appearance keys of the user running the
        // tests play no part.
        defaults.emplace("appearance-test", folder.path() / "defaults.plist");
    }

    // Kept out of SetUp so that a test can run on a bus with no portal. It returns once the helper
    // has reported "ready", so a source connected afterwards finds it there.
    void startPortal() {
        Process::Configuration fake;
        fake.executable = MARIVOLT_TEST_HELPER_DIR "/fake-portal";
        fake.arguments = {address};
        fake.standardInput = ProcessStream::pipe();
        fake.standardOutput = ProcessStream::pipe();
        portal = std::make_unique<Process>(Process::start(fake));
        ASSERT_EQ(readLine(portal->outputFd()), "ready");
    }

    // Runs after a skipped SetUp too, so the processes may be null. The subscription goes first
    // because its sink writes into this fixture, then the source, then the portal, and last the
    // bus they both use.
    void TearDown() override {
        subscription.cancel();
        source.reset();
        // The executor is shared by the whole test program; what is still queued runs here and not
        // in the next test.
        MainExecutor::shared().runUntilIdle();
        if (portal) {
            portal->closeInput();
            portal->waitFor(std::chrono::seconds(5));
        }
        if (bus)
            bus->terminate();
    }

    // The source and the subscription are kept in the fixture, not in the test, so that TearDown
    // can release them in order even when an assertion ends the test early.
    std::shared_ptr<PortalAppearanceSource> connect() {
        PortalAppearanceSource::Options options;
        options.sessionBusAddress = address;
        options.defaults = *defaults;
        source = PortalAppearanceSource::connect(options);
        subscription = source->changes().sink([this](const AppearanceSettings& s) { received.push_back(s); });
        return source;
    }

    bool send(const std::string& command) { return portal->writeInput(command + "\n"); }
    // "ok" tells that the helper has worked through the commands before it. It does not tell that
    // the source has seen their signals; waitForChanges is for that.
    bool sync() { return send("sync") && readLine(portal->outputFd()) == "ok"; }
    // Runs the main executor while it waits, since changes are delivered there. The count is the
    // total since the fixture was made, because no test here clears the list.
    bool waitForChanges(std::size_t count) {
        return MainExecutor::shared().runUntil([&] { return received.size() >= count; },
                                               std::chrono::seconds(10));
    }

    // Declared first and so destroyed last: the folder holds the bus's socket and configuration
    // and must outlive both processes.
    platform::foundation::TemporaryDirectory folder;
    std::unique_ptr<Process> bus;
    std::unique_ptr<Process> portal;
    std::string address;
    std::optional<UserDefaults> defaults;
    std::shared_ptr<PortalAppearanceSource> source;
    platform::reactive::AnyCancellable subscription;
    std::vector<AppearanceSettings> received;
};

TEST_F(PortalBus, ReadsThePortalAndFollowsItsChanges) {
    startPortal();
    // The helper gets its values before the source connects, so the checks on current() below test
    // the first read and not the handling of change signals.
    ASSERT_TRUE(send("scheme 1"));
    ASSERT_TRUE(send("accent 0 0.5 1"));
    ASSERT_TRUE(send("contrast true"));
    ASSERT_TRUE(send("animations false"));
    ASSERT_TRUE(sync());
    defaults->set(PropertyList(std::int64_t(3)), "AppleAccentColor");
    defaults->set(PropertyList(std::string("Light")), "AppleInterfaceStyle"); // the portal's word wins

    auto look = connect();
    EXPECT_TRUE(look->hasPortal());
    auto settings = look->current();
    EXPECT_TRUE(settings.dark);
    // The index comes from the defaults while the colour comes from the portal, so the two can
    // disagree: the name is green and the colour text is the portal's 0, 0.5, 1, or #0080FF.
    EXPECT_EQ(settings.accentColorIndex, 3);
    ASSERT_TRUE(settings.accentColor);
    EXPECT_EQ(accentName(settings.accentColorIndex), "green");
    EXPECT_EQ(accentColorText(settings), "#0080FF");
    EXPECT_TRUE(settings.increaseContrast);
    // The portal's sense is reversed here: animations off means motion is reduced.
    EXPECT_TRUE(settings.reduceMotion);
    EXPECT_FALSE(settings.reduceTransparency);

    // SettingChanged: each change that alters the settings is published once.
    ASSERT_TRUE(send("scheme 2"));
    ASSERT_TRUE(sync());
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_FALSE(received.back().dark);
    ASSERT_TRUE(send("animations true"));
    ASSERT_TRUE(send("accent 1 0 0"));
    ASSERT_TRUE(sync());
    // Three in all: one from the scheme above, one from the animations and one from the accent.
    ASSERT_TRUE(waitForChanges(3));
    EXPECT_FALSE(received.back().reduceMotion);
    EXPECT_EQ(accentColorText(received.back()), "#FF0000");
    // The same value again changes nothing.
    ASSERT_TRUE(send("scheme 2"));
    ASSERT_TRUE(sync());
    // The condition never holds, so this runs the executor for the full 200 ms and gives an
    // unwanted fourth change time to arrive.
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(received.size(), 3u);
}

TEST_F(PortalBus, APortalWithoutTheOptionalKeysLeavesThemFalseAndTheAccentToItsName) {
    startPortal(); // only the colour scheme (0, no preference) is known
    defaults->set(PropertyList(std::int64_t(5)), "AppleAccentColor");
    auto look = connect();
    EXPECT_TRUE(look->hasPortal());
    auto settings = look->current();
    EXPECT_FALSE(settings.dark);
    EXPECT_FALSE(settings.accentColor);
    EXPECT_FALSE(settings.increaseContrast);
    EXPECT_FALSE(settings.reduceMotion);
    // With no colour from the portal, index 5 from the defaults decides, which is purple.
    EXPECT_EQ(accentColorText(settings), "#A550A7");
}

TEST_F(PortalBus, WithoutAPortalTheDefaultsKeysAreRead) {
    defaults->set(PropertyList(std::string("Dark")), "AppleInterfaceStyle");
    auto look = connect();
    EXPECT_FALSE(look->hasPortal());
    EXPECT_TRUE(look->current().dark);
    EXPECT_EQ(accentName(look->current().accentColorIndex), "multicolor");
    // Written after connecting, yet the next current() has to show both keys without a new source.
    defaults->set(PropertyList(std::int64_t(-1)), "AppleAccentColor");
    defaults->set(PropertyList(std::string("Light")), "AppleInterfaceStyle");
    EXPECT_FALSE(look->current().dark);
    EXPECT_EQ(accentName(look->current().accentColorIndex), "graphite");
}

} // namespace
