#pragma once

// The simulated system around the controller's store operations: the host's tools and stand-in
// wallpaper agent installed under the system root and run by a WallpaperAgentHost (its restarts
// are new processes), the real restart of the agent, store files written by the test (XML and
// binary property lists, or by Python's plistlib) and everything written read back by plistlib.

#include "ControllerFixtures.hpp"

#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace marivolt::testing {

using Store = PropertyList::Dictionary;
inline constexpr const char* extensionProvider = "com.pelwarn.Marivolt.WallpaperExtension";

// A desktop choice of a provider.
inline PropertyList choice(const std::string& provider, const std::string& file = "") {
    PropertyList::Dictionary item{{"Provider", provider},
                                  {"Configuration", platform::foundation::Data::fromString("cfg")},
                                  {"Files", PropertyList::Array{}}};
    if (!file.empty())
        item["Files"] = PropertyList::Array{PropertyList::Dictionary{{"relative", file}}};
    return PropertyList::Dictionary{
        {"Content", PropertyList::Dictionary{{"Choices", PropertyList::Array{item}}}},
        {"LastSet", platform::foundation::Date(800000000)}};
}

inline PropertyList entry(const std::string& provider, const std::string& file = "") {
    return PropertyList::Dictionary{
        {"Type", "individual"}, {"Desktop", choice(provider, file)}, {"Idle", choice(provider, file)}};
}

// The real clock run five times faster, for the restart of the stand-in agent: its polls and its
// settling time pass sooner, while the agent comes back in real time.
class FastClock final : public platform::core::Clock {
public:
    static FastClock& shared() {
        static FastClock clock;
        return clock;
    }
    TimePoint now() const override { return start_ + (std::chrono::steady_clock::now() - start_) * factor; }
    WallTime wallNow() const override {
        return wallStart_ + std::chrono::duration_cast<WallTime::duration>(
                                (std::chrono::steady_clock::now() - start_) * factor);
    }
    platform::core::WorkHandle callAt(TimePoint deadline, platform::core::Work fire) override {
        return platform::core::RealClock::shared().callAt(start_ + (deadline - start_) / factor,
                                                          std::move(fire));
    }

private:
    static constexpr int factor = 5;
    FastClock() = default;
    TimePoint start_ = std::chrono::steady_clock::now();
    WallTime wallStart_ = std::chrono::system_clock::now();
};

class SystemStoreTest : public ControllerTest {
protected:
    SystemStoreTest() {
        storeURL = ExtensionWallpaperSelection::defaultIndexPath();
        previousRoot = std::getenv("MARIVOLT_SYSTEM_ROOT")
                           ? std::optional<std::string>(std::getenv("MARIVOLT_SYSTEM_ROOT"))
                           : std::nullopt;
        // The host's tools and agent are other processes: they find the system root in the
        // environment.
        ::setenv("MARIVOLT_SYSTEM_ROOT", platform::foundation::Paths::systemRoot().c_str(), 1);
        platform::host::HostInstallation::install(MARIVOLT_BINARY_DIR "/host-tools");
        std::filesystem::create_directories(storeURL.parent_path());
        addExtension();
    }
    ~SystemStoreTest() override {
        host.stop();
        if (previousRoot)
            ::setenv("MARIVOLT_SYSTEM_ROOT", previousRoot->c_str(), 1);
        else
            ::unsetenv("MARIVOLT_SYSTEM_ROOT");
    }

    // The controller over the simulated system: the real restart, on a clock that runs in real
    // time (the stand-in agent comes back in real time), five times faster.
    void makeSystemController() {
        host.start();
        // The agent creates a missing store index and applies its store rewrite as it starts:
        // let that be done before the test writes a store of its own.
        waitForAgentStarted(std::nullopt);
        auto env = environment();
        env.restartWallpaperAgent =
            [this](std::optional<std::string> executable) -> platform::core::Task<void> {
            const auto before = host.currentPid();
            auto system = WallpaperAgentProcess::Environment::system();
            system.clock = &FastClock::shared();
            co_await WallpaperAgentProcess::restart(std::move(executable), system);
            // The restart's settling time runs five times faster here, while the agent starts in
            // real time: wait for the new agent to have started its service, which it does right
            // after its store rewrite, so that the controller reads the store as it left it.
            if (!before)
                co_return;
            co_await platform::core::runOn(platform::core::ThreadPool::shared(),
                                           [this, before] { waitForAgentStarted(before); });
        };
        controller = Controller::make(env);
        drain();
        passes.clear();
    }
    // Waits (20 s at most) for an agent other than `previous` to have started its service, which
    // it does once its start-up writes to the store are done.
    void waitForAgentStarted(std::optional<pid_t> previous) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto agent = host.currentPid();
            if (agent && agent != previous && hasChild(*agent))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Whether a process has a child, from the parent fields of /proc.
    static bool hasChild(pid_t parent) {
        std::error_code error;
        for (const auto& process : fs::directory_iterator("/proc", error)) {
            std::ifstream stat(process.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // "pid (command) state ppid ...": the command may hold spaces and parentheses.
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string state;
            pid_t ppid = 0;
            if (fields >> state >> ppid && ppid == parent)
                return true;
        }
        return false;
    }
    // Restarts made so far (the host's launches after its first).
    int restartsSoFar() const { return host.launchCount() - 1; }

    // Runs a task to its end in real time; with a step, the manual clock moves on by it whenever
    // a timer is due within 3 s (the task's own short sleeps).
    template <class T> T finish(platform::core::Task<T> task, double step = 0) {
        auto handle = platform::core::spawnOnMain(std::move(task));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!handle.isDone() && std::chrono::steady_clock::now() < deadline) {
            platform::core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 20ms);
            if (!handle.isDone() && step > 0 &&
                clock.nextDeadline() - clock.now() <= std::chrono::seconds(3) &&
                clock.pendingTimerCount() > 0)
                advance(step);
        }
        EXPECT_TRUE(handle.isDone());
        if constexpr (std::is_void_v<T>)
            handle.result();
        else
            return handle.result();
    }

    void writeStore(const Store& store, platform::foundation::PropertyListFormat format =
                                            platform::foundation::PropertyListFormat::Binary) {
        platform::foundation::writeFileAtomically(storeURL,
                                                  platform::foundation::writePropertyList(store, format));
    }
    Store readStore() const { return ExtensionWallpaperSelection::readIndex(storeURL); }

    // What plistlib makes of a written file: per entry ("AllSpacesAndDisplays", "SystemDefault",
    // "Displays/<id>"), the providers of its desktop choice.
    nlohmann::json summary(const fs::path& file) const {
        const std::string script = R"(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    store = plistlib.load(f)
def providers(entry):
    if not isinstance(entry, dict):
        return None
    desktop = entry.get("Linked") if entry.get("Type") == "linked" else entry.get("Desktop")
    if not isinstance(desktop, dict):
        return []
    return sorted(c.get("Provider") for c in desktop.get("Content", {}).get("Choices", []))
out = {}
for key in ("AllSpacesAndDisplays", "SystemDefault"):
    if key in store:
        out[key] = providers(store[key])
for key, value in store.get("Displays", {}).items():
    out["Displays/" + key] = providers(value)
print(json.dumps(out, sort_keys=True))
)";
        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/env";
        run.arguments = {"python3", "-c", script, file.string()};
        auto result = platform::foundation::Process::run(run);
        EXPECT_EQ(result.termination.status, 0) << result.error;
        return nlohmann::json::parse(result.output.empty() ? "null" : result.output);
    }

    // Writes a store with plistlib (XML), from a JSON description of entries: {"Displays/<id>":
    // provider, "AllSpacesAndDisplays": provider}.
    void writeStoreWithPlistlib(const nlohmann::json& providers) const {
        const std::string script = R"(
import json, plistlib, sys, datetime
spec = json.loads(sys.argv[2])
def choice(p):
    return {"Content": {"Choices": [{"Provider": p, "Configuration": b"cfg", "Files": []}]},
            "LastSet": datetime.datetime(2026, 1, 1)}
def entry(p):
    return {"Type": "individual", "Desktop": choice(p), "Idle": choice(p)}
store = {}
for key, p in spec.items():
    if key.startswith("Displays/"):
        store.setdefault("Displays", {})[key[len("Displays/"):]] = entry(p)
    else:
        store[key] = entry(p)
with open(sys.argv[1], "wb") as f:
    plistlib.dump(store, f, fmt=plistlib.FMT_XML)
)";
        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/env";
        run.arguments = {"python3", "-c", script, storeURL.string(), providers.dump()};
        auto result = platform::foundation::Process::run(run);
        EXPECT_EQ(result.termination.status, 0) << result.error;
    }

    // Whether a health check evaluates exactly `seconds` from now (and not before); -1: none
    // within a minute. The store checks that the store's changes arm meanwhile are the
    // fixture's recorder, not evaluations.
    double healthCheckSeconds() {
        passes.clear();
        for (int tenth = 1; tenth <= 600; ++tenth) {
            advance(0.1);
            if (!passes.empty())
                return tenth / 10.0;
        }
        return -1;
    }

    platform::host::WallpaperAgentHost host{std::chrono::milliseconds(50)};
    std::optional<std::string> previousRoot;
};

} // namespace marivolt::testing
