/*
 * Serves one container's records and assets from a single LocalEngine. Record calls go straight to
 * the engine, while assets are plain files in its asset folder, named by the key the caller gives.
 * An upload passes through putAsset() first; the decode function from assetCoding() then turns a
 * digest and size into that file, and asset() reads it back in pieces. The engine is the only
 * state the calls share.
 */
#include "Platform/cloud/server/SqliteRecordStore.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace platform::cloud::server {

namespace fs = std::filesystem;
using wire::Json;

SqliteRecordStore::SqliteRecordStore(const fs::path& folder, const std::string& container,
                                     std::function<Date()> now)
    : engine_(folder / (container + ".sqlite"), folder / (container + ".assets"), std::move(now)) {
    // Both settings are made before the constructor returns, so no call through the store can
    // reach the engine without them.
    engine_.setFullSynchronous();
    engine_.setHandsOutAssets(false);
}

std::vector<RecordResult> SqliteRecordStore::fetch(const std::vector<RecordID>& ids,
                                                   const DesiredKeys& desiredKeys) {
    // This interface carries no per-operation settings, so the engine gets a default configuration
    // and an empty last argument.
    return engine_.fetch(ids, desiredKeys, OperationConfiguration{}, {});
}

ModifyResult SqliteRecordStore::modify(const ModifyRequest& request, const RecordID& user) {
    return engine_.modify(request, user);
}

QueryPage SqliteRecordStore::query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                   int limit) {
    return engine_.query(query, zone, desiredKeys, limit);
}

QueryPage SqliteRecordStore::queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                        int limit) {
    return engine_.queryAfter(position, desiredKeys, limit);
}

QueryPage SqliteRecordStore::writeQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                        int limit, foundation::JsonTextWriter& out,
                                        const wire::AssetCoding& assets) {
    return engine_.writePage(query, zone, desiredKeys, limit, out, assets);
}

QueryPage SqliteRecordStore::writeQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                             int limit, foundation::JsonTextWriter& out,
                                             const wire::AssetCoding& assets) {
    return engine_.writePageAfter(position, desiredKeys, limit, out, assets);
}

QueryPage SqliteRecordStore::writeCompactQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                               int limit, wire::CompactPageWriter& out,
                                               const wire::AssetCoding& assets) {
    return engine_.writePage(query, zone, desiredKeys, limit, out, assets);
}

QueryPage SqliteRecordStore::writeCompactQueryAfter(const QueryCursor::State& position,
                                                    const DesiredKeys& desiredKeys, int limit,
                                                    wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
    return engine_.writePageAfter(position, desiredKeys, limit, out, assets);
}

std::optional<QueryPage> SqliteRecordStore::writeMarkedCompactQueryAfter(const QueryCursor::State& position,
                                                                         const DesiredKeys& desiredKeys, int limit,
                                                                         wire::CompactPageWriter& out,
                                                                         const wire::AssetCoding& assets,
                                                                         ChangeMark& mark) {
    // The engine has a mark type of its own, so its two counts are copied across. The caller's
    // mark is assigned only after the page is written, and keeps its old value if the engine
    // throws.
    LocalEngine::ChangeMark read;
    QueryPage page = engine_.writePageAfter(position, desiredKeys, limit, out, assets, read);
    mark = ChangeMark{read.ownChanges, read.otherChanges};
    return page;
}

std::optional<RecordStore::ChangeMark> SqliteRecordStore::changeMark() {
    auto mark = engine_.changeMark();
    // Holds a value on every return, which is what marksChanges() promises.
    return ChangeMark{mark.ownChanges, mark.otherChanges};
}

wire::AssetCoding SqliteRecordStore::assetCoding() {
    // The decode function keeps a pointer to this store, so the coding and its copies must not be
    // called after the store is gone.
    wire::AssetCoding coding;
    // Stored assets are named by their digest.
    coding.encode = [](const Asset& asset) {
        std::error_code error;
        // With the error code passed in, a file that cannot be measured is encoded with size 0
        // instead of throwing.
        auto size = fs::file_size(asset.fileURL, error);
        // The digest is read from the file name, not computed: a path ending in
        // "notes.assets/ab12" gives "ab12".
        return Json{{"sha256", asset.fileURL.filename().string()}, {"size", error ? 0 : size}};
    };
    coding.decode = [this](const std::string& sha256, std::uint64_t size) {
        auto file = engine_.assetFolder() / sha256;
        std::error_code error;
        // One call answers two questions: an error means there is no usable file, and a value is
        // checked against the size the caller declared. A stored file of 1000 bytes declared as
        // 999 is refused.
        auto stored = fs::file_size(file, error);
        if (error)
            throw Error(Error::Code::assetFileNotFound, "The asset " + sha256 + " was not uploaded");
        if (stored != size)
            throw Error(Error::Code::invalidArguments, "The asset " + sha256 + " has another size");
        return Asset(file);
    };
    return coding;
}

void SqliteRecordStore::putAsset(const std::string& sha256, std::string_view bytes) {
    auto target = engine_.assetFolder() / sha256;
    std::error_code error;
    // Repeating an upload costs nothing: the stored file stays as it is and the new bytes are not
    // looked at.
    if (fs::exists(target, error))
        return;
    // Written aside, synced, read-only, then renamed: a stored asset is whole or absent.
    auto partial = engine_.assetFolder() / ("." + sha256 + "." + foundation::UUID().uuidString());
    // The fresh UUID in the name keeps two uploads of one asset in separate files, and O_EXCL
    // refuses to open an existing one. Mode 0444 applies to later opens, so this descriptor can
    // still write.
    int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (descriptor < 0)
        throw Error(Error::Code::internalError, "The asset cannot be stored");
    bool written = true;
    // A write may take fewer bytes than offered. If 4096 of 10000 go out, the next round starts at
    // 4096 with 5904 left. Empty input skips the loop and stores an empty file.
    for (std::size_t done = 0; written && done < bytes.size();) {
        auto count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    // Must come before the rename, or a crash could leave the final name on a file whose bytes
    // never reached the disk.
    written = written && ::fsync(descriptor) == 0;
    ::close(descriptor);
    // A rename replaces its target in one step, so when two uploads of one asset race, readers
    // find a whole file whichever finishes last.
    if (!written || ::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        throw Error(Error::Code::internalError, "The asset cannot be stored");
    }
}

std::optional<StoredAsset> SqliteRecordStore::asset(const std::string& sha256) {
    auto file = engine_.assetFolder() / sha256;
    std::error_code error;
    // A missing file is an ordinary empty result; one that exists but cannot be opened or measured
    // throws below.
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    // Shared because std::function needs a copyable callable and a file stream is not one. Copies
    // of the reader therefore share one stream and its position, and must not run at the same
    // time.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    auto size = fs::file_size(file, error);
    if (!*stream || error)
        throw Error(Error::Code::assetNotAvailable, "The asset cannot be read");
    StoredAsset stored;
    stored.size = size;
    stored.read = [stream](std::uint64_t offset, std::size_t length) {
        std::string buffer(length, '\0');
        // A read that hits the end of the file leaves the stream failed, and the next seek would
        // then do nothing.
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // Cuts the buffer to what was read: offset 900 and length 200 in a 1000-byte file give 100
        // bytes, and an offset at the end gives an empty string.
        buffer.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, stream->gcount())));
        return buffer;
    };
    return stored;
}

} // namespace platform::cloud::server
