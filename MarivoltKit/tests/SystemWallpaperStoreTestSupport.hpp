/*
 * Gives the wallpaper store tests a fixture, StoreTest, that points the system home at a temporary
 * folder and runs a manager against the store inside it. Test values come in two families: helpers
 * ending in D build property list dictionaries to put on disk, and helpers ending in J build the
 * JSON that readWithPlistlib should return for a written store. A usual test seeds the store,
 * passes a manager task to run(), then compares the file, the snapshot or the captured log lines.
 * The path and version overrides and the log sink are shared by the process, so their objects must
 * end in the reverse order of their creation.
 */
#pragma once
// Shared pieces of the wallpaper store manager tests: a store in a temporary folder, a clock whose
// wall time moves on every reading (so a writer that takes more than one date shows it), captured
// log lines, tasks run to completion, and a store read back by Python's plistlib with its nested
// binary property lists decoded too.

#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace store_support {

using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;
using nlohmann::json;
namespace fs = std::filesystem;

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kAerials = "com.apple.wallpaper.choice.aerials";
// 2026-01-01 00:00:00 UTC in seconds since 2001-01-01.
inline constexpr double kStart = 788918400.0;

// Wall time kStart + n seconds on the n-th reading; timers go to a manual clock.
class TickingClock final : public platform::core::Clock {
public:
    // Not counted as a reading, so code that asks for monotonic time doesn't shift the dates it
    // writes.
    TimePoint now() const override { return timers_.now(); }
    WallTime wallNow() const override {
        // 1767225600 is kStart on the Unix scale: 788918400 plus the 978307200 seconds from 1970
        // to 2001. fetch_add returns the old count, so the first reading is exactly kStart and the
        // second is one second later.
        return WallTime(std::chrono::seconds(1767225600 + readings_.fetch_add(1)));
    }
    // Nothing in this class advances timers_, so a deadline in the future isn't reached just
    // because a test takes long.
    platform::core::WorkHandle callAt(TimePoint deadline, platform::core::Work fire) override {
        return timers_.callAt(deadline, std::move(fire));
    }
    int readings() const { return readings_.load(); }

private:
    platform::core::ManualClock timers_;
    // Mutable because wallNow() is const, and atomic because tasks read the clock on pool threads
    // while the test thread asks for the count.
    mutable std::atomic<int> readings_{0};
};

// Blocks the test thread until the task ends on the shared pool. result() rethrows what the task
// threw, which is what lets EXPECT_THROW wrap a call to run().
inline void run(platform::core::Task<void> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    // A timeout records a fatal failure but returns from run() alone: the calling test goes on,
    // and result() isn't reached.
    ASSERT_TRUE(handle.wait(std::chrono::seconds(20)));
    handle.result();
}

// Log lines at info and above while it lives.
class LogCapture {
public:
    // The old threshold is read in the initializer list, before the body replaces it, and setSink
    // hands back the old sink. Both are kept for the destructor.
    LogCapture()
        : sink_(std::make_shared<platform::foundation::MemoryLogSink>()),
          threshold_(platform::foundation::SystemLog::threshold()) {
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::info);
        previous_ = platform::foundation::SystemLog::setSink(sink_);
    }
    // Puts back the sink before the threshold. Captures that overlap must end innermost first, or
    // an older one's sink would be left installed.
    ~LogCapture() {
        platform::foundation::SystemLog::setSink(previous_);
        platform::foundation::SystemLog::setThreshold(threshold_);
    }
    std::vector<platform::foundation::LogEntry> entries() const { return sink_->entries(); }
    // The lines whose message ends with `text` (the logger puts its tags before the message).
    std::vector<platform::foundation::LogEntry> ending(const std::string& text) const {
        std::vector<platform::foundation::LogEntry> found;
        for (auto& entry : entries()) {
            if (entry.message.ends_with(text)) {
                found.push_back(entry);
            }
        }
        return found;
    }
    bool has(const std::string& text) const {
        // One copy is taken first, because begin() and end() from two calls to entries() would
        // belong to different vectors.
        auto all = entries();
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& entry) { return entry.message.find(text) != std::string::npos; });
    }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_;
    std::shared_ptr<platform::foundation::LogSink> previous_;
    platform::foundation::LogType threshold_;
};

// A temporary system root with the store folder (in its simulated home) in place, a manager on it, and a
// chosen OS version.
class StoreTest : public ::testing::Test {
protected:
    // The default of 27 selects the current store layout, and tests pass 26 to setVersion for the
    // earlier one. The path override is already in force when store_ asks for systemHome().
    explicit StoreTest(std::int64_t major = 27)
        : paths_(temporary_.path()),
          version_(std::in_place, platform::system::OperatingSystemVersion{major, 0, 0}),
          store_(platform::foundation::Paths::systemHome() /
                 "Library/Application Support/com.apple.wallpaper/Store" / "Index.plist") {
        // The folder has to be made here, since the manager's writers fail on a missing one
        // instead of creating it.
        fs::create_directories(store_.parent_path());
        marivolt::WallpaperManager::Environment environment;
        environment.clock = &clock_;
        // With std::nullopt the manager gets no store path and has to find the store through the
        // overridden home. Tests that read store_ after using manager_ depend on both being the
        // same file.
        manager_ = std::make_unique<marivolt::WallpaperManager>(std::nullopt, environment);
    }

    void setVersion(std::int64_t major) {
        // Ends the current override before the next one is made, so two are not alive at once.
        version_.reset();
        version_.emplace(platform::system::OperatingSystemVersion{major, 0, 0});
    }

    // Seeds the store without going through the manager, so a fault in its writers can't hide in
    // the input.
    void writeStore(const Dictionary& root) const {
        writeData(platform::foundation::writePropertyList(PropertyList(root),
                                                          platform::foundation::PropertyListFormat::Binary));
    }
    void writeData(const platform::foundation::Data& bytes) const {
        writeRaw(std::string(bytes.bytes().begin(), bytes.bytes().end()));
    }
    // Takes any bytes, including ones that are no property list. The size is passed explicitly, so
    // zero bytes inside a binary list don't cut it short, and "wb" drops the previous contents.
    void writeRaw(const std::string& text) const {
        std::FILE* file = std::fopen(store_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // Reads with the library's own index, unlike readWithPlistlib, so it needs no Python and also
    // takes a store in XML form.
    Dictionary readStore() const { return marivolt::WallpaperStoreIndex::read(store_).rootDictionary(); }

    // Declaration order matters from here down: the folder must exist before paths_ points at it,
    // and paths_ must be active before store_ is computed. manager_ comes last, so it is destroyed
    // before the clock it holds a plain pointer to.
    platform::foundation::TemporaryDirectory temporary_;
    platform::foundation::Paths::ScopedOverride paths_;
    std::optional<platform::system::OperatingSystemVersion::ScopedOverride> version_;
    fs::path store_;
    TickingClock clock_;
    std::unique_ptr<marivolt::WallpaperManager> manager_;
};

// Checks the very path that readWithPlistlib runs, so a Python found elsewhere on PATH doesn't
// count.
inline bool havePython() {
    return ::access(kPython, X_OK) == 0;
}

// The store as Python's plistlib reads it, as JSON: data is {"data": base64}, data holding a binary
// property list is {"bplist": its contents}, dates are {"date": seconds since 2001}.
inline json readWithPlistlib(const fs::path& file) {
    // convert() calls itself on decoded data, so a list nested in "Configuration" is opened to any
    // depth. A store that isn't binary ends in sys.exit with a message, which Python prints to
    // stderr with nothing on stdout.
    static const char* script = R"(
import base64, datetime, json, plistlib, sys
EPOCH = datetime.datetime(2001, 1, 1)
def convert(v):
    if isinstance(v, dict): return {k: convert(x) for k, x in v.items()}
    if isinstance(v, list): return [convert(x) for x in v]
    if isinstance(v, bytes):
        if v.startswith(b'bplist00'):
            return {'bplist': convert(plistlib.loads(v, fmt=plistlib.FMT_BINARY))}
        return {'data': base64.b64encode(v).decode()}
    if isinstance(v, datetime.datetime): return {'date': (v - EPOCH).total_seconds()}
    return v
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
if not raw.startswith(b'bplist00'):
    sys.exit('not a binary property list')
print(json.dumps(convert(plistlib.loads(raw, fmt=plistlib.FMT_BINARY))))
)";
    platform::foundation::Process::Configuration run;
    run.executable = kPython;
    run.arguments = {"-c", script, file.string()};
    auto result = platform::foundation::Process::run(run);
    // A non-fatal check, because gtest's fatal ones need a function returning void. After a script
    // failure the output is empty, so json::parse throws and the test still stops.
    EXPECT_EQ(result.error, "");
    return json::parse(result.output);
}

// ---- the documented shapes, as plistlib shows them ----

inline json dateJ(double seconds) {
    return {{"date", seconds}};
}
// Written out by hand rather than taken from WallpaperManager::aerialChoice, so a wrong key there
// shows up as a difference. json::array() is needed because bare braces would give null.
inline json aerialChoiceJ(const std::string& id) {
    return {
        {"Provider", kAerials}, {"Files", json::array()}, {"Configuration", {{"bplist", {{"assetID", id}}}}}};
}
// Both dates take the same value, so a writer that reads the clock once for each would not match.
inline json configurationJ(json content, double date) {
    return {{"Content", std::move(content)}, {"LastSet", dateJ(date)}, {"LastUse", dateJ(date)}};
}
inline json individualJ(const std::string& id, double date) {
    // The individual form has "EncodedOptionValues" next to "Shuffle", while the linked form below
    // has no such key. The same content serves for "Desktop" and "Idle".
    json content = {{"Choices", {aerialChoiceJ(id)}}, {"EncodedOptionValues", "$null"}, {"Shuffle", "$null"}};
    return {{"Type", "individual"},
            {"Desktop", configurationJ(content, date)},
            {"Idle", configurationJ(content, date)}};
}
inline json linkedJ(const std::string& id, double date) {
    json content = {{"Choices", {aerialChoiceJ(id)}}, {"Shuffle", "$null"}};
    return {{"Type", "linked"}, {"Linked", configurationJ(content, date)}};
}
// What "AllSpacesAndDisplays" becomes on the current layout when the displays get different
// aerials and the old value can't be kept.
inline json defaultDesktopJ(double date) {
    json choice = {{"Provider", "default"}, {"Files", json::array()}, {"Configuration", {{"data", ""}}}};
    json content = {{"Choices", {choice}},
                    {"EncodedOptionValues", {{"bplist", {{"values", json::object()}}}}},
                    {"Shuffle", "$null"}};
    return {{"Type", "desktop"}, {"Desktop", configurationJ(content, date)}};
}

// ---- store values built in tests ----

inline PropertyList data(const std::string& text) {
    // Bytes that don't start with bplist00 come back from plistlib as base64, so data("x") is seen
    // as "eA==".
    return PropertyList(platform::foundation::Data::fromString(text));
}
inline Dictionary choiceD(const std::string& provider, PropertyList configuration) {
    return {{"Provider", provider},
            {"Files", PropertyList::Array{}},
            {"Configuration", std::move(configuration)}};
}
inline Dictionary aerialChoiceD(const std::string& id) {
    return marivolt::WallpaperManager::aerialChoice(id);
}
// Leaves out "LastSet" and "LastUse", so a seeded entry can be told from one the manager wrote
// with dates.
inline Dictionary configurationD(PropertyList::Array choices) {
    return {{"Content", Dictionary{{"Choices", std::move(choices)}}}};
}
// An "individual" entry; an empty list leaves that configuration out.
inline Dictionary individualD(PropertyList::Array desktop, PropertyList::Array idle) {
    Dictionary entry{{"Type", "individual"}};
    if (!desktop.empty()) {
        entry["Desktop"] = configurationD(std::move(desktop));
    }
    if (!idle.empty()) {
        entry["Idle"] = configurationD(std::move(idle));
    }
    return entry;
}
inline Dictionary individualD(const std::string& id) {
    return individualD({aerialChoiceD(id)}, {aerialChoiceD(id)});
}
inline Dictionary linkedD(const std::string& id) {
    return {{"Type", "linked"}, {"Linked", configurationD({aerialChoiceD(id)})}};
}
// Stands for a wallpaper that isn't an aerial, which per-display writes should leave as it is.
inline Dictionary foreignD(const std::string& provider) {
    return {{"Type", "desktop"}, {"Desktop", configurationD({choiceD(provider, data("x"))})}};
}

} // namespace store_support
