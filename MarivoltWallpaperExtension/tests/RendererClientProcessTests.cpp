// The renderer client against the renderer service in a process of its own: the context comes
// from the other process, its end is a real drop that shows the stills, and a service started
// again is found by the reconnect.

#include "MarivoltWallpaperExtension/RendererClient.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionTestSupport.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace marivolt::extension::testing {
namespace {

namespace core = platform::core;
namespace ui = platform::ui;
using core::MainExecutor;
using namespace std::chrono_literals;

// The helper service, started with the test's runtime folder so both sides meet at one socket.
class ServiceProcess {
public:
    // Blocks until the helper prints its first line or its output closes. The runtime folder is
    // read here, so the fixture's SetUp must have run before.
    explicit ServiceProcess(const std::string& name) {
        int out[2];
        // With O_CLOEXEC neither pipe end leaks into the helper; the copy that dup2 makes as its
        // standard output does not carry the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string helper = std::string(MARIVOLT_TEST_HELPER_DIR) + "/renderer_service";
        std::vector<std::string> arguments{helper, name, "7"};
        std::vector<char*> argv;
        // These pointers lead into the strings of `arguments`, so that vector must stay unchanged
        // until the spawn is done. The list ends with a null pointer, as exec requires; the
        // environment below is built in the same way.
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen",
                                             "MARIVOLT_RUNTIME_DIR=" + foundation::Paths::runtime().string()};
        for (char** entry = environ; *entry; ++entry) {
            std::string text(*entry);
            // Inherited values of the two variables are left out, so the helper sees one entry for
            // each and not a second, conflicting one.
            if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("MARIVOLT_RUNTIME_DIR=")) {
                environment.push_back(text);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // posix_spawn returns the error instead of setting errno, and the pid is unspecified after
        // a failure. The -1 then makes ready() false and kill() do nothing.
        if (posix_spawn(&pid_, helper.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's copy of the write end is closed by now, so a helper that dies early gives
        // end of file here and not an endless wait.
        FILE* stream = ::fdopen(out[0], "r");
        char line[64] = {};
        ready_ = stream && std::fgets(line, sizeof line, stream) && std::string(line) == "ready\n";
        if (stream) {
            std::fclose(stream);
        }
    }
    ~ServiceProcess() { kill(); }
    bool ready() const { return pid_ > 0 && ready_; }
    // SIGKILL cannot be caught, so the service ends without any farewell. waitpid then reaps it,
    // and the -1 makes a second call, such as the destructor's, do nothing. The test for a
    // positive pid matters: a signal sent to -1 goes to every process the user may signal.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

class RendererClientProcessTest : public ExtensionFixture {
protected:
    // The process id keeps test runs at the same time from meeting at one service name.
    std::string serviceName = "com.test.extension-renderer-process-" + std::to_string(::getpid());

    void TearDown() override {
        // The list of wallpapers outlives the test, so it is emptied before the folders and the
        // clock go away.
        hostedWallpapers().clear();
        ExtensionFixture::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return MainExecutor::shared().runUntil(done, 10s); }
};

// The client's clock moves by hand alone, so no reconnect can slip in between the kill and the
// advance of 500 ms.
TEST_F(RendererClientProcessTest, TheServiceEndingShowsTheStillsUntilTheReconnectFindsItAgain) {
    writeStill(7, filled(64, 36, {20, 200, 40, 255}));
    auto service = std::make_unique<ServiceProcess>(serviceName);
    ASSERT_TRUE(service->ready());

    RendererClient::Environment environment;
    environment.clock = &clock;
    environment.serviceName = serviceName;
    RendererClient client(environment);
    WallpaperRequestInfo info;
    info.size = {160, 90};
    info.scale = 1;
    info.displayID = 7;
    auto desk = std::make_shared<HostedWallpaper>(ui::RemoteLayerContext::make({1, 7}), info);
    hostedWallpapers()["desk"] = desk;

    client.acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    const auto first = desk->rendererHost()->contextId();
    EXPECT_TRUE(ui::RemoteLayerContexts::shared().contains(first)) << "imported from the other process";
    EXPECT_FALSE(desk->rendererHost()->isHidden());

    service->kill();
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->isHidden(); }));
    EXPECT_EQ(desk->rendererHost()->contextId(), 0u);
    EXPECT_FALSE(client.connection());
    EXPECT_FALSE(ui::RemoteLayerContexts::shared().contains(first))
        << "the dead renderer's context is let go";
    auto stored = markers();
    ASSERT_EQ(stored.size(), 1u);
    auto kind = kindOf(stored[0]);
    // Either report may come first when the other process dies, so both kinds are accepted, but
    // just one marker.
    EXPECT_TRUE(kind == "renderer_interrupted" || kind == "renderer_invalidated") << kind;

    service = std::make_unique<ServiceProcess>(serviceName);
    // The new service must be listening before the clock moves; a reconnect that found nobody
    // would have to wait for another delay.
    ASSERT_TRUE(service->ready());
    clock.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    EXPECT_FALSE(desk->rendererHost()->isHidden());
    EXPECT_EQ(markers().size(), 1u) << "no latency marker for the reconnect";
}

} // namespace
} // namespace marivolt::extension::testing
