#pragma once

// A folder of content-addressed feed documents ("catalog.json" and "sections/<sha256>.json"), as
// a feed's HTTPS server answers requests for it. One set of rules for every way the folder is
// served (the record server's "--feed" and a client's offline fetch of the same folder):
// - only the two names are answered: "catalog.json", and "sections/" + 64 lower-case hex digits
//   + ".json"; any other path, a missing file and anything that is not a regular file (a link
//   included) is 404, so nothing outside the folder is ever read;
// - 200 carries the document with its SHA-256 in quotes as entity tag; a request whose
//   "If-None-Match" lists that tag (or "*") gets 304 without a body;
// - a document larger than the format allows (65,536 bytes for the manifest, 600,000 for a
//   section) is not served (500): no reader would take it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::cloud {

struct FeedFolder {
    static constexpr std::size_t kMaximumManifestBytes = 65536;
    static constexpr std::size_t kMaximumSectionBytes = 600000;

    struct Answer {
        int status = 404;
        std::string etag; // with its quotes; set for 200 and 304
        std::string body; // the document for 200
    };

    // `path` is the request's path below the feed's base ("catalog.json", "sections/<d>.json").
    static Answer answer(const std::filesystem::path& folder, std::string_view path,
                         std::string_view ifNoneMatch);
    // Whether an "If-None-Match" value lists `etag` (weak tags compare by their opaque part).
    static bool matches(std::string_view ifNoneMatch, std::string_view etag);
};

} // namespace platform::cloud
