#pragma once

// An HTTPS server of a Discover feed folder on 127.0.0.1 for the loader's tests: entity tags (the
// quoted digest), 304 for a matching "If-None-Match", 404 for a missing file, and misbehaviour on
// request per path. Its certificate names "feed.test" and "fallback.test" and is made here with
// the openssl tool; the client pins both names to the loopback address.

#include "Platform/foundation/Sha256.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace marivolt::feedtest {

class FeedServer {
public:
    struct Behaviour {
        int status = 0;                    // answer this status instead
        bool noEtag = false;               // send no "ETag"
        std::optional<std::string> etag{}; // send this "ETag"
        bool cutShort = false;             // announce the full length, send half, drop the connection
        int delayMs = 0;                   // wait before answering
        bool held = false;                 // answer only once release() was called (or in 60 s)
        std::size_t streamedBytes = 0;     // stream this many bytes of filler instead of the file
    };
    struct Seen {
        std::string path;
        std::string host;
        std::optional<std::string> ifNoneMatch;
    };

    explicit FeedServer(const std::filesystem::path& folder)
        : certificate_(folder / "cert.pem"), key_(folder / "key.pem") {
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=feed.test"
            " -addext subjectAltName=DNS:feed.test,DNS:fallback.test -keyout '" +
            key_.string() + "' -out '" + certificate_.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificate");
        server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
        if (!server_->is_valid())
            throw std::runtime_error("the test certificate is not usable");
        // Without delaying small segments, as production web servers send (with Nagle's rule on,
        // an answer's last segment waited up to 40 ms for the client's delayed ACK, a stall on
        // about a third of the section reads that has nothing to do with the client).
        server_->set_tcp_nodelay(true);
        server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer() {
        release();
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    const std::filesystem::path& certificateFile() const { return certificate_; }
    std::string base(const std::string& host = "feed.test", const std::string& path = "/discover/v3/") const {
        return "https://" + host + ":" + std::to_string(port_) + path;
    }

    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(body);
    }
    void behave(const std::string& path, Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        behaviours_[path] = behaviour;
    }
    // Lets the held requests answer, the waiting ones and those to come.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        releasedChanged_.notify_all();
    }
    void clearBehaviours() {
        std::lock_guard lock(mutex_);
        behaviours_.clear();
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Requests whose path holds `part`.
    std::size_t count(const std::string& part) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& s : seen_)
            n += s.path.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    void clearSeen() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    int maxInFlight() const { return maxInFlight_.load(); }
    void resetInFlight() { maxInFlight_ = 0; }

private:
    void serve(const httplib::Request& request, httplib::Response& response) {
        const int now = ++inFlight_;
        for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
        }
        std::optional<std::string> body;
        Behaviour behaviour;
        {
            std::lock_guard lock(mutex_);
            Seen seen{request.path, request.get_header_value("Host"), std::nullopt};
            if (request.has_header("If-None-Match"))
                seen.ifNoneMatch = request.get_header_value("If-None-Match");
            seen_.push_back(std::move(seen));
            if (auto found = files_.find(request.path); found != files_.end())
                body = found->second;
            if (auto found = behaviours_.find(request.path); found != behaviours_.end())
                behaviour = found->second;
        }
        if (behaviour.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.delayMs));
        if (behaviour.held) {
            // Bounded, so that a client that never gives up fails its test instead of hanging it.
            std::unique_lock lock(mutex_);
            releasedChanged_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        }
        --inFlight_;
        if (behaviour.streamedBytes > 0) {
            const std::size_t total = behaviour.streamedBytes;
            response.set_content_provider(
                total, "application/json", [total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    static const std::string filler(64 * 1024, ' ');
                    sink.write(filler.data(), std::min(filler.size(), total - offset));
                    return true;
                });
            return;
        }
        if (behaviour.status != 0 || !body) {
            response.status = behaviour.status != 0 ? behaviour.status : 404;
            return;
        }
        std::optional<std::string> etag = "\"" + platform::foundation::Sha256::hex(*body) + "\"";
        if (behaviour.noEtag)
            etag.reset();
        if (behaviour.etag)
            etag = behaviour.etag;
        if (etag)
            response.set_header("ETag", *etag);
        if (etag && request.has_header("If-None-Match") &&
            request.get_header_value("If-None-Match") == *etag) {
            response.status = 304;
            return;
        }
        response.status = 200;
        if (behaviour.cutShort) {
            auto shared = std::make_shared<std::string>(*body);
            response.set_content_provider(shared->size(), "application/json",
                                          [shared](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write(shared->data(), shared->size() / 2);
                                              return false; // drops the connection
                                          });
            return;
        }
        response.set_content(*body, "application/json");
    }

    std::filesystem::path certificate_;
    std::filesystem::path key_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable releasedChanged_;
    bool released_ = false; // guarded by mutex_
    std::map<std::string, std::string> files_;
    std::map<std::string, Behaviour> behaviours_;
    std::vector<Seen> seen_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

} // namespace marivolt::feedtest
