/*
 * Answers lookups as an empty container would and throws on writes. A fetch gives a not-found
 * error for each id, queries give an empty page and an asset lookup gives nothing. No state is
 * kept, so calls may come in any order.
 */
#include "Platform/cloud/server/AbsentRecordStore.hpp"

#include "Platform/foundation/Json.hpp"

namespace platform::cloud::server {

// Results keep the order of the ids, and a repeated id gets a result each time. A missing record
// is an error in its own slot, not an exception that ends the whole fetch.
std::vector<RecordResult> AbsentRecordStore::fetch(const std::vector<RecordID>& ids, const DesiredKeys&) {
    std::vector<RecordResult> results;
    for (const auto& id : ids)
        results.push_back(
            RecordResult{nullptr, std::make_shared<Error>(Error::Code::unknownItem,
                                                          "Record not found: " + id.description())});
    return results;
}

ModifyResult AbsentRecordStore::modify(const ModifyRequest&, const RecordID&) {
    throw Error(Error::Code::internalError, "A write reached a container that is not open");
}

QueryPage AbsentRecordStore::query(const Query&, const ZoneID&, const DesiredKeys&, int) {
    return {};
}

QueryPage AbsentRecordStore::queryAfter(const QueryCursor::State&, const DesiredKeys&, int) {
    return {};
}

// The callbacks throw only when an asset is coded; asking for the coding succeeds.
wire::AssetCoding AbsentRecordStore::assetCoding() {
    wire::AssetCoding coding;
    coding.encode = [](const Asset&) -> wire::Json {
        throw Error(Error::Code::internalError, "The container holds no assets");
    };
    coding.decode = [](const std::string& sha256, std::uint64_t) -> Asset {
        throw Error(Error::Code::assetFileNotFound, "The asset " + sha256 + " was not uploaded");
    };
    return coding;
}

void AbsentRecordStore::putAsset(const std::string&, std::string_view) {
    throw Error(Error::Code::internalError, "A write reached a container that is not open");
}

std::optional<StoredAsset> AbsentRecordStore::asset(const std::string&) {
    return std::nullopt;
}

} // namespace platform::cloud::server
