#pragma once

// The configuration of the analytics client: the API key and every client option. Held by
// std::shared_ptr: the client reads it live, so a holder can switch the opt-out at run time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace platform::analytics {

struct TrackedEvent;

enum class LogLevel { off, error, warn, log, debug };
enum class ServerZone { US, EU };

/// Fields the client may leave out of events.
struct TrackingOptions {
    bool ipAddress = true;
    bool language = true;
    bool platform = true;
    bool osName = true;
    bool osVersion = true;
    bool deviceModel = true;
    bool carrier = true;
    bool city = true;
    bool region = true;
    bool country = true;
    bool operator==(const TrackingOptions&) const = default;
};

enum class Autocapture { sessions, appLifecycles, screenViews, deepLinks };

class AnalyticsConfiguration {
public:
    explicit AnalyticsConfiguration(std::string apiKey) : apiKey(std::move(apiKey)) {}

    std::string apiKey;
    /// Queued events that trigger an upload.
    int flushQueueSize = 30;
    std::int64_t flushIntervalMillis = 30'000;
    /// Empty: the default instance.
    std::string instanceName;
    /// Absent: the default folder, Application Support/analytics/<instance or "default">.
    std::optional<std::filesystem::path> storageDirectory;
    std::optional<std::filesystem::path> identityStorageDirectory;
    LogLevel logLevel = LogLevel::warn;
    std::optional<int> minIdLength;
    std::optional<std::string> partnerId;
    std::function<void(const TrackedEvent&)> callback;
    int flushMaxRetries = 6;
    bool useBatch = false;
    ServerZone serverZone = ServerZone::US;
    /// Where uploads go; nothing is sent over the network while it is absent.
    std::optional<std::string> serverUrl;
    std::optional<std::string> plan;
    std::optional<std::string> ingestionMetadata;
    TrackingOptions trackingOptions;
    bool enableCoppaControl = false;
    bool flushEventsOnClose = true;
    std::int64_t minTimeBetweenSessionsMillis = 300'000;
    std::set<Autocapture> autocapture{Autocapture::sessions};
    std::int64_t identifyBatchIntervalMillis = 30'000;
    /// -1: no cap.
    std::int64_t maxQueuedEventCount = -1;
    bool migrateLegacyData = true;
    bool offline = false;

    bool optOut() const { return optOut_.load(); }
    void setOptOut(bool value) { optOut_.store(value); }

private:
    std::atomic<bool> optOut_{false};
};

} // namespace platform::analytics
