#include "Platform/analytics/AnalyticsClient.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/net/URLSession.hpp"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::analytics {

using foundation::Json;

namespace {

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void writePrivateFile(const std::filesystem::path& path, const std::string& text) {
    auto temporary = path;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (ok) {
        std::filesystem::rename(temporary, path);
    }
}

std::optional<std::string> optionalString(const Json& json, const char* key) {
    if (json.contains(key) && json[key].is_string()) {
        return json[key].get<std::string>();
    }
    return std::nullopt;
}

} // namespace

Json TrackedEvent::toJSON() const {
    Json json{{"event_type", eventType}};
    if (eventProperties)
        json["event_properties"] = *eventProperties;
    if (userProperties)
        json["user_properties"] = *userProperties;
    if (userId)
        json["user_id"] = *userId;
    if (deviceId)
        json["device_id"] = *deviceId;
    if (timeMillis)
        json["time"] = *timeMillis;
    if (insertId)
        json["insert_id"] = *insertId;
    return json;
}

TrackedEvent TrackedEvent::fromJSON(const Json& json) {
    TrackedEvent event;
    event.eventType = json.value("event_type", "");
    if (json.contains("event_properties"))
        event.eventProperties = json["event_properties"];
    if (json.contains("user_properties"))
        event.userProperties = json["user_properties"];
    event.userId = optionalString(json, "user_id");
    event.deviceId = optionalString(json, "device_id");
    if (json.contains("time") && json["time"].is_number_integer())
        event.timeMillis = json["time"].get<std::int64_t>();
    event.insertId = optionalString(json, "insert_id");
    return event;
}

LocalAnalyticsClient::LocalAnalyticsClient(std::shared_ptr<AnalyticsConfiguration> configuration)
    : configuration_(std::move(configuration)) {
    std::string instance = configuration_->instanceName.empty() ? "default" : configuration_->instanceName;
    folder_ = configuration_->storageDirectory.value_or(foundation::Paths::applicationSupport() /
                                                        "analytics" / instance);
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    try {
        std::ifstream in(folder_ / "identity.json");
        if (in) {
            Json identity = Json::parse(in);
            userId_ = optionalString(identity, "user_id");
            deviceId_ = optionalString(identity, "device_id").value_or("");
        }
    } catch (const std::exception&) {
        // An unreadable identity file is replaced by a new identity.
    }
    if (deviceId_.empty()) {
        deviceId_ = foundation::UUID().uuidString();
        saveIdentity();
    }
    queued_ = readQueue().size();
}

LocalAnalyticsClient::~LocalAnalyticsClient() {
    if (configuration_->flushEventsOnClose) {
        flush();
    }
}

void LocalAnalyticsClient::saveIdentity() const {
    Json identity{{"device_id", deviceId_}};
    if (userId_)
        identity["user_id"] = *userId_;
    writePrivateFile(folder_ / "identity.json", identity.dump());
}

std::vector<TrackedEvent> LocalAnalyticsClient::readQueue() const {
    std::vector<TrackedEvent> events;
    std::ifstream in(folder_ / "events.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        try {
            events.push_back(TrackedEvent::fromJSON(Json::parse(line)));
        } catch (const std::exception&) {
            // A torn last line (the process ended mid-write) is skipped.
        }
    }
    return events;
}

void LocalAnalyticsClient::writeQueue(const std::vector<TrackedEvent>& events) const {
    std::string text;
    for (const auto& event : events) {
        text += event.toJSON().dump() + "\n";
    }
    writePrivateFile(folder_ / "events.jsonl", text);
}

void LocalAnalyticsClient::enqueue(TrackedEvent event) {
    if (configuration_->optOut()) {
        return;
    }
    bool upload = false;
    {
        std::lock_guard lock(mutex_);
        if (!event.userId)
            event.userId = userId_;
        if (!event.deviceId)
            event.deviceId = deviceId_;
        if (!event.timeMillis)
            event.timeMillis = nowMillis();
        if (!event.insertId)
            event.insertId = foundation::UUID().uuidString();
        std::string line = event.toJSON().dump() + "\n";
        int fd = ::open((folder_ / "events.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
            ++queued_;
        }
        auto cap = configuration_->maxQueuedEventCount;
        if (cap >= 0 && queued_ > static_cast<std::size_t>(cap)) {
            auto events = readQueue();
            events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(
                                                              events.size() - static_cast<std::size_t>(cap)));
            writeQueue(events);
            queued_ = events.size();
        }
        upload = configuration_->serverUrl && !configuration_->offline &&
                 queued_ >= static_cast<std::size_t>(std::max(1, configuration_->flushQueueSize));
    }
    if (configuration_->callback) {
        configuration_->callback(event);
    }
    if (upload) {
        flush();
    }
}

void LocalAnalyticsClient::track(TrackedEvent event) {
    enqueue(std::move(event));
}

void LocalAnalyticsClient::identify(Json userProperties) {
    TrackedEvent event;
    event.eventType = "$identify";
    event.userProperties = Json{{"$set", std::move(userProperties)}};
    enqueue(std::move(event));
}

void LocalAnalyticsClient::setUserId(std::optional<std::string> userId) {
    std::lock_guard lock(mutex_);
    userId_ = std::move(userId);
    saveIdentity();
}

std::optional<std::string> LocalAnalyticsClient::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

std::optional<std::string> LocalAnalyticsClient::deviceId() const {
    std::lock_guard lock(mutex_);
    return deviceId_;
}

std::vector<TrackedEvent> LocalAnalyticsClient::queuedEvents() const {
    std::lock_guard lock(mutex_);
    return readQueue();
}

bool LocalAnalyticsClient::flush() {
    if (!configuration_->serverUrl || configuration_->offline || configuration_->optOut()) {
        return false;
    }
    std::vector<TrackedEvent> events;
    {
        std::lock_guard lock(mutex_);
        events = readQueue();
    }
    if (events.empty()) {
        return false;
    }
    auto url = foundation::URL::parse(*configuration_->serverUrl);
    if (!url) {
        return false;
    }
    Json body{{"api_key", configuration_->apiKey}, {"events", Json::array()}};
    for (const auto& event : events) {
        body["events"].push_back(event.toJSON());
    }
    net::URLRequest request(*url);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = foundation::Data::fromString(body.dump());
    for (int attempt = 0; attempt <= configuration_->flushMaxRetries; ++attempt) {
        try {
            auto [data, response] = net::URLSession::shared()->dataSync(request);
            if (response.statusCode >= 200 && response.statusCode < 300) {
                std::lock_guard lock(mutex_);
                auto now = readQueue();
                now.erase(now.begin(),
                          now.begin() + static_cast<std::ptrdiff_t>(std::min(now.size(), events.size())));
                writeQueue(now);
                queued_ = now.size();
                return true;
            }
            if (response.statusCode >= 400 && response.statusCode < 500 && response.statusCode != 429) {
                return false; // refused: retrying the same batch cannot help
            }
        } catch (const std::exception&) {
            // Try again, up to the configured number of retries.
        }
    }
    return false;
}

} // namespace platform::analytics
