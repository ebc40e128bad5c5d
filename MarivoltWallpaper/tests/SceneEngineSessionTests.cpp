// The engine session against a scripted runtime process (tests/helpers/scene_misbehaving_runtime)
// laid out as MarivoltMetal.xpc in a test bundle, with the manual clock and small fake views.
#include "MarivoltWallpaper/Scenes/SceneEngineSession.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ServiceInstance.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace marivolt::wallpaper;
using namespace platform;
namespace fs = std::filesystem;
using pelwarn::AppLogger;
using namespace std::chrono_literals;

namespace {

// Test process that plays the runtime. It follows script.json in the host bundle and leaves its
// launch count and the commands it received next to it.
const fs::path runtimeHelper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "scene_misbehaving_runtime";

// Records what the session tells a view, so tests can check display numbers, contexts and events
// without any window.
class FakeView : public SceneEngineClient {
public:
    // The size makes the view eligible for display 0; tests that need an ineligible view reset it.
    // The x position sets apart views that stand side by side.
    explicit FakeView(double x = 0) : x_(x) { lastSize = Size{320, 200, 2}; }

    void bindEngine(std::uint64_t display, bool drawn, bool listening) override {
        engineDisplay = display;
        binds.push_back({display, drawn, listening});
    }
    void engineAttached(std::uint32_t context) override { contextID = context; }
    void engineEvent(const std::string& name, std::optional<std::uint64_t> frame,
                     const std::optional<std::string>& message) override {
        // Name and message are joined with a colon: "sceneReady" with message "hi" becomes
        // "sceneReady:hi", and an event without a name becomes ":unnamed". The frame number is
        // pushed in step, so events[i] and frames[i] belong together.
        events.push_back(name + (message ? ":" + *message : ""));
        frames.push_back(frame);
    }
    void updateDisplayLink() override { ++displayLinkUpdates; }
    Point screenOrigin() const override { return {x_, 0}; }
    std::string initialStateText() const override { return "{}"; }
    std::string timeZoneIdentifier() const override { return "UTC"; }

    struct Bind {
        std::uint64_t display;
        bool drawn;
        bool listening;
    };
    std::vector<Bind> binds;
    std::vector<std::string> events;
    std::vector<std::optional<std::uint64_t>> frames; // of each event
    int displayLinkUpdates = 0;

private:
    double x_;
};

// The service name here also goes into the Info.plist that SetUp writes, so the bundle and the
// runtime description stay in agreement.
const marivolt::SceneSupport::Runtime sessionRuntime{"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1}, true};

// Gives each test its own host bundle, scene package, manual clock and log sink. Two kinds of time
// are in play: clock.advance() drives the session's deadlines, while waitFor() passes real time
// for the child process to act.
class SceneEngineSessionTest : public ::testing::Test {
protected:
    // Bundle, package and script must be in place before the first join, which launches the
    // helper. Tests that need another script overwrite the default one before they join.
    void SetUp() override {
        host = directory / "Host.app";
        const auto service = host / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
        fs::create_directories(service / "Contents" / "MacOS");
        foundation::PropertyList::Dictionary info{{"CFBundleIdentifier", sessionRuntime.service},
                                                  {"CFBundleExecutable", "MarivoltMetal"}};
        foundation::writeFileAtomically(
            service / "Contents" / "Info.plist",
            foundation::writePropertyList(info, foundation::PropertyListFormat::XML));
        fs::copy_file(runtimeHelper, service / "Contents" / "MacOS" / "MarivoltMetal");
        ipc::setServiceInstanceHostBundleForTesting(host);
        source = directory / "scenes" / "wall-1";
        writePackage(source / "1");
        // One empty entry means a helper that answers normally. Tests with more launches than
        // entries count on the last entry being used again.
        script(R"({"launches": [{}]})");
        SceneEngineSession::Environment environment;
        environment.clock = &clock;
        // Replaces the real memory reading with a number the test picks, and counts the readings
        // so that the limit on their frequency can be checked. With no number set, the session
        // gets no reading.
        environment.footprint = [this](const ipc::Connection&) {
            ++footprintReads;
            return footprint;
        };
        SceneEngineSession::setEnvironmentForTesting(environment);
        // The sink that was in place is kept so that TearDown can put it back; otherwise later
        // tests would go on logging into this one.
        previousSink = foundation::SystemLog::setSink(sink);
    }

    // Views leave first so that their sessions close and the helper processes end. The executor
    // then runs what is still queued, and the overrides are lifted last, because the environment
    // captures this fixture and its clock.
    void TearDown() override {
        for (auto& view : views)
            if (view->session)
                view->session->remove(view);
        SceneEngineSession::sessions().clear();
        core::MainExecutor::shared().runUntilIdle();
        SceneEngineSession::setEnvironmentForTesting(std::nullopt);
        ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
        foundation::SystemLog::setSink(previousSink);
    }

    // Writes one version folder. A folder counts as a version only with its manifest, which the
    // version test uses by deleting one.
    static void writePackage(const fs::path& at) {
        fs::create_directories(at);
        std::ofstream(at / "manifest.json")
            << R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"scene.metal",)"
               R"("assets":["scene.frag"],"shader":{"language":"msl"}})";
        std::ofstream(at / "scene.metal") << "kernel";
        std::ofstream(at / "scene.frag") << "#version 300 es\nprecision highp float;\nout vec4 color;\n"
                                            "void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    }

    // Replaces the whole script. It does not reset the launch count, so a test that wants the
    // entries to start over also removes the "launches" file.
    void script(const std::string& json) { std::ofstream(host / "script.json") << json; }

    // Reads 0 while the file does not exist, which is the case before the first launch and after a
    // test removed it.
    int launches() const {
        std::ifstream in(host / "launches");
        int count = 0;
        in >> count;
        return count;
    }

    // Launches are numbered from 0 here, while launches() is a count: after two launches the logs
    // are received-0 and received-1. A log not yet written reads as an empty string.
    std::string received(int launch) const {
        std::ifstream in(host / ("received-" + std::to_string(launch)));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The fixture keeps a reference to each view so that TearDown can take it out of its session,
    // even when an assertion ended the test early.
    std::shared_ptr<FakeView> view(double x = 0) {
        views.push_back(std::make_shared<FakeView>(x));
        return views.back();
    }

    // The same source and runtime are passed for each view, so views share a session as long as
    // one is registered for them.
    std::shared_ptr<SceneEngineSession> join(const std::shared_ptr<FakeView>& v) {
        return SceneEngineSession::join(v, sessionRuntime, source, "scene-1");
    }

    // Runs the main executor until the condition holds. The limit is not taken from the fixture's
    // clock, so waiting here does not bring the session's deadlines closer.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return core::MainExecutor::shared().runUntil(done, limit);
    }

    // Waits until `v` shows engine context `context`.
    static bool shows(const std::shared_ptr<FakeView>& v, std::uint32_t context) {
        return waitFor([&] { return v->contextID == context; });
    }

    // The text and the level's emoji must be in the same entry. Entries pile up until the sink is
    // cleared, so a match from earlier in the test counts too.
    bool logged(AppLogger::LogLevel level, const std::string& text) const {
        for (const auto& entry : sink->entries())
            if (entry.message.find(text) != std::string::npos &&
                entry.message.find(AppLogger::emoji(level)) != std::string::npos)
                return true;
        return false;
    }

    foundation::TemporaryDirectory directory{"scene-engine"};
    fs::path host;
    fs::path source;
    core::ManualClock clock;
    // Read by the lambda in SetUp at the time of each call, so a test can change it while a
    // session runs.
    std::optional<std::uint64_t> footprint;
    int footprintReads = 0;
    std::shared_ptr<foundation::MemoryLogSink> sink = std::make_shared<foundation::MemoryLogSink>();
    std::shared_ptr<foundation::LogSink> previousSink;
    std::vector<std::shared_ptr<FakeView>> views;
};

TEST_F(SceneEngineSessionTest, DisplaysShareOneProcessAndTheOwnerLeavingPromotesAnother) {
    auto first = view(0);
    auto second = view(320);
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100)) << first->failure.value_or("");
    // Compares sessions rather than contexts: the second join must find the registered session
    // instead of making one.
    EXPECT_EQ(join(second), session);
    ASSERT_TRUE(shows(second, 101));
    EXPECT_EQ(second->engineDisplay, 1u);
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(session->label(), "wall-1/1");
    const auto pid = std::to_string(session->pid());
    EXPECT_TRUE(logged(AppLogger::LogLevel::info, "Scene wall-1/1: engine " + pid + " started, context 100"));
    EXPECT_TRUE(logged(AppLogger::LogLevel::info, "Scene wall-1/1: attaching display 1 to engine " + pid));

    // The owner leaves: display 0 stays and the second view takes it over; its old display goes.
    session->remove(first);
    EXPECT_EQ(second->engineDisplay, 0u);
    EXPECT_EQ(second->contextID, 100u);
    EXPECT_EQ(session->owner(), second);
    EXPECT_TRUE(
        logged(AppLogger::LogLevel::info, "Scene wall-1/1: display 1 moves to display 0 of engine " + pid));
    // The command crosses to another process, so the helper's log is polled until it shows up.
    ASSERT_TRUE(waitFor([&] { return received(0).find("detach 1") != std::string::npos; }));
    // The new owner's size and state must be sent to display 0, one right after the other, since
    // the display was set up for the view that left.
    EXPECT_NE(received(0).find("resize 0\nstate 0\n"), std::string::npos) << received(0);

    // The last view leaving closes the session: the process ends and no "detach" is sent.
    auto connection = session->connection();
    session->remove(second);
    EXPECT_EQ(session->connection(), nullptr);
    EXPECT_TRUE(SceneEngineSession::sessions().empty());
    EXPECT_TRUE(waitFor([&] { return !connection->signalInstance(0); }, 3s)) << "the engine outlived close()";
    // Read after the process has ended, so nothing can be added to it any more.
    const auto log = received(0);
    EXPECT_EQ(log.find("detach 0"), std::string::npos);
    // The last "detach" and the first "detach 1" are at the same position, so display 1 leaving is
    // the last detach in the log.
    EXPECT_EQ(log.rfind("detach"), log.find("detach 1")) << log;
}

TEST_F(SceneEngineSessionTest, ANewViewWithoutAnEligibleOtherIsPromotedFirst) {
    auto first = view();
    auto second = view();
    auto third = view();
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100));
    join(second);
    ASSERT_TRUE(shows(second, 101));
    // A view without a size cannot take display 0, and while such a view waits nobody else does.
    third->lastSize.reset();
    join(third);
    session->remove(first);
    // The second view has a context and could take over, but the waiting third view holds it back.
    EXPECT_EQ(session->owner(), nullptr);
    EXPECT_NE(session->context(), 0u) << "display 0 stays alive";
    // Once it has a size it is promoted before the attached view with a context.
    third->lastSize = SceneEngineClient::Size{100, 100, 1};
    // Setting the size alone tells the session nothing; update() makes it look for an owner again.
    session->update();
    EXPECT_EQ(session->owner(), third);
    EXPECT_EQ(third->engineDisplay, 0u);
    EXPECT_EQ(third->contextID, 100u);
    EXPECT_TRUE(logged(AppLogger::LogLevel::info, "display new moves to display 0"));
    EXPECT_EQ(second->engineDisplay, 1u);
}

TEST_F(SceneEngineSessionTest, StopsWithinTenMinutesRestartUpToThreeTimes) {
    // With 60 s between stops they fall at 60, 120, 180 and 240 s, so the fourth finds three
    // others within ten minutes and the session gives up. With 601 s the previous stop is already
    // more than 600 s old, so each one counts as the first.
    for (auto [name, gap, givesUp] :
         {std::tuple{"close together", 60s, true}, std::tuple{"far apart", 601s, false}}) {
        SCOPED_TRACE(name);
        SceneEngineSession::sessions().clear();
        // Starts the helper's count over, so the second case begins at context 100 again.
        fs::remove(host / "launches");
        auto v = view();
        auto session = join(v);
        std::uint32_t context = 100;
        ASSERT_TRUE(shows(v, context));
        for (int stop = 1; stop <= 4; ++stop) {
            clock.advance(gap);
            session->stop("watchdog");
            // After the fourth close stop no process follows, so there is no new context to wait
            // for.
            if (stop == 4 && givesUp)
                break;
            // Each restart is a new launch, which moves the helper's contexts up by 10.
            context += 10;
            ASSERT_TRUE(shows(v, context)) << "stop " << stop << ": " << v->failure.value_or("");
        }
        if (givesUp) {
            ASSERT_TRUE(waitFor([&] { return v->failure.has_value(); }));
            EXPECT_EQ(*v->failure, "engine stopped repeatedly (more than 3 times within 10 minutes)");
            EXPECT_EQ(session->connection(), nullptr);
            EXPECT_TRUE(session->clients().empty());
            EXPECT_TRUE(
                logged(AppLogger::LogLevel::error,
                       "Scene wall-1/1: engine stopped repeatedly (more than 3 times within 10 minutes)"));
            // The first start and three restarts; in the other case below, the fourth stop is
            // followed by a restart too, which makes 5.
            EXPECT_EQ(launches(), 4);
        } else {
            EXPECT_FALSE(v->failure);
            EXPECT_EQ(launches(), 5);
            EXPECT_TRUE(logged(AppLogger::LogLevel::warning,
                               "Scene engine stopped; restarting for 1 display(s) (1 within 10 minutes)"));
        }
        EXPECT_TRUE(logged(AppLogger::LogLevel::warning, "Scene wall-1/1: stopping its engine: watchdog"));
        EXPECT_TRUE(logged(AppLogger::LogLevel::warning,
                           givesUp ? "(3 within 10 minutes)" : "(1 within 10 minutes)"));
        if (v->session)
            v->session->remove(v);
    }
}

TEST_F(SceneEngineSessionTest, AnEngineThatCrashesIsRestartedForEveryView) {
    // The first process starts normally and dies when the second view is attached, so both views
    // are in the session when it is restarted.
    script(R"({"launches": [{"crashAt": "attach"}, {}]})");
    auto first = view();
    auto second = view();
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100));
    join(second);
    // Context 110 can only come from the second launch, so seeing it proves the restart as well as
    // the new binding.
    ASSERT_TRUE(shows(first, 110));
    ASSERT_TRUE(shows(second, 111));
    EXPECT_EQ(first->engineDisplay, 0u);
    EXPECT_EQ(second->engineDisplay, 1u) << "display numbers start again at 1 in a new process";
    EXPECT_TRUE(logged(AppLogger::LogLevel::warning,
                       "Scene engine stopped; restarting for 2 display(s) (1 within 10 minutes)"));
}

TEST_F(SceneEngineSessionTest, AnUnansweredAttachSendsThisAndEveryLaterViewAlone) {
    // The reply takes 1.5 s of real time, while the session's 10 s limit runs on the manual clock.
    // Advancing that clock makes the limit pass before the reply arrives.
    script(R"({"launches": [{"attach": "late", "lateMs": 1500}, {}]})");
    auto first = view();
    auto second = view();
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100));
    join(second);
    EXPECT_EQ(second->engineDisplay, 1u);
    clock.advance(10s);
    EXPECT_TRUE(session->attachUnanswered());
    EXPECT_NE(second->session, session);
    // The old session still serves the first view, but it is no longer registered, so a later join
    // cannot find it.
    EXPECT_TRUE(SceneEngineSession::sessions().empty()) << "a new view starts a new shared session";
    EXPECT_TRUE(logged(AppLogger::LogLevel::warning,
                       "Scene wall-1/1: no reply from MarivoltMetal to attaching display 1 within 10 s (an "
                       "older service, or a busy one); displays still joining get processes of their own"));
    // The second view's own process (launch 1) answers it; the late reply of launch 0 is ignored.
    ASSERT_TRUE(shows(second, 110));
    ASSERT_TRUE(waitFor([&] { return received(0).find("detach 1") != std::string::npos; }));
    // The condition never holds, so this lasts the full 1.8 s, longer than the 1.5 s after which
    // the first process sends its late reply. The context must still be the one from the view's
    // own process.
    core::MainExecutor::shared().runUntil([] { return false; }, 1800ms);
    EXPECT_EQ(second->contextID, 110u);

    auto third = view();
    // The view is put into the old session by hand, because join() would not find that session any
    // more. add() must then pass it on to another.
    third->session = session;
    session->add(third);
    EXPECT_NE(third->session, session);
    EXPECT_EQ(session->clients().size(), 1u);
}

TEST_F(SceneEngineSessionTest, WhatAReplacedConnectionLeftBehindIsIgnored) {
    // The first process never answers "attach"; it is stopped and the second answers late. The
    // first attach's timeout comes due while the second attach of display 1 is pending.
    script(R"({"launches": [{"attach": "never"}, {"attach": "late", "lateMs": 300}]})");
    auto first = view();
    auto second = view();
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100));
    join(second);
    // The first attach is due at 10 s on the manual clock. The stop comes at 5 s, so the attach
    // repeated in the new process is not due before 15 s. The second advance reaches 10 s, when
    // just the old deadline has passed.
    clock.advance(5s);
    session->stop("watchdog");
    ASSERT_TRUE(shows(first, 110));
    // Makes sure the second attach is still pending. Were it already answered, the old deadline
    // would have nothing to hit and the check below would prove nothing.
    ASSERT_EQ(session->attaching(), (std::set<std::uint64_t>{1}));
    clock.advance(5s);
    EXPECT_FALSE(session->attachUnanswered());
    EXPECT_EQ(second->session, session);
    ASSERT_TRUE(shows(second, 111));
    EXPECT_EQ(launches(), 2);
}

TEST_F(SceneEngineSessionTest, SessionFailuresReachEveryView) {
    struct Case {
        std::string script;
        std::string failure;
    };
    // Failures of the start reply begin with "engine start: " and errors sent later for display 0
    // with "engine: ". An error without a message is reported as "error", and a context under
    // "context2p32" is treated like a missing one.
    const std::vector<Case> cases{
        {R"({"start": "context2p32"})", "engine start: no context"},
        {R"({"start": "noContext"})", "engine start: no context"},
        {R"({"start": "error"})", "engine start: scripted refusal"},
        {R"({"events": [{"op": "error", "display": 0, "message": "shader broke"}]})", "engine: shader broke"},
        {R"({"events": [{"op": "error", "display": 0}]})", "engine: error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        script(R"({"launches": [)" + c.script + "]}");
        auto v = view();
        auto session = join(v);
        ASSERT_TRUE(waitFor([&] { return v->failure.has_value(); }));
        EXPECT_EQ(*v->failure, c.failure);
        EXPECT_EQ(session->failure(), c.failure);
        EXPECT_EQ(v->contextID, 0u);
        EXPECT_FALSE(v->engineDisplay);
        EXPECT_TRUE(SceneEngineSession::sessions().empty());
        EXPECT_TRUE(logged(AppLogger::LogLevel::error, "Scene wall-1/1: " + c.failure));
        // A failed session hands its failure to a view that joins it later.
        auto late = view();
        // Added directly, since the failed session has left the registry and join() would start a
        // new one. The failure is handed over within add(), without waiting.
        session->add(late);
        EXPECT_EQ(late->failure, c.failure);
    }
}

TEST_F(SceneEngineSessionTest, ABundleWithoutTheServiceIsUnavailable) {
    // With the service folder gone there is nothing to launch. join() still returns, and the view
    // learns of it through its failure.
    fs::remove_all(host / "Contents" / "XPCServices");
    auto v = view();
    join(v);
    ASSERT_TRUE(waitFor([&] { return v->failure.has_value(); }));
    EXPECT_EQ(*v->failure, "engine unavailable (is MarivoltMetal.xpc embedded?)");
}

TEST_F(SceneEngineSessionTest, AStartLeftUnansweredIsStoppedAndCountsAsAStop) {
    script(R"({"launches": [{"start": "never"}, {}]})");
    auto v = view();
    auto session = join(v);
    // Waits for the process to be up before touching the clock, so that the time advanced below
    // counts against its unanswered start.
    ASSERT_TRUE(waitFor([&] { return session->connection() && launches() == 1; }));
    clock.advance(19s);
    EXPECT_EQ(launches(), 1);
    // Completes the 20 s. The stop leads to a second launch, whose empty script entry answers,
    // hence context 110.
    clock.advance(1s);
    ASSERT_TRUE(shows(v, 110)) << v->failure.value_or("");
    EXPECT_TRUE(logged(AppLogger::LogLevel::warning,
                       "Scene wall-1/1: stopping its engine: wall-1/1: no reply to start within 20 s"));
    EXPECT_TRUE(logged(AppLogger::LogLevel::warning, "(1 within 10 minutes)"));

    // Never answering at all gives up like any other fourth stop.
    session->remove(v);
    fs::remove(host / "launches");
    // A single entry covers all four launches, as launches beyond the list repeat the last one.
    script(R"({"launches": [{"start": "never"}]})");
    auto hung = view();
    session = join(hung);
    // The stops fall 20 s apart, well within ten minutes. Each pass waits for the next process
    // before advancing, or the time would pass with no start pending.
    for (int launch = 1; launch <= 4; ++launch) {
        ASSERT_TRUE(waitFor([&] { return launches() == launch && session->connection(); })) << launch;
        clock.advance(20s);
    }
    ASSERT_TRUE(waitFor([&] { return hung->failure.has_value(); }));
    EXPECT_EQ(*hung->failure, "engine stopped repeatedly (more than 3 times within 10 minutes)");
}

TEST_F(SceneEngineSessionTest, EventsReachTheirDisplaysViews) {
    // A display of -1 in "attachEvents" stands for the display being attached, so the error lands
    // on the second view.
    script(R"({"launches": [{"events": [{"op": "audio", "display": 0}, {"op": "detached", "display": 0},
        {"op": "sceneReady", "display": 0, "message": "hi"}],
        "attachEvents": [{"op": "error", "display": -1, "message": "no display"}]}]})");
    auto first = view();
    auto second = view();
    auto session = join(first);
    // Three events are sent but two arrive: "detached" is not passed on to the view. "audio" also
    // marks display 0 as listening.
    ASSERT_TRUE(waitFor([&] { return first->events.size() == 2; }));
    EXPECT_EQ(first->events, (std::vector<std::string>{"audio", "sceneReady:hi"}));
    EXPECT_TRUE(session->listening().count(0));
    // An error for another display fails that view alone.
    join(second);
    ASSERT_TRUE(waitFor([&] { return second->failure.has_value(); }));
    EXPECT_EQ(*second->failure, "engine: no display");
    // An error for display 0 would have failed the whole session; one for any other display leaves
    // the rest running.
    EXPECT_FALSE(session->failure());
    EXPECT_EQ(session->clients().size(), 1u);
    EXPECT_EQ(first->contextID, 100u);
}

TEST_F(SceneEngineSessionTest, ANamelessEventReachesItsViewWithItsMessageAndFrame) {
    // The first event has no "op" and must still be delivered, with an empty name. The second
    // shows that a missing frame arrives as no value and not as the earlier 7.
    script(R"({"launches": [{"events": [{"display": 0, "message": "unnamed", "frame": 7},
        {"op": "sceneReady", "display": 0}]}]})");
    auto first = view();
    join(first);
    ASSERT_TRUE(waitFor([&] { return first->events.size() == 2; }));
    EXPECT_EQ(first->events, (std::vector<std::string>{":unnamed", "sceneReady"}));
    EXPECT_EQ(first->frames, (std::vector<std::optional<std::uint64_t>>{7, std::nullopt}));
}

TEST_F(SceneEngineSessionTest, AnAttachWithoutAContextFailsThatViewAlone) {
    script(R"({"launches": [{"attach": "context2p32"}]})");
    auto first = view();
    auto second = view();
    auto session = join(first);
    ASSERT_TRUE(shows(first, 100));
    join(second);
    ASSERT_TRUE(waitFor([&] { return second->failure.has_value(); }));
    EXPECT_EQ(*second->failure, "engine attach: no context");
    EXPECT_FALSE(second->engineDisplay);
    // The display must not stay listed as pending, even though its attach was answered without a
    // usable context.
    EXPECT_TRUE(session->attaching().empty());
    EXPECT_EQ(session->clients().size(), 1u);
    EXPECT_FALSE(session->failure());
}

TEST_F(SceneEngineSessionTest, ANewerVersionIsTakenUpAtTheNextStart) {
    auto v = view();
    auto session = join(v);
    ASSERT_TRUE(shows(v, 100));
    writePackage(source / "2");
    writePackage(source / "010");
    fs::remove(source / "010" / "manifest.json"); // a version without a manifest does not count
    // New version folders do not disturb a running engine; the session looks for them when it
    // starts the next one.
    session->stop("watchdog");
    ASSERT_TRUE(shows(v, 110));
    // The switch is still logged under the old label, which changes to the new version afterwards.
    EXPECT_TRUE(logged(AppLogger::LogLevel::info, "Scene wall-1/1: switching to 2"));
    EXPECT_EQ(session->label(), "wall-1/2");
    EXPECT_EQ(session->package()->root, source / "2");
}

TEST_F(SceneEngineSessionTest, TheMemoryCeilingGrowsWithTheDisplays) {
    constexpr std::uint64_t MB = 1 << 20;
    struct Case {
        const char* name;
        int views;
        bool ownerLeaves; // display 0 alive without an owner
        std::uint64_t footprint;
        std::optional<std::string> reason;
    };
    // The ceiling is 2048 MB for one display and 1024 MB more for each further one: 3072 MB for
    // two, 4096 MB for three. Exactly at the ceiling is allowed. One byte over is not, though the
    // message, in whole megabytes, then shows 2048 on both sides.
    const std::vector<Case> cases{
        {"one display at the ceiling", 1, false, 2048 * MB, std::nullopt},
        {"one display over", 1, false, 2048 * MB + 1,
         "memory 2048 MB over the 2048 MB ceiling for 1 display(s)"},
        {"three displays at the ceiling", 3, false, 4096 * MB, std::nullopt},
        {"three displays over", 3, false, 4097 * MB,
         "memory 4097 MB over the 4096 MB ceiling for 3 display(s)"},
        {"display 0 without an owner", 2, true, 3073 * MB,
         "memory 3073 MB over the 3072 MB ceiling for 2 display(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEngineSession::sessions().clear();
        // Drops the warnings of earlier cases, which would otherwise make logged() find a stop in
        // a case that expects none.
        sink->clear();
        std::vector<std::shared_ptr<FakeView>> group;
        for (int i = 0; i < c.views; ++i)
            group.push_back(view());
        auto session = join(group[0]);
        for (int i = 0; i < c.views; ++i) {
            if (i > 0)
                join(group[i]);
            ASSERT_TRUE(waitFor([&] { return group[i]->contextID != 0; }));
        }
        if (c.ownerLeaves) {
            // A disposed view cannot be promoted, so display 0 stays alive without an owner. It
            // still counts, which is why the ceiling is that of two displays.
            group[1]->isDisposed = true; // nobody can take display 0 over
            session->remove(group[0]);
            ASSERT_EQ(session->owner(), nullptr);
        }
        footprint = c.footprint;
        // Moves past the 0.9 s pause between readings, so the next check is sure to read, whatever
        // the session read before.
        clock.advance(1s);
        const int reads = footprintReads;
        session->checkMemory();
        EXPECT_EQ(footprintReads, reads + 1);
        session->checkMemory(); // within 0.9 s: not read again
        EXPECT_EQ(footprintReads, reads + 1);
        const bool stopped = c.reason.has_value();
        // A case without a reason searches for "stopping its engine: memory" and must not find it,
        // which rules out a memory stop of any wording.
        EXPECT_EQ(logged(AppLogger::LogLevel::warning, "stopping its engine: " + c.reason.value_or("memory")),
                  stopped);
        for (auto& v : group)
            if (v->session)
                v->session->remove(v);
    }
}

// How far below the 256 MiB the engine touches its measured growth may come out. In the normal
// build nothing else of the engine shrinks meanwhile. AddressSanitizer's allocator keeps and gives
// back memory of its own on its own schedule (its quarantine of freed blocks, its caches), so the
// footprint has come out some KiB short there (255.96 MiB); its build allows a MiB, still far
// from any other growth.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t engineGrowthShortfall = 1u << 20;
#else
constexpr std::uint64_t engineGrowthShortfall = 0;
#endif

TEST_F(SceneEngineSessionTest, TheRealReaderFollowsTheEnginesGrowth) {
    // The first launch reports that it is alive and serves as the baseline; the second touches 256
    // MiB before reporting "grown". The two readings therefore come from different processes
    // running the same helper.
    script(R"({"launches": [{"events": [{"op": "alive", "display": 0}]}, {"growMiB": 256}]})");
    auto v = view();
    auto session = join(v);
    ASSERT_TRUE(waitFor([&] { return !v->events.empty(); }));
    // Calls the real reader directly, past the replacement that SetUp installed in the
    // environment.
    auto before = SceneEngineSession::engineFootprint(*session->connection());
    ASSERT_TRUE(before);
    // Closes the first session, so the next join launches a new process and reaches the second
    // script entry.
    session->remove(v);

    auto grown = view();
    session = join(grown);
    ASSERT_TRUE(waitFor([&] {
        return std::find(grown->events.begin(), grown->events.end(), "grown") != grown->events.end();
    }));
    auto after = SceneEngineSession::engineFootprint(*session->connection());
    ASSERT_TRUE(after);
    EXPECT_GE(*after + engineGrowthShortfall, *before + (256u << 20));
    // The upper bound catches a reader that counts the 256 MiB twice or measures something much
    // larger.
    EXPECT_LT(*after, *before + (512u << 20));
    // Linux reports the resident size here in kB, as a line such as "VmRSS: 270000 kB". The label
    // is six characters long, and stoull skips the blanks after it and stops at the unit.
    std::ifstream status("/proc/" + std::to_string(session->pid()) + "/status");
    std::string line;
    std::uint64_t rssKB = 0;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            rssKB = std::stoull(line.substr(6));
    EXPECT_GE(rssKB * 1024, 256u << 20);
    // Both values are unsigned, so the smaller is taken from the larger; the other way round the
    // difference would wrap to a huge number.
    EXPECT_LT(*after > rssKB * 1024 ? *after - rssKB * 1024 : rssKB * 1024 - *after, 256u << 20);

    // A process that has ended is not measured.
    auto connection = session->connection();
    connection->signalInstance(SIGKILL);
    // Waits on the connection kept above, because the session may replace its own once the process
    // is gone.
    ASSERT_TRUE(waitFor([&] { return !connection->signalInstance(0); }));
    EXPECT_FALSE(SceneEngineSession::engineFootprint(*connection));
}

} // namespace
