#pragma once

#include "Platform/net/URLSession.hpp"
#include "Platform/update/UpdateItem.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::update {

// The updater's HTTPS transfers: the feed, read into memory under a size limit, and the archive,
// streamed into a file while its length and SHA-256 are checked. Only https addresses are
// fetched; redirects are followed here (at most 5), and one to any other scheme is refused.
// Failures are UpdateError.
class UpdateTransport {
public:
    // The session's settings (time-outs, trusted certificates); redirects are always followed
    // by the transport itself.
    explicit UpdateTransport(net::URLSessionConfiguration configuration = {});

    // The feed's body; more than `maximumBytes` (announced or received) is refused at once.
    std::string fetchFeed(const std::string& url, std::uint64_t maximumBytes,
                          const std::atomic<bool>* cancelled = nullptr) const;

    using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
    // Writes the item's archive into `file` (created exclusively, 0600). The body must be exactly
    // `item.archiveLength` bytes (a longer one is cut off the moment it passes) and its SHA-256
    // the item's. On any failure the file is removed.
    void downloadArchive(const UpdateItem& item, const std::filesystem::path& file,
                         const std::atomic<bool>* cancelled = nullptr, Progress progress = {}) const;

private:
    using Head = std::function<void(const net::URLResponse&)>;
    using Chunk = std::function<void(const char*, std::size_t)>;
    // One GET, following redirects to https addresses; `head` and `chunk` see the final answer.
    void get(const std::string& url, const Head& head, const Chunk& chunk, const std::atomic<bool>* cancelled,
             bool download) const;

    std::shared_ptr<net::URLSession> session_;
};

// Throws UpdateError (insecureAddress) unless `url` is an absolute https URL with a host.
void requireSecureAddress(const std::string& url);

} // namespace platform::update
