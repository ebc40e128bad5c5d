#pragma once

// The analytics client: events and user properties are queued in a local file (one JSON object a
// line) under the configuration's storage folder, and uploaded only when the configuration names a
// server address. AnalyticsClient is the interface the facade uses; LocalAnalyticsClient the one
// implementation.

#include "Platform/analytics/AnalyticsConfiguration.hpp"
#include "Platform/foundation/Json.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::analytics {

/// One event as the client keeps it. Fields left empty are filled in by the client.
struct TrackedEvent {
    TrackedEvent() = default;
    explicit TrackedEvent(std::string type, std::optional<foundation::Json> properties = std::nullopt)
        : eventType(std::move(type)), eventProperties(std::move(properties)) {}

    std::string eventType;
    std::optional<foundation::Json> eventProperties;
    std::optional<foundation::Json> userProperties;
    std::optional<std::string> userId;
    std::optional<std::string> deviceId;
    std::optional<std::int64_t> timeMillis;
    std::optional<std::string> insertId;

    foundation::Json toJSON() const;
    static TrackedEvent fromJSON(const foundation::Json& json);
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void track(TrackedEvent event) = 0;
    virtual void identify(foundation::Json userProperties) = 0;
    virtual void setUserId(std::optional<std::string> userId) = 0;
    virtual std::optional<std::string> userId() const = 0;
    virtual std::optional<std::string> deviceId() const = 0;
};

class LocalAnalyticsClient final : public AnalyticsClient {
public:
    explicit LocalAnalyticsClient(std::shared_ptr<AnalyticsConfiguration> configuration);
    ~LocalAnalyticsClient() override;

    void track(TrackedEvent event) override;
    void identify(foundation::Json userProperties) override;
    void setUserId(std::optional<std::string> userId) override;
    std::optional<std::string> userId() const override;
    std::optional<std::string> deviceId() const override;

    const std::shared_ptr<AnalyticsConfiguration>& configuration() const { return configuration_; }
    const std::filesystem::path& storageFolder() const { return folder_; }
    /// The events waiting for upload, oldest first.
    std::vector<TrackedEvent> queuedEvents() const;
    /// Uploads the queue when a server address is configured and the client is online; the
    /// uploaded events leave the queue on a 2xx answer. Returns whether anything was uploaded.
    bool flush();

private:
    void enqueue(TrackedEvent event);
    void saveIdentity() const;
    std::vector<TrackedEvent> readQueue() const;
    void writeQueue(const std::vector<TrackedEvent>& events) const;

    std::shared_ptr<AnalyticsConfiguration> configuration_;
    std::filesystem::path folder_;
    mutable std::mutex mutex_; // guards the identity fields and the queue file
    std::optional<std::string> userId_;
    std::string deviceId_;
    std::size_t queued_ = 0;
};

} // namespace platform::analytics
