// The simulated system's aerial wallpaper extension. At its first start, when the user has no
// aerial catalog, it creates one from its built-in catalog ("aerials/manifest/entries.json",
// with "manifest.source" naming the built-in generation: the path of the resource archive URL
// carried in its own executable). At every start it loads the user's catalog and finds each
// aerial's video, then answers over IPC (service "com.apple.wallpaper.aerials", this user only):
//   "videoForAerial" (String -> String): the video file an aerial identifier plays, "" if none;
//   "status" (None -> String): a JSON object of what it loaded.
// A signal (SIGTERM, SIGINT) ends it.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/ipc/Route.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::host::AerialLayout;

struct Loaded {
    std::string catalog;
    std::string generation;
    bool createdCatalog = false;
    std::map<std::string, std::string> videos; // id -> file ("" when the file is missing)
    std::string error;
};

std::string urlPath(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return slash == std::string::npos ? std::string() : url.substr(slash);
}

Loaded load() {
    Loaded loaded;
    loaded.catalog = AerialLayout::userCatalog().string();
    std::string self;
    try {
        self = platform::foundation::readFile("/proc/self/exe", 256 << 20).toString();
    } catch (const std::exception&) {
    }
    if (auto url = AerialLayout::embeddedResourceURL(self)) {
        loaded.generation = urlPath(*url);
    }
    std::error_code error;
    if (!fs::exists(AerialLayout::userCatalog(), error)) {
        try {
            const auto builtIn = platform::foundation::readFile(AerialLayout::builtInCatalog(), 16 << 20);
            fs::create_directories(AerialLayout::userCatalog().parent_path());
            // The source first: a catalog that exists always has its source beside it.
            platform::foundation::writeFileAtomically(
                AerialLayout::userCatalogSource(), platform::foundation::Data::fromString(loaded.generation));
            platform::foundation::writeFileAtomically(AerialLayout::userCatalog(), builtIn);
            loaded.createdCatalog = true;
        } catch (const std::exception& failure) {
            loaded.error = std::string("cannot create the catalog: ") + failure.what();
            return loaded;
        }
    }
    try {
        const Json catalog =
            Json::parse(platform::foundation::readFile(AerialLayout::userCatalog(), 16 << 20).toString());
        for (const auto& asset : catalog.at("assets")) {
            if (!asset.is_object() || !asset.contains("id") || !asset["id"].is_string()) {
                continue;
            }
            std::string video;
            if (asset.contains("url-4K-SDR-240FPS") && asset["url-4K-SDR-240FPS"].is_string()) {
                if (auto file = AerialLayout::fileForURL(asset["url-4K-SDR-240FPS"].get<std::string>());
                    file && fs::is_regular_file(*file, error)) {
                    video = file->string();
                }
            }
            loaded.videos[asset["id"].get<std::string>()] = video;
        }
    } catch (const std::exception& failure) {
        loaded.error = std::string("cannot read the catalog: ") + failure.what();
    }
    return loaded;
}

std::string statusText(const Loaded& loaded) {
    Json aerials = Json::array();
    for (const auto& [id, video] : loaded.videos) {
        aerials.push_back(Json{{"id", id}, {"video", video}});
    }
    Json status{{"pid", ::getpid()},
                {"catalog", loaded.catalog},
                {"generation", loaded.generation},
                {"createdCatalog", loaded.createdCatalog},
                {"aerials", aerials}};
    if (!loaded.error.empty()) {
        status["error"] = loaded.error;
    }
    return status.dump();
}

} // namespace

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const Loaded loaded = load();
    if (!loaded.error.empty()) {
        std::fprintf(stderr, "WallpaperAerialsExtension: %s\n", loaded.error.c_str());
    }
    using namespace platform::ipc;
    RouteServer server(std::string(AerialLayout::extensionServiceName), ServiceScope::user,
                       PeerRequirement::sameUser());
    server.registerRoute(Route<std::string, std::string>{"videoForAerial"},
                         std::function<std::string(const std::string&)>([&loaded](const std::string& id) {
                             auto found = loaded.videos.find(id);
                             return found == loaded.videos.end() ? std::string() : found->second;
                         }));
    server.registerRoute(Route<NoMessage, std::string>{"status"},
                         std::function<std::string(const NoMessage&)>(
                             [&loaded](const NoMessage&) { return statusText(loaded); }));
    try {
        server.start();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "WallpaperAerialsExtension: cannot serve: %s\n", failure.what());
        return 1;
    }
    int signal = 0;
    sigwait(&stop, &signal);
    server.stop();
    return 0;
}
