// The engine session with the real shader runtime: one process draws every display of a scene
// into its shared surfaces, comes back after being killed, and never outlives its session.
#ifdef MARIVOLT_METAL_EXECUTABLE
#include "MarivoltWallpaper/Scenes/SceneEngineSession.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ServiceInstance.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace marivolt::wallpaper;
using namespace platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stands in for one display. It keeps the display number and context it is given and counts
// "frame" events, which is what drawsBoth() watches.
class View : public SceneEngineClient {
public:
    // A size is set from the start because a view without one cannot take display 0.
    View() { lastSize = Size{64, 32, 1}; }
    void bindEngine(std::uint64_t display, bool, bool) override { engineDisplay = display; }
    void engineAttached(std::uint32_t context) override { contextID = context; }
    void engineEvent(const std::string& name, std::optional<std::uint64_t>,
                     const std::optional<std::string>&) override {
        if (name == "frame")
            ++frames;
    }
    void updateDisplayLink() override {}
    Point screenOrigin() const override { return {}; }
    std::string initialStateText() const override { return "{}"; }
    std::string timeZoneIdentifier() const override { return "UTC"; }
    int frames = 0;
};

const marivolt::SceneSupport::Runtime metal{"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1}, true};

class SceneEngineRealRuntimeTest : public ::testing::Test {
protected:
    // Lays out a host bundle around the real runtime, then points the service lookup at it. Both
    // have to be done before a test joins a session, since joining is what starts the process. The
    // clock is manual and no test here advances it, so deadlines measured on it do not come due.
    void SetUp() override {
        const auto service = directory / "Host.app" / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
        fs::create_directories(service / "Contents" / "MacOS");
        fs::copy_file(MARIVOLT_METAL_INFO_TEMPLATE, service / "Contents" / "Info.plist");
        fs::copy_file(MARIVOLT_METAL_EXECUTABLE, service / "Contents" / "MacOS" / "MarivoltMetal");
        ipc::setServiceInstanceHostBundleForTesting(directory / "Host.app");
        SceneEngineSession::Environment environment;
        environment.clock = &clock;
        SceneEngineSession::setEnvironmentForTesting(environment);
    }
    // Order matters: the sessions go first, then the executor runs what they left queued, and
    // after that the overrides are lifted. The environment holds a pointer to this fixture's
    // clock, so it must be reset before the fixture is destroyed.
    void TearDown() override {
        SceneEngineSession::sessions().clear();
        core::MainExecutor::shared().runUntilIdle();
        SceneEngineSession::setEnvironmentForTesting(std::nullopt);
        ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
    }

    // Returns the scene folder "red", not the version folder "1" inside it, because a session
    // picks the version itself. Without the rendition, both scene.frag and its manifest entry are
    // left out, which makes the runtime refuse to start.
    fs::path package(bool withRendition) {
        const auto root = directory / "scenes" / "red" / "1";
        fs::create_directories(root);
        std::ofstream(root / "manifest.json")
            << R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"scene.metal",)"
            << (withRendition ? R"("assets":["scene.frag"],)" : "") << R"("shader":{"language":"msl"}})";
        std::ofstream(root / "scene.metal") << "kernel";
        if (withRendition)
            std::ofstream(root / "scene.frag") << "#version 300 es\nprecision highp float;\nout vec4 color;\n"
                                                  "void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n";
        return root.parent_path();
    }

    // Runs the main executor while it waits, so replies and events queued there can arrive. The
    // limit goes to the executor and has nothing to do with the fixture's manual clock.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return core::MainExecutor::shared().runUntil(done, limit);
    }

    // Ticks both displays until each view has counted a frame and its surface holds one.
    static bool drawsBoth(SceneEngineSession& session, View& a, View& b) {
        // The counts at entry are the baseline, so frames drawn before the call, such as those of
        // a killed process, do not satisfy it.
        const int fromA = a.frames;
        const int fromB = b.frames;
        return waitFor([&] {
            if (!session.connection() || a.contextID == 0 || b.contextID == 0)
                return false;
            // Runs again each time the condition is evaluated, so a tick sent too early for a
            // starting process is followed by others.
            for (View* v : {&a, &b})
                session.connection()->send(SceneWire::tick(*v->engineDisplay, false, std::nullopt));
            // The condition is false throughout, so this runs the executor for the full 20 ms.
            // That spaces out the ticks and lets the frames they cause be delivered.
            core::MainExecutor::shared().runUntil([] { return false; }, 20ms);
            auto& contexts = ui::RemoteLayerContexts::shared();
            // A frame event alone is not enough: the surface behind the context must also exist
            // and have a sequence above 0.
            return a.frames > fromA && b.frames > fromB && contexts.surface(a.contextID) &&
                   contexts.surface(b.contextID) && contexts.surface(a.contextID)->sequence() > 0 &&
                   contexts.surface(b.contextID)->sequence() > 0;
        });
    }

    // Signal 0 delivers nothing and just tests whether the process can be signalled. The caller
    // passes a connection it kept, because the session drops its own when it closes.
    static bool ends(const std::shared_ptr<ipc::Connection>& connection) {
        return waitFor([&] { return !connection->signalInstance(0); }, 3s);
    }

    foundation::TemporaryDirectory directory{"scene-engine-real"};
    core::ManualClock clock;
};

TEST_F(SceneEngineRealRuntimeTest, OneProcessDrawsTwoDisplaysAndComesBackAfterAKill) {
    const auto source = package(true);
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto session = SceneEngineSession::join(a, metal, source, "red");
    // Also stops waiting on a failure, so a refused start is reported with its message at the next
    // line instead of as a timeout.
    ASSERT_TRUE(waitFor([&] { return a->contextID != 0 || a->failure; }));
    ASSERT_FALSE(a->failure) << *a->failure;
    SceneEngineSession::join(b, metal, source, "red");
    ASSERT_TRUE(drawsBoth(*session, *a, *b));
    EXPECT_EQ(b->engineDisplay, 1u);
    EXPECT_NE(a->contextID, b->contextID);
    // Saved before the kill, since the restart replaces the pid and the contexts on the same
    // views.
    const auto firstPid = session->pid();
    const auto oldContexts = std::pair(a->contextID, b->contextID);

    // Killed from outside: a new process, new contexts on the same views, the old ones gone.
    auto killed = session->connection();
    ASSERT_TRUE(killed->signalInstance(SIGKILL));
    // The test for 0 keeps a moment without a process from passing as the new one.
    ASSERT_TRUE(waitFor([&] { return session->pid() != 0 && session->pid() != firstPid; }));
    ASSERT_TRUE(drawsBoth(*session, *a, *b));
    EXPECT_FALSE(ui::RemoteLayerContexts::shared().contains(oldContexts.first));
    EXPECT_FALSE(ui::RemoteLayerContexts::shared().contains(oldContexts.second));

    // Closing ends the process and its surfaces.
    auto running = session->connection();
    const auto contexts = std::pair(a->contextID, b->contextID);
    // Removing the first view leaves the session running for the other; removing the second closes
    // it, which must end the process and drop both contexts.
    session->remove(a);
    session->remove(b);
    EXPECT_TRUE(ends(running)) << "the runtime outlived close()";
    EXPECT_FALSE(ui::RemoteLayerContexts::shared().contains(contexts.first));
    EXPECT_FALSE(ui::RemoteLayerContexts::shared().contains(contexts.second));
}

TEST_F(SceneEngineRealRuntimeTest, AFailedSessionLeavesNoProcess) {
    auto v = std::make_shared<View>();
    auto session = SceneEngineSession::join(v, metal, package(false), "red");
    // The connection has to be picked up while the session still has one, because the failure that
    // follows takes it away. The wait also ends on a failure, and the later assertion on the
    // connection catches a failure that came first.
    ASSERT_TRUE(waitFor([&] { return session->connection() != nullptr || v->failure; }));
    auto connection = session->connection();
    ASSERT_TRUE(waitFor([&] { return v->failure.has_value(); }));
    EXPECT_NE(v->failure->find("engine start: no GLSL rendition"), std::string::npos) << *v->failure;
    ASSERT_TRUE(connection);
    EXPECT_TRUE(ends(connection)) << "the runtime outlived fail()";
}

} // namespace
#endif
