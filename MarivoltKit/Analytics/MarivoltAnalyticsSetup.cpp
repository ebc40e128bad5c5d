/*
 * Holds one process-wide state of two flags and the client configuration. configure sets the flags
 * first, because the configuration's opt-out is derived from them, then stores the configuration,
 * hands it to the facade and adds the global event properties. setShareUsageData later changes
 * that same configuration object, and before configure has run it finds none and the environment
 * flag still refuses. The flags are atomics, while the configuration pointer is reached only under
 * the mutex.
 */
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

extern char** environ;

namespace marivolt {

using platform::analytics::AnalyticsConfiguration;

namespace {

// The build's analytics key. None is built in: deployments set MARIVOLT_ANALYTICS_API_KEY (or the
// defaults key); without one the client queues locally under an empty key.
constexpr std::string_view kDefaultAPIKey = "";

struct State {
    std::mutex mutex; // guards configuration
    std::atomic<bool> environmentAllows{false};
    std::atomic<bool> enabled{false};
    std::shared_ptr<AnalyticsConfiguration> configuration;
};
// Created on first use and never deleted, so code that runs during static destruction at exit can
// still reach it.
State& state() {
    static auto* s = new State;
    return *s;
}

// Upper-case digits are refused, and so is an empty text, by its length.
bool isAnalyticsKey(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::string_view toString(MarivoltAnalyticsSetup::Process process) {
    switch (process) {
    case MarivoltAnalyticsSetup::Process::app:
        return "app";
    case MarivoltAnalyticsSetup::Process::helper:
        return "helper";
    case MarivoltAnalyticsSetup::Process::renderer:
        return "renderer";
    }
    // Reached only by a value outside the enumerators.
    return "app";
}

// Compares with toString, so both directions share one spelling; the match is exact and "Helper"
// gives nothing. A new process kind must be added to this list too.
std::optional<MarivoltAnalyticsSetup::Process> analyticsProcessFromString(std::string_view text) {
    for (auto p : {MarivoltAnalyticsSetup::Process::app, MarivoltAnalyticsSetup::Process::helper,
                   MarivoltAnalyticsSetup::Process::renderer}) {
        if (toString(p) == text) {
            return p;
        }
    }
    return std::nullopt;
}

bool MarivoltAnalyticsSetup::environmentAllows(Process process, bool requiresEnvironmentOptIn,
                                               const Environment& environment) {
    // Tested before the opt-in, so MARIVOLT_ANALYTICS=1 cannot turn a renderer on.
    if (process == Process::renderer) {
        return false;
    }
    if (!requiresEnvironmentOptIn) {
        return true;
    }
    // Only the exact text "1" opts in; "true" or an empty value does not.
    auto found = environment.find("MARIVOLT_ANALYTICS");
    return found != environment.end() && found->second == "1";
}

// The layout is judged by path text alone, without resolving links. For
// /X/Foo.app/Contents/Resources/Bar.bundle the three parents are Resources, Contents and Foo.app,
// so the versions come from Foo.app.
std::pair<std::string, std::string> MarivoltAnalyticsSetup::bundleVersions(const pelwarn::Bundle& bundle) {
    auto path = bundle.bundlePath().lexically_normal();
    // With a trailing "/" the last component is empty, and the first parent would be the bundle
    // itself, shifting each name tested below by one level.
    if (!path.has_filename()) {
        path = path.parent_path(); // a trailing "/"
    }
    auto parent = path.parent_path();
    auto grandparent = parent.parent_path();
    auto greatGrandparent = grandparent.parent_path();
    std::optional<pelwarn::Bundle> enclosing;
    if (parent.filename() == "Resources" && grandparent.filename() == "Contents" &&
        greatGrandparent.extension() == ".app") {
        enclosing = pelwarn::Bundle::open(greatGrandparent);
    }
    // Falls back to the bundle itself when the layout differs or the application cannot be opened.
    // Each missing key becomes "unknown" on its own; the two bundles are never mixed.
    const pelwarn::Bundle& chosen = enclosing ? *enclosing : bundle;
    return {chosen.infoString("CFBundleShortVersionString").value_or("unknown"),
            chosen.infoString("CFBundleVersion").value_or("unknown")};
}

std::string MarivoltAnalyticsSetup::apiKey(const Environment& environment) {
    std::optional<std::string> candidate;
    // An entry in the environment hides the stored default even when it is empty or malformed: it
    // is then rejected below and the build's default is used.
    if (auto found = environment.find("MARIVOLT_ANALYTICS_API_KEY"); found != environment.end()) {
        candidate = found->second;
    } else if (auto stored =
                   platform::foundation::UserDefaults::standard().string("MarivoltAnalyticsAPIKey")) {
        candidate = *stored;
    }
    if (candidate && !isAnalyticsKey(*candidate)) {
        // The message states the rule but leaves out the rejected value, which keeps it out of the
        // log.
        pelwarn::AppLogger::warning(
            "The analytics API key setting is not 32 lower-case hexadecimal characters; "
            "the build's default is used");
        candidate.reset();
    }
    return candidate.value_or(std::string(kDefaultAPIKey));
}

std::optional<std::string> MarivoltAnalyticsSetup::serverUrl(const Environment& environment) {
    // An empty variable counts as unset.
    if (auto found = environment.find("MARIVOLT_ANALYTICS_SERVER_URL");
        found != environment.end() && !found->second.empty()) {
        return found->second;
    }
    return std::nullopt;
}

MarivoltAnalyticsSetup::Environment MarivoltAnalyticsSetup::processEnvironment() {
    Environment out;
    // The array ends with a null pointer; the first test covers an absent array.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first "=", so "A=b=c" gives the name A and the value "b=c". Entries
        // without "=" are skipped, and for a repeated name emplace keeps the first value.
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return out;
}

void MarivoltAnalyticsSetup::configure(Process process, const pelwarn::Bundle& bundle,
                                       bool requiresEnvironmentOptIn, bool shareUsageData,
                                       const Environment& environment) {
    bool allowed = environmentAllows(process, requiresEnvironmentOptIn, environment);
    auto& s = state();
    s.environmentAllows = allowed;
    s.enabled = shareUsageData && allowed;

    auto configuration = std::make_shared<AnalyticsConfiguration>(apiKey(environment));
    configuration->flushQueueSize = process == Process::helper ? 1 : 30;
    // Durations are in milliseconds: this is 30 seconds, and the 300'000 below is five minutes.
    configuration->flushIntervalMillis = 30'000;
    configuration->instanceName = "";
    configuration->setOptOut(!s.enabled);
    configuration->logLevel = platform::analytics::LogLevel::warn; // errors and warnings
    configuration->minIdLength.reset();
    configuration->partnerId.reset();
    configuration->callback = nullptr;
    configuration->flushMaxRetries = 5;
    configuration->useBatch = false;
    configuration->serverZone = platform::analytics::ServerZone::EU;
    configuration->serverUrl = serverUrl(environment);
    configuration->plan.reset();
    configuration->ingestionMetadata.reset();
    configuration->trackingOptions = {};
    configuration->enableCoppaControl = false;
    configuration->flushEventsOnClose = true;
    configuration->minTimeBetweenSessionsMillis = 300'000;
    configuration->autocapture.clear();
    configuration->identifyBatchIntervalMillis = 30'000;
    configuration->maxQueuedEventCount = -1;
    configuration->migrateLegacyData = true;
    configuration->offline = false;
    {
        // A repeated configure swaps the pointer; callers still holding the earlier object keep it
        // alive.
        std::lock_guard lock(s.mutex);
        s.configuration = configuration; // the one held before is released
    }
    // Called after the lock is released, since the mutex is not recursive and a call back into
    // clientConfiguration would otherwise deadlock.
    pelwarn::Analytics::setup(configuration);

    auto [version, build] = bundleVersions(bundle);
    pelwarn::Analytics::modifyGlobalProperties([&](pelwarn::AnyDictionary& properties) {
        properties["process"] = std::string(toString(process));
        properties["marivolt_version"] = version;
        properties["marivolt_build"] = build;
    });
}

void MarivoltAnalyticsSetup::setShareUsageData(bool enabled, bool trackChange) {
    auto& s = state();
    pelwarn::AnyDictionary properties{{"setting", "share_usage_data"}, {"value", enabled ? "true" : "false"}};
    // Must come before the opt-out is set below. Requiring the current flag means that switching
    // off what is already off records nothing.
    if (!enabled && trackChange && s.enabled) {
        pelwarn::Analytics::track("setting_changed", properties); // the last event before the opt-out
    }
    // The user's choice cannot override the environment: with a refusal there, the flag stays
    // false and the client stays opted out.
    s.enabled = enabled && s.environmentAllows;
    if (auto configuration = clientConfiguration()) {
        configuration->setOptOut(!s.enabled);
    }
    if (trackChange && enabled && s.enabled) {
        pelwarn::Analytics::track("setting_changed", properties); // the first event after the opt-in
    }
}

bool MarivoltAnalyticsSetup::isEnabled() {
    return state().enabled;
}
// Changes the flag alone, not the configuration's opt-out; the next setShareUsageData or configure
// computes the flag afresh.
void MarivoltAnalyticsSetup::setIsEnabled(bool enabled) {
    state().enabled = enabled;
}
bool MarivoltAnalyticsSetup::environmentAllowsAnalytics() {
    return state().environmentAllows;
}

// Null until configure has run. The lock covers copying the pointer, not later changes to the
// object it points to.
std::shared_ptr<AnalyticsConfiguration> MarivoltAnalyticsSetup::clientConfiguration() {
    std::lock_guard lock(state().mutex);
    return state().configuration;
}

// Clears only the state held here; the facade keeps its setup and its global properties.
void MarivoltAnalyticsSetup::resetForTesting() {
    auto& s = state();
    s.environmentAllows = false;
    s.enabled = false;
    std::lock_guard lock(s.mutex);
    s.configuration.reset();
}

} // namespace marivolt
