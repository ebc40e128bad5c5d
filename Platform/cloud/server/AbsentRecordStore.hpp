#pragma once

#include "Platform/cloud/server/RecordStore.hpp"

namespace platform::cloud::server {

// The store of a container the server serves but that holds nothing yet: reads find nothing
// and create nothing, so anonymous readers cannot make the server open files. The first write
// opens the real store instead (writes never reach this one: they throw internalError).
class AbsentRecordStore : public RecordStore {
public:
    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids,
                                    const DesiredKeys& desiredKeys) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user) override;
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                    int limit) override;
    QueryPage queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                         int limit) override;
    wire::AssetCoding assetCoding() override;
    void putAsset(const std::string& sha256, std::string_view bytes) override;
    std::optional<StoredAsset> asset(const std::string& sha256) override;
};

} // namespace platform::cloud::server
