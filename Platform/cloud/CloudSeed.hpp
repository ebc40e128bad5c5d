#pragma once

// A seed: a set of records published with a product (a default catalog), kept in a folder as
// "seed.json" (its revision, container and publisher), "records.json" (the records in the record
// server's JSON form, assets named by their SHA-256) and "assets/<sha256>" (the asset files). A store that
// lacks the seed's revision loads it once; a newer revision replaces the seed's own records and leaves every
// other record alone.
//
// The seed's records are written by a publisher user of their own, so the creator-only rule
// keeps every other user from changing or deleting them. A marker record ("CloudSeed", named
// "_cloudSeed-<publisher>") holds the loaded revision and the names of the seed's records.

#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::cloud {

class LocalEngine;

// A seed folder that cannot be read: a missing or malformed "seed.json", an asset that is
// missing or differs from its digest or size.
class SeedError : public std::runtime_error {
public:
    explicit SeedError(const std::string& message) : std::runtime_error(message) {}
};

struct CloudSeed {
    static constexpr const char* kFormat = "marivolt.cloud.seed";
    static constexpr int kVersion = 1;
    static constexpr const char* kIndexFile = "seed.json";      // format, version, revision, ...
    static constexpr const char* kRecordsFile = "records.json"; // the records
    static constexpr const char* kAssetFolder = "assets";
    static constexpr const char* kMarkerType = "CloudSeed";
    static constexpr std::size_t kMaximumRecordsBytes = 32u * 1024 * 1024;

    std::string revision;
    // The container the seed belongs to.
    std::string container;
    // The record name of the user that publishes the seed's records.
    std::string publisher;
    // Records with their creation dates (kept when a store loads them) and assets naming files.
    std::vector<RecordPtr> records;

    // The name of the marker record of a publisher's seed.
    static std::string markerName(const std::string& publisher);

    // Writes the folder: each asset file copied to "assets/<sha256>" (once per content), then
    // "records.json" and last "seed.json", each replaced atomically. Throws SeedError or std::system_error.
    void write(const std::filesystem::path& folder) const;
    // Reads a folder written by write(); the assets name the folder's files after their size and
    // digest were checked. Throws SeedError.
    static CloudSeed read(const std::filesystem::path& folder);
    // Only the revision, container and publisher ("seed.json" alone).
    static CloudSeed readHeader(const std::filesystem::path& folder);

    struct LoadResult {
        bool loaded = false; // false: the store held this revision already and nothing was written
        std::string revision;
        std::size_t saved = 0;   // seed records written
        std::size_t removed = 0; // records of an earlier revision that this one no longer has
        std::size_t kept = 0;    // seed names held by another user's record, left as they are
    };
    // Loads the seed in `folder` into the store of a local engine (its database file and asset
    // folder), unless the store holds this revision. Opens an engine of its own on the files,
    // which is closed before it returns. Throws SeedError or the engine's Error.
    static LoadResult load(const std::filesystem::path& folder, const std::filesystem::path& databaseFile,
                           const std::filesystem::path& assetFolder);
};

} // namespace platform::cloud
