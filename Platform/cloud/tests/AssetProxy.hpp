#pragma once

// An HTTPS server of the test's own in front of a marivolt-cloudd: requests are passed on to the
// record server as they came, and asset downloads ("GET .../assets/<sha256>") are answered from
// the asset the server gives, misbehaving on request: the connection cut after some bytes, a
// length announced (and sent) that is not the asset's, the "Range" ignored, or a stall until the
// client goes away. Ranges are otherwise answered by the HTTP library (206 with Content-Range).
// Its certificate names "assets.test" and is made with the openssl tool.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cloudtest {

class AssetProxy {
public:
    // How the next asset download is answered (then the proxy behaves again).
    struct Misbehaviour {
        std::optional<std::size_t> cutAfter;   // bytes of the body sent before the connection drops
        long lengthChange = 0;                 // announce and send this many bytes more (or fewer)
        bool ignoreRange = false;              // answer 200 with everything
        std::optional<std::size_t> stallAfter; // stop sending and wait until the client leaves
        std::string digest;                    // only the asset of this SHA-256 (empty: the next one)

        static Misbehaviour cut(std::size_t bytes) {
            Misbehaviour made;
            made.cutAfter = bytes;
            return made;
        }
        static Misbehaviour wrongLength(long change) {
            Misbehaviour made;
            made.lengthChange = change;
            return made;
        }
        static Misbehaviour noRanges() {
            Misbehaviour made;
            made.ignoreRange = true;
            return made;
        }
        static Misbehaviour stall(std::size_t bytes) {
            Misbehaviour made;
            made.stallAfter = bytes;
            return made;
        }
        // The same, kept for the download of the asset whose SHA-256 is `hex` (a fetch of several
        // records downloads their assets in no set order).
        Misbehaviour onAsset(std::string hex) const {
            Misbehaviour made = *this;
            made.digest = std::move(hex);
            return made;
        }
    };

    AssetProxy(const std::filesystem::path& folder, int upstreamPort)
        : certificate_(folder / "proxy-cert.pem"), key_(folder / "proxy-key.pem"),
          upstreamPort_(upstreamPort) {
        std::filesystem::create_directories(folder);
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                    "-days 1 -subj /CN=assets.test"
                                    " -addext subjectAltName=DNS:assets.test -keyout '" +
                                    key_.string() + "' -out '" + certificate_.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificate");
        server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
        if (!server_->is_valid())
            throw std::runtime_error("the test certificate is not usable");
        server_->set_keep_alive_max_count(1); // one request per connection: stopping is quick
        server_->Get(R"(/v1/[^/]+/assets/[0-9a-f]{64})",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         asset(request, response);
                     });
        auto pass = [this](const httplib::Request& request, httplib::Response& response) {
            forward(request, response);
        };
        server_->Post(".*", pass);
        server_->Put(".*", pass);
        server_->Get(".*", pass);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~AssetProxy() {
        stopping_ = true;
        server_->stop();
        thread_.join();
    }
    AssetProxy(const AssetProxy&) = delete;
    AssetProxy& operator=(const AssetProxy&) = delete;

    int port() const { return port_; }
    std::string url() const { return "https://assets.test:" + std::to_string(port_); }
    const std::filesystem::path& certificateFile() const { return certificate_; }

    void misbehaveOnce(Misbehaviour misbehaviour) {
        std::lock_guard lock(mutex_);
        next_ = misbehaviour;
    }
    // The "Range" field of every asset download so far (empty text: none).
    std::vector<std::string> assetRanges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    // The same, of the downloads of the asset whose SHA-256 is `hex`.
    std::vector<std::string> assetRanges(const std::string& hex) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (std::size_t i = 0; i < ranges_.size(); ++i)
            if (rangePaths_[i].ends_with("/" + hex))
                found.push_back(ranges_[i]);
        return found;
    }
    // Bytes of asset bodies sent so far.
    std::size_t assetBytesSent() const { return sent_; }

private:
    httplib::Client upstream() const {
        httplib::Client client("127.0.0.1", upstreamPort_);
        client.set_read_timeout(10, 0);
        return client;
    }

    static httplib::Headers passedHeaders(const httplib::Request& request) {
        httplib::Headers headers;
        for (const char* name : {"Authorization", "Accept"})
            if (request.has_header(name))
                headers.emplace(name, request.get_header_value(name));
        return headers;
    }

    void forward(const httplib::Request& request, httplib::Response& response) const {
        auto client = upstream();
        httplib::Result answer =
            request.method == "POST"  ? client.Post(request.path, passedHeaders(request), request.body,
                                                    request.get_header_value("Content-Type"))
            : request.method == "PUT" ? client.Put(request.path, passedHeaders(request), request.body,
                                                   request.get_header_value("Content-Type"))
                                      : client.Get(request.path, passedHeaders(request));
        if (!answer) {
            response.status = 502;
            return;
        }
        response.status = answer->status;
        for (const char* name : {"Retry-After", "ETag"})
            if (answer->has_header(name))
                response.set_header(name, answer->get_header_value(name));
        response.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    void asset(const httplib::Request& request, httplib::Response& response) {
        Misbehaviour misbehaviour;
        {
            std::lock_guard lock(mutex_);
            if (next_.digest.empty() || request.path.ends_with("/" + next_.digest)) {
                misbehaviour = next_;
                next_ = {};
            }
            ranges_.push_back(request.get_header_value("Range"));
            rangePaths_.push_back(request.path);
        }
        auto client = upstream();
        auto answer = client.Get(request.path, passedHeaders(request));
        if (!answer || answer->status != 200) {
            response.status = answer ? answer->status : 502;
            if (answer)
                response.set_content(answer->body, "application/json");
            return;
        }
        if (misbehaviour.ignoreRange) {
            // The library answers ranges by itself; a server that does not know them is the one
            // whose request never had one. (The request object is the library's own, not const.)
            const_cast<httplib::Request&>(request).ranges.clear();
        }
        auto bytes = std::make_shared<std::string>(answer->body);
        if (misbehaviour.lengthChange < 0)
            bytes->resize(bytes->size() - static_cast<std::size_t>(-misbehaviour.lengthChange));
        else
            bytes->append(static_cast<std::size_t>(misbehaviour.lengthChange), '\0');
        response.set_header("ETag", answer->get_header_value("ETag"));
        auto sentHere = std::make_shared<std::size_t>(0);
        response.set_content_provider(
            bytes->size(), "application/octet-stream",
            [this, bytes, sentHere, misbehaviour](size_t offset, size_t length, httplib::DataSink& sink) {
                std::size_t piece = std::min<std::size_t>(length, 64 * 1024);
                if (misbehaviour.cutAfter) {
                    if (*sentHere >= *misbehaviour.cutAfter)
                        return false; // the connection closes short
                    piece = std::min(piece, *misbehaviour.cutAfter - *sentHere);
                }
                if (misbehaviour.stallAfter && *sentHere >= *misbehaviour.stallAfter) {
                    while (!stopping_ && sink.is_writable())
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                }
                if (misbehaviour.stallAfter)
                    piece = std::min(piece, *misbehaviour.stallAfter - *sentHere);
                if (!sink.write(bytes->data() + offset, piece))
                    return false;
                *sentHere += piece;
                sent_ += piece;
                return true;
            });
    }

    std::filesystem::path certificate_;
    std::filesystem::path key_;
    int upstreamPort_ = 0;
    int port_ = 0;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> sent_{0};
    mutable std::mutex mutex_; // guards the fields below
    Misbehaviour next_;
    std::vector<std::string> ranges_;
    std::vector<std::string> rangePaths_;
};

} // namespace cloudtest
