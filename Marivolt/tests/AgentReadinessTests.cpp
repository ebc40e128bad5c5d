/*
 * Checks how the application and its wallpaper agent recognise each other, how one running
 * instance is reserved, and how the start-up call between them ends. Both ends of each call live
 * in this process: the bundles used as peers link their code folder to the folder of the running
 * test program, so a test makes one side fail by swapping in a bundle with different code. Calls
 * are spawned on the shared main executor, which moves only while a test turns it, and the
 * time-out tests pass a manual clock so that no real seconds go by. The fixture points the
 * application paths at a temporary folder for each test.
 */
#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "Marivolt/AgentControl/WallpaperAgentConnection.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"
#include "Marivolt/AgentControl/WallpaperAgentListener.hpp"
#include "Marivolt/AgentControl/WallpaperInstanceLock.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ServiceAddress.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt::testing {
namespace {

namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::foundation::Paths;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using Code = WallpaperAgentError::Code;

// Replaces any Info.plist already there, which lets a test build a complete bundle first and then
// take one key away. Callers create "Contents" beforehand.
void writeInfo(const PropertyList::Dictionary& info, const fs::path& bundle) {
    platform::foundation::writeFileAtomically(
        bundle / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(info),
                                                platform::foundation::PropertyListFormat::XML));
}

// On Linux this link leads to the file of the running program, so the result depends on neither
// argv[0] nor the working directory.
fs::path selfExecutable() {
    return fs::read_symlink("/proc/self/exe");
}

// A bundle whose Info.plist names `executable`; with `macOSFolder` its "Contents/MacOS" is a link
// to that folder (so an executable there counts as the bundle's code), otherwise a real folder
// holding an executable file of that name.
fs::path makeBundle(const fs::path& at, const std::string& identifier, const std::string& executable,
                    const std::optional<fs::path>& macOSFolder = std::nullopt) {
    // "Contents" has to exist before the property list is written and before "MacOS" is made
    // inside it.
    fs::create_directories(at / "Contents");
    PropertyList::Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", executable}};
    writeInfo(info, at);
    if (macOSFolder) {
        // Throws if the link is already there, so a bundle with a linked folder can be made only
        // once at a given path.
        fs::create_directory_symlink(*macOSFolder, at / "Contents" / "MacOS");
    } else {
        fs::create_directories(at / "Contents" / "MacOS");
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before its permissions change.
        std::ofstream(at / "Contents" / "MacOS" / executable) << "#!/bin/sh\n";
        // A file made by a stream has no execute bit; owner_all adds it, so the file counts as a
        // program.
        fs::permissions(at / "Contents" / "MacOS" / executable, fs::perms::owner_all);
    }
    return at;
}

// Returns the code of the WallpaperAgentError that the action throws. If nothing is thrown, the
// failure is recorded here and a code is still returned, because the caller needs a value. An
// exception of another type passes through and fails the test by itself.
WallpaperAgentError::Code codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const WallpaperAgentError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no WallpaperAgentError";
    return Code::unavailable;
}

class AgentReadinessTest : public ::testing::Test {
protected:
    // Declared before the override, which takes its path: members are built in this order and
    // destroyed in reverse, so the override ends while the folder object still exists.
    TemporaryDirectory temp{"agent-readiness"};
    Paths::ScopedOverride paths{temp.path()};
};

// ---- identity and errors ----

TEST_F(AgentReadinessTest, IdentityNamesAndErrorTexts) {
    WallpaperAgentIdentity identity{"/Apps/Marivolt.app", "/Apps/Marivolt.app/Contents/Resources/W.app",
                                    "com.pelwarn.Marivolt.Wallpaper", WallpaperAgentIdentity::Job::renderer};
    EXPECT_EQ(identity.label(), "com.pelwarn.Marivolt.Wallpaper.renderer");
    EXPECT_EQ(identity.launchAgentPlistURL(), fs::path("/Apps/Marivolt.app/Contents/Library/LaunchAgents/"
                                                       "com.pelwarn.Marivolt.Wallpaper.renderer.plist"));
    // Only the job changes, and the label follows it: the label is worked out from the helper
    // identifier and the job when asked for, not stored. None of these bundle paths needs to
    // exist.
    identity.job = WallpaperAgentIdentity::Job::agent;
    EXPECT_EQ(identity.label(), "com.pelwarn.Marivolt.Wallpaper.agent");
    EXPECT_EQ(wallpaperAgentJobFromRawValue("renderer"), WallpaperAgentIdentity::Job::renderer);
    // The match is case-sensitive: a capital letter gives no job rather than the nearest one.
    EXPECT_EQ(wallpaperAgentJobFromRawValue("Agent"), std::nullopt);

    EXPECT_EQ(WallpaperAgentError(Code::instanceLock).localizedDescription(),
              "The wallpaper helper could not reserve its running instance.");
    EXPECT_EQ(WallpaperAgentError(Code::timeout).localizedDescription(),
              "The wallpaper helper did not finish starting. Try again.");
    EXPECT_STREQ(WallpaperAgentError(Code::invalidSignature).what(),
                 "The wallpaper helper\u2019s signature could not be verified.");
}

// ---- code requirements ----

TEST_F(AgentReadinessTest, DesignatedRequirementNamesTheResolvedExecutableFolder) {
    auto bundle = makeBundle(temp / "Apps" / "Marivolt.app", "com.pelwarn.Marivolt", "Marivolt");
    // A second way to the same bundle, through a link to its parent folder. The requirement is
    // asked for by this path but must name the real one, or one bundle would yield two different
    // requirements.
    fs::create_directory_symlink(temp / "Apps", temp / "Linked");
    auto text = designatedRequirement(temp / "Linked" / "Marivolt.app");
    auto parsed = CodeRequirement::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->identifier, "com.pelwarn.Marivolt");
    // The expected path is made canonical too, since the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(parsed->executableFolder, fs::canonical(bundle) / "Contents" / "MacOS");
}

// Each case builds its bundle at the path it is given and returns that path; the name is printed
// when the expectation fails.
TEST_F(AgentReadinessTest, UnreadableBundlesHaveNoRequirement) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
    } cases[] = {
        {"missing", [](const fs::path& at) { return at; }},
        {"no information dictionary",
         [](const fs::path& at) {
             fs::create_directories(at / "Contents" / "MacOS");
             return at;
         }},
        {"no identifier",
         [](const fs::path& at) {
             // Starts from a complete bundle and rewrites only the property list, so the missing
             // identifier is the one thing wrong with it.
             makeBundle(at, "x", "Tool");
             PropertyList::Dictionary info{{"CFBundleExecutable", "Tool"}};
             writeInfo(info, at);
             return at;
         }},
        {"executable missing",
         [](const fs::path& at) {
             // The property list still names "Tool" after the file is gone, so the check has to
             // look at the disk and not just at the key.
             makeBundle(at, "com.x", "Tool");
             fs::remove(at / "Contents" / "MacOS" / "Tool");
             return at;
         }},
        {"executable outside MacOS",
         [](const fs::path& at) { return makeBundle(at, "com.x", "../Info.plist"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The index gives each case its own folder, case0.app, case1.app and so on, so no case
        // sees files left by the one before.
        auto at = c.make(temp / ("case" + std::to_string(index++) + ".app"));
        EXPECT_EQ(codeOf([&] { designatedRequirement(at); }), Code::invalidSignature) << c.name;
    }
}

TEST_F(AgentReadinessTest, RequirementTextRoundTripsAndRefusesOtherText) {
    // The identifier holds a quote, and the folder a quote and a backslash. The text form puts
    // both values between quotes, so these characters survive only if text() escapes them and
    // parse() undoes exactly that.
    CodeRequirement requirement{"com.a\"b", "/odd \"path\\/Contents/MacOS"};
    EXPECT_EQ(CodeRequirement::parse(requirement.text()), requirement);
    // A requirement must match as a whole: a lone identifier, a relative folder and words after
    // the closing quote are all refused. In the last entry the parsed text holds a backslash
    // followed by the letter n, not a line break, and that escape is refused.
    for (std::string_view bad :
         {"", "identifier \"x\"", "identifier \"x\" and executables in \"relative\"",
          "identifier \"x\" and executables in \"/a\" or more", "identifier \"\" and executables in \"/a\"",
          "identifier \"x\\n\" and executables in \"/a\""}) {
        EXPECT_EQ(CodeRequirement::parse(bad), std::nullopt) << bad;
    }
    // The same kind of refusal reaches callers of this function as an exception, where parse()
    // returns an empty optional.
    EXPECT_EQ(codeOf([] { peerRequirementForText("anchor apple"); }), Code::invalidSignature);
}

// ---- instance lock ----

TEST_F(AgentReadinessTest, InstanceLockIsExclusiveAndReusable) {
    const auto folder = Paths::applicationSupport() / "com.pelwarn.Marivolt.Wallpaper";
    // Makes sure the folder is absent at first, so that finding the lock file below shows
    // acquire() created both.
    ASSERT_FALSE(fs::exists(folder));
    auto first = WallpaperInstanceLock::acquire("com.pelwarn.Marivolt.Wallpaper");
    ASSERT_TRUE(first);
    ASSERT_TRUE(fs::is_regular_file(folder / "instance.lock")) << "the folder is made first";
    struct stat info {};
    ASSERT_EQ(::stat((folder / "instance.lock").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: 0600 is read and
    // write for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A lock held elsewhere is an expected outcome and gives null, while real errors throw. The
    // second attempt is refused even though it comes from the same process.
    EXPECT_EQ(WallpaperInstanceLock::acquire("com.pelwarn.Marivolt.Wallpaper"), nullptr) << "held";
    auto renderer = WallpaperInstanceLock::acquire("com.pelwarn.Marivolt.Wallpaper.renderer");
    EXPECT_TRUE(renderer) << "the other mode has its own lock";

    // Destroying the object frees the lock but leaves the file, so the presence of the file says
    // nothing about whether an instance runs.
    first.reset();
    EXPECT_TRUE(fs::exists(folder / "instance.lock")) << "the file stays";
    EXPECT_TRUE(WallpaperInstanceLock::acquire("com.pelwarn.Marivolt.Wallpaper"))
        << "a left file blocks nothing";
}

TEST_F(AgentReadinessTest, InstanceLockHeldUntilTheProcessEnds) {
    auto lock = WallpaperInstanceLock::acquire("held.until.exit");
    ASSERT_TRUE(lock);
    // Ownership leaves the test here, so nothing in it can free the lock again. The identifier is
    // used by no other test in this file, as it stays reserved while the test program runs.
    WallpaperInstanceLock::holdUntilProcessEnds(std::move(lock));
    EXPECT_EQ(WallpaperInstanceLock::acquire("held.until.exit"), nullptr) << "still held";
    WallpaperInstanceLock::holdUntilProcessEnds(nullptr); // nothing to hold: no effect
    EXPECT_EQ(WallpaperInstanceLock::acquire("held.until.exit"), nullptr);
}

TEST_F(AgentReadinessTest, InstanceLockErrors) {
    // The identifier becomes a folder name, so one that would climb out of the support folder is
    // refused with the lock's own error code.
    EXPECT_EQ(codeOf([] { WallpaperInstanceLock::acquire("../escape"); }), Code::instanceLock);
    // A folder where the lock file should be: it cannot be opened for writing.
    fs::create_directories(Paths::applicationSupport() / "blocked" / "instance.lock");
    EXPECT_EQ(codeOf([] { WallpaperInstanceLock::acquire("blocked"); }), Code::instanceLock);
    // A file where the folder should be: the file system's error.
    std::ofstream(Paths::applicationSupport() / "plainfile") << "x";
    EXPECT_THROW(WallpaperInstanceLock::acquire("plainfile"), fs::filesystem_error);
}

// ---- the handshake ----

class AgentHandshakeTest : public AgentReadinessTest {
protected:
    // Bundles whose code is this test executable: the process passes both sides' checks.
    WallpaperAgentIdentity identity(const std::string& helperIdentifier) {
        // Linking "MacOS" to this folder and naming this file as the executable makes the running
        // process count as the code of both bundles.
        auto folder = selfExecutable().parent_path();
        auto name = selfExecutable().filename().string();
        auto app = temp / ("app-" + helperIdentifier) / "Marivolt.app";
        // Making the links twice would throw, so a second call with the same identifier reuses the
        // bundles on disk.
        if (!fs::exists(app)) {
            makeBundle(app, "com.pelwarn.Marivolt", name, folder);
            makeBundle(app / "Contents" / "Resources" / "MarivoltWallpaper.app", helperIdentifier, name,
                       folder);
        }
        // The label is built from the helper identifier, so tests that pass different identifiers
        // listen under different service names.
        return {app, app / "Contents" / "Resources" / "MarivoltWallpaper.app", helperIdentifier,
                WallpaperAgentIdentity::Job::agent};
    }

    // Runs the task to its end by turning the main executor on the calling thread, and returns
    // either its value or the exception it threw, so a test can examine both outcomes in the same
    // way.
    template <class T>
    std::variant<T, std::exception_ptr> await(platform::core::Task<T> task, ManualClock* clock = nullptr) {
        auto handle = platform::core::spawn(MainExecutor::shared(), std::move(task));
        auto done = [&] { return handle.isDone(); };
        if (clock) {
            MainExecutor::shared().runUntil(done, std::chrono::seconds(5));
        } else {
            MainExecutor::shared().runUntil(done, std::chrono::seconds(10));
        }
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(handle.isDone());
        try {
            return handle.result();
        } catch (...) {
            return std::current_exception();
        }
    }

    // Rethrowing is the only portable way to see the type behind an exception_ptr. The pointer
    // must not be null. Any other exception type gives an empty optional, which equals no code, so
    // comparisons with a code fail.
    static std::optional<Code> agentErrorOf(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const WallpaperAgentError& e) {
            return e.code();
        } catch (...) {
            return std::nullopt;
        }
    }
};

TEST_F(AgentHandshakeTest, TheAgentAnswersWithItsProcessIdentifier) {
    auto id = identity("com.test.answer");
    WallpaperAgentListener listener(id);
    listener.listener().resume();
    auto result = await(WallpaperAgentConnection::ready(id));
    ASSERT_TRUE(std::holds_alternative<std::int32_t>(result));
    // Client and agent are the same process here, so the agent's answer must be this process's own
    // identifier.
    EXPECT_EQ(std::get<std::int32_t>(result), ::getpid());
    EXPECT_EQ(listener.listener().refusedCount(), 0u);
}

TEST_F(AgentHandshakeTest, AClientThatIsNotTheApplicationIsRefused) {
    auto id = identity("com.test.refuse");
    // The agent expects another application: this process's executable is not its code.
    auto other = makeBundle(temp / "Other.app", "com.pelwarn.Marivolt", "Marivolt");
    // Only the expected application differs; the label stays the same. The client therefore does
    // reach this listener, and it is the listener's check that turns it away.
    auto agentSide = id;
    agentSide.appURL = other;
    WallpaperAgentListener listener(agentSide);
    listener.listener().resume();
    auto result = await(WallpaperAgentConnection::ready(id));
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
    EXPECT_EQ(agentErrorOf(std::get<std::exception_ptr>(result)), Code::unavailable);
    // The client learns only that the agent is unavailable; this count shows that the listener was
    // the side that refused.
    EXPECT_EQ(listener.listener().refusedCount(), 1u);
}

TEST_F(AgentHandshakeTest, AnAgentThatIsNotTheBundlesCodeIsNotAsked) {
    auto id = identity("com.test.impostor");
    // The application checks the agent against an agent bundle whose code is another file.
    auto client = id;
    // The identifier matches but the code folder is a different one, so a matching name alone must
    // not be enough. The label is unchanged, so the client still finds the listener.
    client.helperURL = makeBundle(temp / "Impostor.app", "com.test.impostor", "MarivoltWallpaper");
    WallpaperAgentListener listener(id);
    listener.listener().resume();
    auto result = await(WallpaperAgentConnection::ready(client));
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
    EXPECT_EQ(agentErrorOf(std::get<std::exception_ptr>(result)), Code::unavailable);
}

TEST_F(AgentHandshakeTest, NoServiceAndNoRequirement) {
    auto id = identity("com.test.absent");
    auto result = await(WallpaperAgentConnection::ready(id));
    EXPECT_EQ(agentErrorOf(std::get<std::exception_ptr>(result)), Code::unavailable) << "nobody listens";

    auto broken = id;
    broken.helperURL = temp / "Missing.app";
    result = await(WallpaperAgentConnection::ready(broken));
    // Nobody listens in this case either, yet the error is about the signature: a helper without a
    // requirement is reported as such and not as an absent service.
    EXPECT_EQ(agentErrorOf(std::get<std::exception_ptr>(result)), Code::invalidSignature);
}

// An agent that takes the call and never answers: the call ends after 15 seconds of the clock,
// and an answer after that changes nothing.
TEST_F(AgentHandshakeTest, ASilentAgentTimesOutAndALateAnswerIsIgnored) {
    auto id = identity("com.test.silent");
    std::mutex mutex;
    // Keeps the reply objects so that one can still be sent after the call has timed out. The
    // mutex covers this vector, which the message handler fills and the test body reads.
    std::vector<platform::ipc::Reply> held;
    std::atomic<int> requests{0};
    platform::ipc::Listener listener(id.label(), platform::ipc::ServiceScope::user);
    listener.setConnectionHandler([&](const std::shared_ptr<platform::ipc::Connection>& connection) {
        connection->setMessageHandler([&](platform::ipc::Message, std::optional<platform::ipc::Reply> reply) {
            std::lock_guard lock(mutex);
            held.push_back(std::move(*reply));
            // Counted after the reply is stored, so once the test sees 1 there is a first element
            // in the vector.
            ++requests;
        });
        connection->resume();
        return true;
    });
    listener.resume();

    // Time on this clock moves only through advance(), so the 15 second limit is tested without
    // waiting for it.
    ManualClock clock;
    // The test makes the connection object itself, and keeps it, to examine its state during the
    // call and to call finish() on it afterwards.
    auto connection = std::make_shared<WallpaperAgentConnection>(clock);
    auto handle = platform::core::spawn(MainExecutor::shared(), connection->send(id));
    ASSERT_TRUE(
        MainExecutor::shared().runUntil([&] { return requests.load() == 1; }, std::chrono::seconds(10)));
    // Lets work already queued on the main executor finish before the clock moves.
    MainExecutor::shared().runUntilIdle();
    clock.advance(std::chrono::seconds(14));
    EXPECT_FALSE(handle.isDone());
    EXPECT_TRUE(connection->isConnecting());
    // 14 + 1 = 15 seconds, exactly the limit. The executor is not turned between this step and the
    // next check, so the call has to end within advance() itself.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(agentErrorOf([&] {
                  try {
                      handle.result();
                  } catch (...) {
                      return std::current_exception();
                  }
                  return std::exception_ptr();
              }()),
              Code::timeout);
    EXPECT_FALSE(connection->connection()) << "the connection is gone";

    platform::ipc::Message late;
    late.body["result"] = 42;
    {
        std::lock_guard lock(mutex);
        held.front().send(std::move(late));
    }
    // Also hands a late result straight to the connection object, so the case is covered even
    // though the connection underneath has already gone.
    connection->finish(std::int32_t(42));
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(connection->isConnecting());
}

TEST_F(AgentHandshakeTest, CancellingTheCallerEndsTheCall) {
    auto id = identity("com.test.cancel");
    std::atomic<int> requests{0};
    std::vector<platform::ipc::Reply> held;
    platform::ipc::Listener listener(id.label(), platform::ipc::ServiceScope::user);
    listener.setConnectionHandler([&](const std::shared_ptr<platform::ipc::Connection>& connection) {
        connection->setMessageHandler([&](platform::ipc::Message, std::optional<platform::ipc::Reply> reply) {
            held.push_back(std::move(*reply));
            ++requests;
        });
        connection->resume();
        return true;
    });
    listener.resume();

    ManualClock clock;
    auto handle = platform::core::spawn(MainExecutor::shared(), WallpaperAgentConnection::ready(id, clock));
    // Waits until the request has arrived, so that the cancellation meets a call that is waiting
    // for its answer and not one that has yet to start.
    ASSERT_TRUE(
        MainExecutor::shared().runUntil([&] { return requests.load() == 1; }, std::chrono::seconds(10)));
    handle.cancel();
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(5)));
    EXPECT_THROW(handle.result(), platform::core::CancellationError);
    // A timer left behind would keep counting for a call that no longer exists.
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "the time-out went with the call";
}

// An agent that is not running yet is launched on demand by the first send, which then waits for
// its socket: seconds on a loaded machine. The main executor keeps running meanwhile (it must
// paint the window), the answer arrives once the agent listens, and a call cancelled while the
// agent still starts ends at once.
TEST_F(AgentHandshakeTest, AnAgentLaunchedOnDemandIsWaitedForOffTheMainThread) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    auto id = identity("com.test.ondemand");
    // The launcher is a setting of the whole process, so the current one is kept and put back at
    // the end.
    const auto previousLauncher = platform::ipc::serviceLauncher();
    std::mutex mutex;
    std::unique_ptr<WallpaperAgentListener> listener;
    std::vector<std::thread> starters;
    std::atomic<int> launches{0};
    // The stand-in for the job's launch: the agent listens 400 ms after it was asked to start.
    platform::ipc::setServiceLauncher([&](const std::string& name, platform::ipc::ServiceScope) {
        if (name != id.label())
            return false;
        std::lock_guard lock(mutex);
        // Only the first request starts an agent. Later ones are counted and report success,
        // because the same agent is already on its way and one label needs just one listener.
        if (launches++ == 0)
            starters.emplace_back([&] {
                std::this_thread::sleep_for(400ms);
                auto made = std::make_unique<WallpaperAgentListener>(id);
                made->listener().resume();
                // Taken only after the sleep and the start, so a launcher call made meanwhile is
                // not held up for 400 ms.
                std::lock_guard inner(mutex);
                listener = std::move(made);
            });
        return true;
    });

    // The main executor's longest gap between two turns of a 5 ms tick while `task` runs.
    auto longestGap = [](platform::core::TaskHandle<std::int32_t>& handle, bool cancelEarly) {
        auto last = Clock::now();
        Clock::duration longest{};
        std::function<void()> tick;
        bool ticking = true;
        // Each turn measures the time since the previous one and posts the next. If something
        // blocked the main thread for the agent's 400 ms, the gap would grow from about 5 ms to
        // nearly 400 and break the 200 ms limit checked below.
        tick = [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            if (ticking)
                platform::core::postAfter(MainExecutor::shared(), 5ms, tick);
        };
        platform::core::postAfter(MainExecutor::shared(), 5ms, tick);
        if (cancelEarly) {
            // The condition is never true, so this just turns the executor for 100 ms: long enough
            // for the launch to begin, well before the agent listens.
            MainExecutor::shared().runUntil([] { return false; }, 100ms);
            handle.cancel();
        }
        MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
        ticking = false;
        // One more tick may still be queued, and it refers to the locals of this lambda. Turning
        // the executor for 20 ms lets it run while they exist; with ticking false it posts no
        // successor.
        MainExecutor::shared().runUntil([] { return false; }, 20ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    };

    // Cancelled while the agent starts: the call ends at once, and no time-out is left behind.
    {
        ManualClock clock;
        auto handle = platform::core::spawn(MainExecutor::shared(), WallpaperAgentConnection::ready(id, clock));
        const auto began = Clock::now();
        const auto gap = longestGap(handle, true);
        ASSERT_TRUE(handle.isDone());
        EXPECT_THROW(handle.result(), platform::core::CancellationError);
        // Cancelling at 100 ms plus the 20 ms of draining gives about 120 ms, while waiting for
        // the agent would take at least 400.
        EXPECT_LT(Clock::now() - began, 350ms) << "the cancellation waited for the agent";
        EXPECT_LT(gap.count(), 200) << "the main thread waited for the agent's socket";
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
    }
    // Answered once the agent listens.
    {
        auto handle = platform::core::spawn(MainExecutor::shared(), WallpaperAgentConnection::ready(id));
        const auto began = Clock::now();
        const auto gap = longestGap(handle, false);
        ASSERT_TRUE(handle.isDone());
        EXPECT_EQ(handle.result(), ::getpid());
        // The agent was asked to start during the first block, which took about 120 ms, so some
        // 280 of its 400 ms remain. An answer in under 100 ms would mean that this call never had
        // to wait.
        EXPECT_GE(Clock::now() - began, 100ms) << "the agent was already listening";
        EXPECT_LT(gap.count(), 200) << "the main thread waited for the agent's socket";
    }
    platform::ipc::setServiceLauncher(previousLauncher);
    // Destroying a thread that is still joinable ends the program, and the starter writes to
    // locals of this test, so it has to finish before they go.
    for (auto& starter : starters)
        starter.join();
    // A lower bound, since each call may ask the launcher again while the agent is not yet
    // listening.
    EXPECT_GE(launches.load(), 1);
}

} // namespace
} // namespace marivolt::testing
