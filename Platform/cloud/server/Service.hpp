#pragma once

#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/cloud/server/CursorSeal.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud::server {

struct ServiceSettings {
    // Holds "<container>.sqlite" and "<container>.assets/" per container, and the cursor key.
    std::filesystem::path folder;
    // The user every write is made for (a development server acts for one user).
    std::string userRecordName = "_localUser";
    wire::Limits limits;
    // Seconds a cursor stays valid after it was handed out.
    double cursorLifetime = 24 * 3600;
    std::function<Date()> now = [] { return Date::now(); };
};

// One answer: HTTP status, JSON body and, for 503 and 429, the retry hint.
struct Answer {
    int status = 200;
    std::string body;
    std::optional<double> retryAfter;
};

// The record server's requests, independent of the HTTP library: "POST /v1/<container>/public/
// fetch|query|modify" and "GET /v1/<container>/account". Every failure is answered as
// {"error": <the Error's JSON>} under the status of its class; the service stays usable after
// any input. Thread-safe.
class Service {
public:
    explicit Service(ServiceSettings settings);

    Answer handle(std::string_view method, std::string_view path, std::string_view body);

    // The answer that carries an error.
    static Answer errorAnswer(const Error& error);

    const ServiceSettings& settings() const { return settings_; }

private:
    LocalEngine& engine(const std::string& container);
    Answer fetch(LocalEngine& engine, const wire::Json& request);
    Answer query(const std::string& container, LocalEngine& engine, const wire::Json& request);
    Answer modify(LocalEngine& engine, const wire::Json& request);
    Answer account() const;
    std::string sealCursor(const std::string& container, const QueryCursor::State& state);
    QueryCursor::State openCursor(const std::string& container, const std::string& sealed,
                                  LocalEngine& engine);

    ServiceSettings settings_;
    CursorSeal seal_;
    std::mutex mutex_; // guards engines_
    std::map<std::string, std::unique_ptr<LocalEngine>> engines_;
};

} // namespace platform::cloud::server
