#pragma once

#include "Platform/cloud/CompactPage.hpp"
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

    // The same pages with their records written to `out` as wire::writeRecord writes them, under
    // `assets`, the page's records left empty: a query's answer. A store that can write its stored
    // bytes straight to text does so; this one writes the records it makes.
    virtual QueryPage writeQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                 int limit, foundation::JsonTextWriter& out, const wire::AssetCoding& assets) {
        return written(this->query(query, zone, desiredKeys, limit), out, assets);
    }
    virtual QueryPage writeQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                      int limit, foundation::JsonTextWriter& out,
                                      const wire::AssetCoding& assets) {
        return written(queryAfter(position, desiredKeys, limit), out, assets);
    }

    // The same pages appended to a compact page (wire::CompactPageWriter) instead.
    virtual QueryPage writeCompactQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                        int limit, wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
        return appended(this->query(query, zone, desiredKeys, limit), out, assets);
    }
    virtual QueryPage writeCompactQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                             int limit, wire::CompactPageWriter& out,
                                             const wire::AssetCoding& assets) {
        return appended(queryAfter(position, desiredKeys, limit), out, assets);
    }

    // A mark of the store's content that differs once anything may have changed it since it was
    // taken: a write by this server or by another writer of the same store. nullopt: this store
    // cannot tell, and nothing read from it is kept for a later answer.
    struct ChangeMark {
        std::int64_t ownChanges = 0;
        std::int64_t otherChanges = 0;
        bool operator==(const ChangeMark&) const = default;
    };
    virtual std::optional<ChangeMark> changeMark() { return std::nullopt; }
    // writeCompactQueryAfter with the mark of the state the page was read from (taken with the
    // read, where the store can), or nullopt for a store that cannot tell.
    virtual std::optional<QueryPage> writeMarkedCompactQueryAfter(const QueryCursor::State&, const DesiredKeys&,
                                                                  int, wire::CompactPageWriter&,
                                                                  const wire::AssetCoding&, ChangeMark&) {
        return std::nullopt;
    }
    virtual bool marksChanges() const { return false; }

    // How records name stored assets on the wire: {"sha256", "size"}; decoding fails with
    // assetFileNotFound for an asset that was not uploaded.
    virtual wire::AssetCoding assetCoding() = 0;
    // Stores bytes whose digest was checked; storing them again is harmless.
    virtual void putAsset(const std::string& sha256, std::string_view bytes) = 0;
    virtual std::optional<StoredAsset> asset(const std::string& sha256) = 0;

private:
    static QueryPage written(QueryPage page, foundation::JsonTextWriter& out, const wire::AssetCoding& assets) {
        for (const auto& record : page.records)
            wire::writeRecord(out, *record, &assets);
        page.records.clear();
        return page;
    }
    static QueryPage appended(QueryPage page, wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
        for (const auto& record : page.records)
            out.record(*record, &assets);
        page.records.clear();
        return page;
    }
};

} // namespace platform::cloud::server
