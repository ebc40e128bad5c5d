// The simulated system's legacy aerial asset service. At start it reads the legacy manifest
// ("Customer/entries.json" of its folder) and writes "Aerial.sqlite" in its folder: a SQLite
// database of the assets whose videos it found (the manifest's video URL, else the asset's file
// in "Customer/4KSDR240FPS"). The database is built beside its place and renamed over it, so a
// reader sees the old one or the new one. Then it waits until a signal ends it.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/AerialLayout.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::host::AerialLayout;

// One row of the database. `name` may be empty, but `video` is set for each asset that
// assetsWithVideos returns.
struct Asset {
    std::string id;
    std::string name;
    std::string video;
};

// Keeps manifest order. An unreadable manifest gives an empty list rather than a failure, so main
// then still replaces the database with one that has no rows.
std::vector<Asset> assetsWithVideos() {
    std::vector<Asset> found;
    platform::foundation::Json manifest;
    try {
        manifest = platform::foundation::Json::parse(
            platform::foundation::readFile(AerialLayout::legacyEntries(), 16 << 20).toString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "idleassetsd: no readable manifest: %s\n", error.what());
        return found;
    }
    if (!manifest.is_object() || !manifest.contains("assets") || !manifest["assets"].is_array()) {
        std::fprintf(stderr, "idleassetsd: the manifest has no assets\n");
        return found;
    }
    for (const auto& asset : manifest["assets"]) {
        // A malformed entry is skipped on its own; the rest of the manifest still counts.
        if (!asset.is_object() || !asset.contains("id") || !asset["id"].is_string()) {
            continue;
        }
        Asset entry;
        entry.id = asset["id"].get<std::string>();
        if (asset.contains("localizedNameKey") && asset["localizedNameKey"].is_string()) {
            entry.name = asset["localizedNameKey"].get<std::string>();
        }
        std::vector<fs::path> candidates;
        if (asset.contains("url-4K-SDR-240FPS") && asset["url-4K-SDR-240FPS"].is_string()) {
            if (auto file = AerialLayout::fileForURL(asset["url-4K-SDR-240FPS"].get<std::string>())) {
                candidates.push_back(*file);
            }
        }
        // The id becomes a file name here: "A1" gives "A1.mov" in the videos folder. An id such as
        // "../x" would lead out of that folder, so it gets no such candidate, though its URL may
        // still supply a video.
        if (entry.id.find('/') == std::string::npos && entry.id != "." && entry.id != "..") {
            candidates.push_back(AerialLayout::legacyVideosFolder() / (entry.id + ".mov"));
        }
        // Order matters: the first regular, non-empty file wins, so the file from the URL goes
        // before the one named after the id.
        for (const auto& candidate : candidates) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error) && fs::file_size(candidate, error) > 0) {
                entry.video = candidate.string();
                break;
            }
        }
        if (!entry.video.empty()) {
            found.push_back(std::move(entry));
        }
    }
    return found;
}

// `ok` carries the first failure forward: later steps are skipped, while the clean-up below still
// runs.
bool writeDatabase(const std::vector<Asset>& assets) {
    const fs::path destination = AerialLayout::legacyDatabase();
    // It has to share the destination's folder, as a rename cannot cross file systems. Process 42
    // writes ".Aerial.sqlite.42".
    const fs::path temporary = destination.parent_path() / (".Aerial.sqlite." + std::to_string(::getpid()));
    std::error_code error;
    // A leftover file under the same process number would already hold the table and make CREATE
    // TABLE fail.
    fs::remove(temporary, error);
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(temporary.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db,
                     "CREATE TABLE assets (id TEXT PRIMARY KEY, name TEXT NOT NULL, video TEXT NOT NULL);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    // When two assets share an id, the later one replaces the earlier instead of failing on the
    // primary key.
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO assets (id, name, video) VALUES (?, ?, ?)", -1,
                                  &insert, nullptr) == SQLITE_OK;
    for (const auto& asset : assets) {
        if (!ok) {
            break;
        }
        sqlite3_bind_text(insert, 1, asset.id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, asset.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, asset.video.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // The statement must be reset before the next asset's values can be bound.
        sqlite3_reset(insert);
    }
    // An unfinalized statement would keep sqlite3_close from closing the connection. Finalizing
    // null does nothing.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        // The message belongs to the connection, so it is read before the close.
        std::fprintf(stderr, "idleassetsd: cannot write the database: %s\n", db ? sqlite3_errmsg(db) : "");
    }
    sqlite3_close(db);
    if (ok) {
        fs::rename(temporary, destination, error);
        ok = !error;
    }
    // Reached after a failed build or a failed rename; the previous database stays in place.
    if (!ok) {
        fs::remove(temporary, error);
    }
    return ok;
}

} // namespace

int main() {
    const auto assets = assetsWithVideos();
    if (writeDatabase(assets)) {
        std::printf("idleassetsd: %zu assets\n", assets.size());
        // The loop below never returns, so buffered output would not be flushed at exit.
        std::fflush(stdout);
    }
    for (;;) {
        ::pause();
    }
}
