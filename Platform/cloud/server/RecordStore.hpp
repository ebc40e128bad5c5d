#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/Wire.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cloud::server {

// A stored asset as the HTTP layer streams it: its size and a reader of any range.
struct StoredAsset {
    std::uint64_t size = 0;
    // Up to `length` bytes from `offset`; empty at the end. Throws Error when the store fails.
    std::function<std::string(std::uint64_t offset, std::size_t length)> read;
};

// The records and assets of one container as the record server keeps them: the local engine on
// a SQLite file per container, or PostgreSQL. Every call throws Error for a failure of the whole
// request. Thread-safe.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    virtual std::vector<RecordResult> fetch(const std::vector<RecordID>& ids,
                                            const DesiredKeys& desiredKeys) = 0;
    // One transaction; creator and last modifier are `user`.
    virtual ModifyResult modify(const ModifyRequest& request, const RecordID& user) = 0;
    virtual QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                            int limit) = 0;
    // The page after a position of this store's cursors (rebuilt from a sealed cursor).
    virtual QueryPage queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                 int limit) = 0;

    // How records name stored assets on the wire: {"sha256", "size"}; decoding fails with
    // assetFileNotFound for an asset that was not uploaded.
    virtual wire::AssetCoding assetCoding() = 0;
    // Stores bytes whose digest was checked; storing them again is harmless.
    virtual void putAsset(const std::string& sha256, std::string_view bytes) = 0;
    virtual std::optional<StoredAsset> asset(const std::string& sha256) = 0;
};

} // namespace platform::cloud::server
