// The Discover feed read from a folder: the default feed when no feed host is set.

#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "Platform/cloud/FeedFolder.hpp"

#include <cstdlib>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::URL;
using platform::net::URLRequest;
using platform::net::URLResponse;

// The environment variable is looked at before the user defaults, and an empty value in either
// counts as not set.
bool DiscoverCatalogV3Endpoint::isHostConfigured() {
    const std::string key(hostSetting);
    if (const char* value = std::getenv(key.c_str()); value && *value)
        return true;
    auto value = platform::foundation::UserDefaults::standard().string(key);
    return value && !value->empty();
}

// The path is made absolute and normalised, so the endpoint does not depend on a later change of
// working directory.
DiscoverCatalogV3Endpoint DiscoverCatalogV3Endpoint::local(const fs::path& folder) {
    return DiscoverCatalogV3Endpoint{URL::fileURL(fs::absolute(folder).lexically_normal(), true)};
}

// A configured host wins over the folder. Without a host or a folder, the production endpoint is
// used.
DiscoverCatalogV3Endpoint DiscoverCatalogV3Endpoint::defaultEndpoint() {
    if (!isHostConfigured())
        if (auto folder = DefaultCatalog::feedFolder())
            return local(*folder);
    return production();
}

// The file URL is what marks an endpoint as local, and defaultFetch() chooses its transport by it.
std::optional<fs::path> DiscoverCatalogV3Endpoint::localFolder() const {
    if (!baseURL.isFileURL())
        return std::nullopt;
    return fs::path(baseURL.path());
}

namespace DiscoverCatalogV3Transport {

namespace {

// A coroutine of its own with its arguments by value, so nothing it reads belongs to the caller.
platform::core::Task<Result> answerFromFolder(fs::path folder, URLRequest request, std::int64_t limit) {
    URLResponse response;
    response.url = request.url;
    response.isHTTP = true;
    // The document's name below the folder; anything else is not the folder's to answer.
    std::string name;
    if (request.url && request.url->isFileURL()) {
        // Normalising first resolves any ".." in the request. For the folder /feed,
        // /feed/sections/a.json gives the name "sections/a.json", while /feed/../x becomes /x,
        // whose relative path starts with ".." and leaves the name empty.
        const fs::path asked = fs::path(request.url->path()).lexically_normal();
        const fs::path relative = asked.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..")
            name = relative.generic_string();
    }
    auto answer =
        platform::cloud::FeedFolder::answer(folder, name, request.value("If-None-Match").value_or(""));
    response.statusCode = answer.status;
    if (!answer.etag.empty())
        response.headers.emplace_back("ETag", answer.etag);
    if (answer.status == 200) {
        response.headers.emplace_back("Content-Type", "application/json");
        // Raises the same error as the network transport, so the loader reports it alike. A body
        // of exactly the limit passes.
        if (static_cast<std::int64_t>(answer.body.size()) > limit)
            throw ResponseTooLarge(limit);
    }
    co_return Result{Data(answer.body.data(), answer.body.size()), std::move(response)};
}

} // namespace

Fetch localFetch(fs::path folder) {
    // The folder must have the same absolute, normalised form as the requested path, because
    // lexically_relative compares them part by part without asking the disk.
    folder = fs::absolute(folder).lexically_normal();
    return [folder](URLRequest request, std::int64_t limit) {
        return answerFromFolder(folder, std::move(request), limit);
    };
}

Fetch defaultFetch(const DiscoverCatalogV3Endpoint& endpoint,
                   std::shared_ptr<platform::net::URLSession> session,
                   platform::foundation::UserDefaults& defaults) {
    // For a folder endpoint, the session and the defaults are not used.
    if (auto folder = endpoint.localFolder())
        return localFetch(*folder);
    return fallbackFetch(std::move(session), defaults);
}

} // namespace DiscoverCatalogV3Transport

} // namespace marivolt
