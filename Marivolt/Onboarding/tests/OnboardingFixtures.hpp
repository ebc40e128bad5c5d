/*
 * Each test gets a recording client behind the static analytics facade and a defaults suite whose
 * plist lies in a temporary folder. Managers built by make() write through that suite, while the
 * stored helpers read the same file from a separate Python process, so assertions check what
 * reached the disk, not what the suite holds in memory. TearDown undoes what the folder cannot
 * contain: the facade, the analytics switch and two keys of the standard defaults.
 */
#pragma once

// What the onboarding tests share: a defaults file of the test's own (a fresh one on request),
// read back by Python's plistlib; a recording analytics client behind the facade; interests by
// count.

#include "Marivolt/Shell/OnboardingManager.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace marivolt::test {

class RecordingAnalyticsClient final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }

    std::vector<platform::analytics::TrackedEvent> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<platform::analytics::TrackedEvent> found;
        for (const auto& event : events)
            if (event.eventType == name)
                found.push_back(event);
        return found;
    }

    // Not recursive: named() takes it itself, so it must not be called with this held, as
    // clientNames() holds it while walking the events.
    std::mutex mutex;
    std::vector<platform::analytics::TrackedEvent> events;
};

// The first `count` interests in declaration order.
inline OnboardingManager::Interests firstInterests(std::size_t count) {
    // count must not exceed the number of cases, or the end iterator runs past the list; 0 gives
    // an empty set.
    const auto& all = MarivoltInterest::allCases();
    return OnboardingManager::Interests(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
}

inline bool havePython() {
    return ::access("/usr/bin/python3", X_OK) == 0;
}

class OnboardingDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory captures the fixture, so it is usable only while this test object lives. It
        // ignores the configuration and hands out the one client the test inspects.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return client; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MarivoltAnalyticsSetup::setIsEnabled(true);
        client->events.clear();
        freshFile();
    }
    void TearDown() override {
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
        // The standard defaults are shared by the whole process, so a level left here would decide
        // the flow of a later test.
        standardCompletion().reset();
        PreferenceKey<bool>("iPhoneInterestShownRecorded", false,
                            platform::foundation::UserDefaults::standard())
            .reset();
    }

    // A new, empty defaults file for what follows.
    void freshFile() {
        // The counter rises before use: SetUp makes onboarding-1 and a test's first own call
        // onboarding-2.
        const std::string name = "onboarding-" + std::to_string(++files_);
        file_ = folder_.path() / (name + ".plist");
        // Assigning destroys the previous suite, so keys and managers wanted after this call are
        // made anew.
        suite_ = std::make_unique<platform::foundation::UserDefaults>(name, file_);
    }
    OnboardingManager::CompletionKey completion() const { return {"onboardingCompleted", 0, *suite_}; }
    static OnboardingManager::CompletionKey standardCompletion() {
        return {"onboardingCompleted", 0, platform::foundation::UserDefaults::standard()};
    }
    static std::filesystem::path standardFile() {
        return platform::foundation::UserDefaults::standard().file();
    }

    // A second call without freshFile() in between builds a new manager over the same stored
    // values, which is how the tests play the next launch.
    std::shared_ptr<OnboardingManager> make(std::optional<OnboardingManager::Interests> interests,
                                            bool effects = true,
                                            OnboardingManager::AnalyticsRecorder recorder = {}) {
        return std::make_shared<OnboardingManager>(completion(), std::move(interests), effects,
                                                   std::move(recorder));
    }

    // The file's value under `key` as plistlib reads it: none when absent.
    std::optional<platform::foundation::Json> stored(const std::string& key) const {
        // Without the failure a missing interpreter would look like an absent key, and tests
        // expecting none would pass.
        if (!havePython()) {
            ADD_FAILURE() << "needs /usr/bin/python3 (scripts/setup installs it)";
            return std::nullopt;
        }
        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/python3";
        // The wrapper object tells an absent key from a stored value: 5 prints as {"value": 5}, no
        // key as {}. Path and key travel as arguments, so they need no quoting inside the script.
        run.arguments = {"-c", R"(
import json, os, plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb")) if os.path.exists(sys.argv[1]) else {}
print(json.dumps({"value": d[sys.argv[2]]} if sys.argv[2] in d else {}))
)",
                         file_.string(), key};
        const auto result = platform::foundation::Process::run(run);
        EXPECT_EQ(result.termination.status, 0) << result.error;
        const auto json = platform::foundation::parseJson(result.output);
        if (!json.contains("value"))
            return std::nullopt;
        return json["value"];
    }
    std::optional<std::int64_t> storedInteger(const std::string& key) const {
        auto value = stored(key);
        if (!value)
            return std::nullopt;
        // A stored true arrives as a JSON boolean and fails here instead of passing for 1.
        EXPECT_TRUE(value->is_number_integer()) << key;
        return value->get<std::int64_t>();
    }
    std::optional<bool> storedBoolean(const std::string& key) const {
        auto value = stored(key);
        if (!value)
            return std::nullopt;
        EXPECT_TRUE(value->is_boolean()) << key;
        return value->get<bool>();
    }
    std::vector<std::string> clientNames() {
        std::lock_guard lock(client->mutex);
        std::vector<std::string> names;
        for (const auto& event : client->events)
            names.push_back(event.eventType);
        return names;
    }

    std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
    // Declared before suite_, so the suite is destroyed first and the folder it writes into goes
    // afterwards.
    platform::foundation::TemporaryDirectory folder_;
    std::filesystem::path file_;
    std::unique_ptr<platform::foundation::UserDefaults> suite_;
    int files_ = 0;
};

} // namespace marivolt::test
