/*
 * Puts one LocalEngine behind the RecordStore interface, for records and asset files alike. The
 * plain, JSON and compact queries each come as a pair: one call starts from a query and a zone,
 * the other carries on from a cursor position. Assets must be put before a record naming them is
 * decoded.
 */
#pragma once

#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/server/RecordStore.hpp"

#include <filesystem>
#include <functional>

namespace platform::cloud::server {

// A container on the local engine: "<folder>/<container>.sqlite" (every commit synced before its
// answer leaves) and its assets as files "<folder>/<container>.assets/<sha256>".
class SqliteRecordStore : public RecordStore {
public:
    // The engine takes its current date from now, so a caller can supply its own clock.
    SqliteRecordStore(const std::filesystem::path& folder, const std::string& container,
                      std::function<Date()> now);

    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids,
                                    const DesiredKeys& desiredKeys) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user) override;
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                    int limit) override;
    QueryPage queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                         int limit) override;
    // Pages written from the stored archives' bytes (LocalEngine::writePage).
    QueryPage writeQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                         foundation::JsonTextWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                              foundation::JsonTextWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeCompactQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                                wire::CompactPageWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeCompactQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                                     wire::CompactPageWriter& out, const wire::AssetCoding& assets) override;
    std::optional<ChangeMark> changeMark() override;
    // The mark is an output, set once the page is written. The returned page is present whenever
    // the call does not throw.
    std::optional<QueryPage> writeMarkedCompactQueryAfter(const QueryCursor::State& position,
                                                          const DesiredKeys& desiredKeys, int limit,
                                                          wire::CompactPageWriter& out,
                                                          const wire::AssetCoding& assets, ChangeMark& mark) override;
    // Constant because changeMark() here returns a value each time; the two must stay in
    // agreement.
    bool marksChanges() const override { return true; }
    // The result refers back to this store, which must outlive it.
    wire::AssetCoding assetCoding() override;
    void putAsset(const std::string& sha256, std::string_view bytes) override;
    // Empty when there is no such file. The returned reader holds the file open by itself.
    std::optional<StoredAsset> asset(const std::string& sha256) override;

private:
    // Held by value, so the engine lives exactly as long as the store.
    LocalEngine engine_;
};

} // namespace platform::cloud::server
