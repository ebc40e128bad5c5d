/*
 * Fetches the feed into memory and the archive into a file, both through get, which follows
 * redirects itself so that each address is checked before it is requested. The callers supply a
 * head handler, which judges the status and announced length, and a chunk handler, which takes the
 * body and enforces the size limit. Handlers report a refusal by throwing UpdateError, and get
 * turns transport errors into UpdateError as well. downloadArchive also hashes the bytes as they
 * arrive and leaves no file behind when it fails after creating it.
 */
#include "Platform/update/UpdateTransport.hpp"

#include "Platform/foundation/Sha256.hpp"
#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateStrings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform::update {

namespace {

constexpr int kMaximumRedirects = 5;

// The answer's redirect, or nothing: a 3xx status with a Location.
std::optional<std::string> redirectTarget(const net::URLResponse& response, const std::string& from) {
    if (response.statusCode < 300 || response.statusCode > 399)
        return std::nullopt;
    auto location = response.value("Location");
    if (!location || location->empty())
        return std::nullopt;
    if (location->find("://") != std::string::npos || location->starts_with("//"))
        return *location; // absolute (a scheme-relative one is refused as it stands)
    // Query and fragment are cut off first, since a slash inside them would be mistaken for part
    // of the path. From /a/b.json?x=1/2, the Location c.json leads to /a/c.json and /c.json to the
    // root of the same origin.
    auto query = from.find_first_of("?#");
    auto base = from.substr(0, query);
    // The search starts after the "://", so it finds the slash that ends the host.
    auto origin = base.find('/', base.find("://") + 3);
    // An address with no path gets a slash, or the rfind below would stop at the slashes after the
    // scheme and lose the host.
    if (origin == std::string::npos) {
        origin = base.size();
        base += "/";
    }
    if (location->front() == '/')
        return base.substr(0, origin) + *location;          // a path on the same origin
    return base.substr(0, base.rfind('/') + 1) + *location; // beside the current path
}

// Text that std::stoull cannot convert, or a number too large for it, counts as no announcement.
// The chunk handlers count the real bytes in any case.
std::optional<std::uint64_t> contentLength(const net::URLResponse& response) {
    auto value = response.value("Content-Length");
    if (!value)
        return std::nullopt;
    try {
        return std::stoull(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Ends a streaming transfer from inside a handler: not an error of its own, the next attempt
// follows the redirect.
struct RedirectFound {
    std::string target;
};

} // namespace

// Throws for text that does not parse, for a scheme other than https and for a missing or empty
// host. get relies on it having passed before it dereferences the parsed URL.
void requireSecureAddress(const std::string& url) {
    auto parsed = foundation::URL::parse(url);
    if (!parsed || parsed->scheme() != "https" || !parsed->host() || parsed->host()->empty())
        throw UpdateError(UpdateError::Kind::insecureAddress, strings::insecureAddress(url));
}

UpdateTransport::UpdateTransport(net::URLSessionConfiguration configuration) {
    // Overrides whatever the caller configured: if the session followed redirects itself, get
    // would not see their targets and could not check them.
    configuration.followsRedirects = false;
    session_ = std::make_shared<net::URLSession>(std::move(configuration));
}

void UpdateTransport::get(const std::string& url, const Head& head, const Chunk& chunk,
                          const std::atomic<bool>* cancelled, bool download) const {
    std::string current = url;
    for (int hop = 0;; ++hop) {
        requireSecureAddress(current);
        net::URLRequest request(*foundation::URL::parse(current));
        std::optional<std::string> next;
        bool redirected = false;
        auto onHead = [&](const net::URLResponse& response) {
            // The redirect's head is kept from the caller, whose handler would take the 3xx status
            // for a failure.
            if (auto target = redirectTarget(response, current)) {
                next = *target;
                redirected = true;
                return;
            }
            head(response);
        };
        auto onChunk = [&](const char* bytes, std::size_t count) {
            // The body of a redirect answer is dropped, so it enters neither the feed text nor the
            // archive and its digest.
            if (!redirected)
                chunk(bytes, count);
        };
        try {
            session_->streamSync(request, onHead, onChunk, cancelled);
        } catch (const UpdateError&) {
            // Refusals thrown by the caller's handlers keep their own kind and text.
            throw;
        } catch (const net::URLError& error) {
            // Tested first, so a cancelled transfer is reported as such for feeds and downloads
            // alike.
            if (error.urlCode() == net::URLErrorCode::cancelled)
                throw UpdateError(UpdateError::Kind::cancelled, strings::cancelled());
            if (error.urlCode() == net::URLErrorCode::dataLengthExceedsMaximum && !download)
                throw UpdateError(UpdateError::Kind::feedTooLarge, strings::feedTooLarge());
            if (redirected)
                continue;
            throw UpdateError(
                download ? UpdateError::Kind::downloadFailed : UpdateError::Kind::feedUnreachable,
                download ? strings::downloadFailed(error.what()) : strings::feedUnreachable(error.what()));
        }
        if (!redirected)
            return;
        // hop starts at 0, so a redirect answered at hop 4 gives 4 + 1 >= 5 and ends the chain;
        // this also stops redirect loops.
        if (hop + 1 >= kMaximumRedirects)
            throw UpdateError(download ? UpdateError::Kind::downloadFailed
                                       : UpdateError::Kind::feedUnreachable,
                              download ? strings::downloadFailed("too many redirects")
                                       : strings::feedUnreachable("too many redirects"));
        current = *next;
    }
}

std::string UpdateTransport::fetchFeed(const std::string& url, std::uint64_t maximumBytes,
                                       const std::atomic<bool>* cancelled) const {
    std::string body;
    auto head = [&](const net::URLResponse& response) {
        if (response.statusCode < 200 || response.statusCode > 299)
            throw UpdateError(UpdateError::Kind::feedUnreachable,
                              strings::feedUnreachable("HTTP status " + std::to_string(response.statusCode)));
        // An announced length over the limit is refused before any of the body is kept.
        if (auto length = contentLength(response); length && *length > maximumBytes)
            throw UpdateError(UpdateError::Kind::feedTooLarge, strings::feedTooLarge());
    };
    auto chunk = [&](const char* bytes, std::size_t count) {
        // The announcement may be missing or wrong, so the real bytes are counted too. With a
        // limit of 10 and 8 bytes held, a chunk of 2 fits and one of 3 throws before it is
        // appended.
        if (body.size() + count > maximumBytes)
            throw UpdateError(UpdateError::Kind::feedTooLarge, strings::feedTooLarge());
        body.append(bytes, count);
    };
    get(url, head, chunk, cancelled, false);
    return body;
}

void UpdateTransport::downloadArchive(const UpdateItem& item, const std::filesystem::path& file,
                                      const std::atomic<bool>* cancelled, Progress progress) const {
    // O_EXCL makes the call fail if the file already exists. That failure throws before the try
    // block below, so a file that was there before is not removed. Mode 0600 keeps the new one to
    // its owner.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw UpdateError(UpdateError::Kind::downloadFailed, strings::downloadFailed(std::strerror(errno)));
    const std::uint64_t expected = item.archiveLength;
    std::uint64_t received = 0;
    foundation::Sha256 digest;
    auto head = [&](const net::URLResponse& response) {
        // Only 200 will do, since another success status such as 206 may carry just a part of the
        // archive.
        if (response.statusCode != 200)
            throw UpdateError(UpdateError::Kind::downloadFailed,
                              strings::downloadFailed("HTTP status " + std::to_string(response.statusCode)));
        if (auto length = contentLength(response); length && *length != expected)
            throw UpdateError(UpdateError::Kind::lengthMismatch,
                              *length > expected ? strings::downloadTooLong(expected)
                                                 : strings::downloadTooShort(*length, expected));
    };
    auto chunk = [&](const char* bytes, std::size_t count) {
        // Checked before writing, so the file never grows past the announced length.
        if (received + count > expected)
            throw UpdateError(UpdateError::Kind::lengthMismatch, strings::downloadTooLong(expected));
        // Hashing while receiving saves reading the file again; it depends on the chunks coming in
        // order.
        digest.update(bytes, count);
        // write may take fewer bytes than asked: if 6 of 10 are written, the next round continues
        // at offset 6 with the remaining 4. An interrupted call is simply repeated.
        for (std::size_t written = 0; written < count;) {
            auto n = ::write(fd, bytes + written, count - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw UpdateError(UpdateError::Kind::downloadFailed,
                                  strings::downloadFailed(std::strerror(errno)));
            written += std::size_t(n);
        }
        received += count;
        if (progress)
            progress(received, expected);
    };
    try {
        try {
            get(item.archiveURL, head, chunk, cancelled, true);
        } catch (const UpdateError& error) {
            // A connection cut before the announced end is a short body, whatever the transport says.
            if (error.kind() == UpdateError::Kind::downloadFailed && received > 0 && received < expected)
                throw UpdateError(UpdateError::Kind::lengthMismatch,
                                  strings::downloadTooShort(received, expected));
            throw;
        }
        // Catches a transfer that ended without an error but too early, including one with no body
        // at all.
        if (received != expected)
            throw UpdateError(UpdateError::Kind::lengthMismatch,
                              strings::downloadTooShort(received, expected));
        // Only the digest is compared here; item.signature is not looked at, and checking it is
        // SignatureVerifier's work.
        if (digest.finalize().hexString() != item.sha256)
            throw UpdateError(UpdateError::Kind::digestMismatch, strings::digestMismatch());
        // Delayed write errors can surface only in fsync or close, so both must succeed before the
        // download counts as complete.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            fd = -1;
            throw UpdateError(UpdateError::Kind::downloadFailed,
                              strings::downloadFailed(std::strerror(errno)));
        }
        fd = -1;
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        std::error_code ignored;
        // The overload with an error code does not throw when the removal fails, so the exception
        // rethrown below stays the original one.
        std::filesystem::remove(file, ignored);
        throw;
    }
}

} // namespace platform::update
