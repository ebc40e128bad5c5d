/*
 * Turns a set of records into a seed folder, reads such a folder back, and brings a local store up
 * to the folder's revision. Writing and reading each give the wire coder an asset callback, so an
 * asset travels as a digest and size in the JSON and as a file beside it. Loading compares the
 * index's revision with the store's marker record first; only when they differ does it read and
 * verify the whole folder, save the records as the publisher, delete those dropped since the
 * marker was written, and write the new marker last.
 */
#include "Platform/cloud/CloudSeed.hpp"

#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace platform::cloud {

namespace fs = std::filesystem;
using foundation::Json;

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw SeedError("cloud seed: " + message);
}

// Turns both a failed read and malformed JSON into a SeedError that names the file, so callers
// have one type to catch for a bad folder.
Json parseFile(const fs::path& file, std::size_t maximumBytes) {
    try {
        return foundation::parseJson(foundation::readFile(file, maximumBytes));
    } catch (const std::system_error& error) {
        refuse(file.string() + ": " + error.what());
    } catch (const foundation::JsonError& error) {
        refuse(file.string() + ": " + error.what());
    }
}

// The index gets a limit of its own, 65,536 bytes, since it holds a few short strings;
// records.json may take 33,554,432.
Json parseIndex(const fs::path& folder) {
    return parseFile(folder / CloudSeed::kIndexFile, 64 * 1024);
}

// An absent key, a value that is not a string and an empty string are all refused alike, so a
// caller can use the result without checking it.
std::string requireText(const Json& index, const char* key) {
    const Json* value = foundation::json::find(index, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        refuse(std::string("seed.json has no \"") + key + "\"");
    return value->get<std::string>();
}

CloudSeed headerOf(const Json& index) {
    if (!index.is_object())
        refuse("seed.json is not an object");
    if (requireText(index, "format") != CloudSeed::kFormat)
        refuse("seed.json is not a cloud seed");
    // The integer test comes before the conversion, so a version given as text is refused as
    // unsupported instead of being converted.
    const Json* version = foundation::json::find(index, "version");
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != CloudSeed::kVersion)
        refuse("seed.json has an unsupported version");
    // Fills the three header fields and leaves the records empty; read() adds them afterwards.
    CloudSeed seed;
    seed.revision = requireText(index, "revision");
    seed.container = requireText(index, "container");
    seed.publisher = requireText(index, "publisher");
    if (!foundation::isSafeIdentifier(seed.container))
        refuse("the seed's container is not an identifier");
    return seed;
}

// The names listed by a marker record.
std::set<std::string> listedNames(const Record& marker) {
    // A marker without a "records" list gives an empty set, and elements that are not text are
    // skipped. For load() an empty set means that there is nothing to delete.
    std::set<std::string> names;
    if (const FieldValue* value = marker.valueForKey("records"))
        if (const auto* list = value->list())
            for (const auto& element : *list)
                if (const auto* text = element.string())
                    names.insert(*text);
    return names;
}

// Compares record names alone, not zones. A record without a creator belongs to nobody here, so
// load() leaves it as it is.
bool createdBy(const Record& record, const RecordID& user) {
    return record.creatorUserRecordID() && record.creatorUserRecordID()->recordName == user.recordName;
}

} // namespace

// For the publisher "shop" this gives "_cloudSeed-shop". The publisher is part of the name so that
// seeds of different publishers in one store each have a marker of their own.
std::string CloudSeed::markerName(const std::string& publisher) {
    return "_cloudSeed-" + publisher;
}

void CloudSeed::write(const fs::path& folder) const {
    const fs::path assets = folder / kAssetFolder;
    fs::create_directories(assets);
    std::map<fs::path, std::pair<std::string, std::uint64_t>> digests; // by source file
    wire::AssetCoding coding;
    coding.encode = [&](const Asset& asset) {
        // A file used by several records is hashed and copied once, as its path is looked up
        // first. Two paths with the same content still end in one stored file, because that file
        // is named by the digest.
        auto known = digests.find(asset.fileURL);
        if (known == digests.end()) {
            std::error_code error;
            const auto size = fs::file_size(asset.fileURL, error);
            if (error)
                refuse("asset " + asset.fileURL.string() + ": " + error.message());
            const std::string digest = foundation::Sha256::hashFile(asset.fileURL).hexString();
            const fs::path stored = assets / digest;
            if (!fs::exists(stored)) {
                // The copy is made under a partial name and then renamed within the same folder,
                // so a file that bears a digest as its name is a finished copy. The exists() test
                // above relies on that. A partial file left by an interrupted run is overwritten.
                const fs::path partial = assets / ("." + digest + ".partial");
                fs::copy_file(asset.fileURL, partial, fs::copy_options::overwrite_existing);
                fs::rename(partial, stored);
            }
            known = digests.emplace(asset.fileURL, std::make_pair(digest, static_cast<std::uint64_t>(size)))
                        .first;
        }
        Json out = Json::object();
        out["sha256"] = known->second.first;
        out["size"] = known->second.second;
        return out;
    };
    Json index = Json::object();
    index["format"] = kFormat;
    index["version"] = kVersion;
    index["revision"] = revision;
    index["container"] = container;
    index["publisher"] = publisher;
    Json list = Json::array();
    // The encode callback runs in here, so every asset file is in place before either JSON file
    // that refers to it is written.
    for (const auto& record : records)
        list.push_back(wire::encodeRecord(*record, &coding));
    const auto readable =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const foundation::JsonWriteOptions options{
        .sortedKeys = false, .escapeSlashes = false, .prettyPrinted = true};
    // The records first, the small index that names the revision last: a start that finds the
    // revision loaded reads only the index.
    foundation::writeFileAtomically(folder / kRecordsFile, foundation::writeJsonData(list, options),
                                    readable);
    foundation::writeFileAtomically(folder / kIndexFile, foundation::writeJsonData(index, options), readable);
}

CloudSeed CloudSeed::readHeader(const fs::path& folder) {
    return headerOf(parseIndex(folder));
}

CloudSeed CloudSeed::read(const fs::path& folder) {
    const Json index = parseIndex(folder);
    CloudSeed seed = headerOf(index);
    const fs::path assets = folder / kAssetFolder;
    std::set<std::string> verified;
    wire::AssetCoding coding;
    coding.decode = [&](const std::string& sha256, std::uint64_t size) {
        const fs::path file = assets / sha256;
        std::error_code error;
        // The size is compared for each use of an asset, the digest only once per file. A second
        // record that names the same digest with another size is therefore still refused, without
        // hashing the file again.
        const auto actual = fs::file_size(file, error);
        if (error || actual != size)
            refuse("asset " + sha256 + " is missing or has another size");
        if (!verified.contains(sha256)) {
            if (foundation::Sha256::hashFile(file).hexString() != sha256)
                refuse("asset " + sha256 + " differs from its digest");
            verified.insert(sha256);
        }
        return Asset(file);
    };
    const Json records = parseFile(folder / kRecordsFile, kMaximumRecordsBytes);
    if (!records.is_array())
        refuse("records.json is not a list of records");
    std::set<std::string> names;
    for (const Json& json : records) {
        RecordPtr record;
        try {
            record = wire::decodeRecord(json, &coding);
        } catch (const Error& error) {
            refuse(std::string("a record cannot be read: ") + error.what());
        }
        // load() saves its marker under this name in the same store, so a seed record of that name
        // would be overwritten by it.
        if (record->recordID().recordName == markerName(seed.publisher) ||
            record->recordType() == kMarkerType)
            refuse("the seed holds a record named like its marker");
        // Names must be unique without regard to the zone, since the marker lists bare names and
        // load() compares revisions of the seed by them.
        if (!names.insert(record->recordID().recordName).second)
            refuse("the record " + record->recordID().recordName + " is listed twice");
        seed.records.push_back(std::move(record));
    }
    return seed;
}

CloudSeed::LoadResult CloudSeed::load(const fs::path& folder, const fs::path& databaseFile,
                                      const fs::path& assetFolder) {
    const CloudSeed header = readHeader(folder);
    LoadResult result;
    result.revision = header.revision;

    // Each record keeps the creation date the seed gives it: the engine's clock is set to that
    // date before the record is saved (this engine is ours alone, one call at a time).
    auto clock = std::make_shared<Date>(Date::now());
    // The engine's callback shares ownership of the date, so load() can change the engine's time
    // through the pointer while the engine is open.
    LocalEngine engine(databaseFile, assetFolder, [clock] { return *clock; });
    engine.setCreatorOnlyWrites(true);
    const RecordID publisher(header.publisher);
    const RecordID markerID(markerName(header.publisher));

    RecordPtr marker = engine.fetch(markerID);
    // With the marker dropped the seed loads in full and the list of previous names stays empty,
    // so no record is deleted on the word of a list another user wrote.
    if (marker && !(createdBy(*marker, publisher) && marker->lastModifiedUserRecordID() &&
                    marker->lastModifiedUserRecordID()->recordName == publisher.recordName))
        marker = nullptr; // only a marker the publisher wrote last counts
    // Revisions are compared for equality, not order: a folder with an earlier revision than the
    // marker's is loaded as well.
    if (marker && marker->valueForKey("revision") && marker->valueForKey("revision")->string() &&
        *marker->valueForKey("revision")->string() == header.revision)
        return result;

    // All the folder's checks happen here, before the first record is saved, so a damaged folder
    // leaves the store's records unchanged.
    const CloudSeed seed = read(folder);
    const std::set<std::string> previous = marker ? listedNames(*marker) : std::set<std::string>{};
    // A list that is present but empty asks for no fields, unlike an unset one. The ownership
    // checks need only the creator.
    const DesiredKeys systemFieldsOnly = std::vector<std::string>{};
    std::vector<std::string> names;
    std::vector<RecordID> ids;
    for (const auto& record : seed.records) {
        names.push_back(record->recordID().recordName);
        ids.push_back(record->recordID());
    }
    // The loop below matches results to seed records by index, so the engine has to answer in the
    // order of the IDs, one result for each.
    const auto existing = engine.fetch(ids, systemFieldsOnly, {}, {});
    // One modify request per creation date (the clock gives every record of a request that
    // date); records without one take the time of the load.
    const double loadTime = Date::now().timeIntervalSinceReferenceDate();
    std::map<double, std::vector<RecordPtr>> byDate;
    for (std::size_t i = 0; i < seed.records.size(); ++i) {
        const auto& record = seed.records[i];
        if (existing.at(i).record && !createdBy(*existing[i].record, publisher)) {
            ++result.kept; // another user's record of that name stays as it is
            continue;
        }
        // Only type, ID and fields are carried over. The creation date reaches the store through
        // the clock, and the creator through the user passed to modify().
        auto fresh = Record::make(record->recordType(), record->recordID());
        for (const auto& [key, value] : record->fields())
            fresh->setValue(key, value);
        const double date =
            record->creationDate() ? record->creationDate()->timeIntervalSinceReferenceDate() : loadTime;
        byDate[date].push_back(std::move(fresh));
    }
    constexpr std::size_t kBatch = 400; // the most one request may carry
    for (const auto& [date, records] : byDate) {
        *clock = Date(date);
        // With 900 records of one date the requests carry 400, 400 and 100. The dates themselves
        // are taken from the earliest to the latest, as the map is sorted.
        for (std::size_t start = 0; start < records.size(); start += kBatch) {
            ModifyRequest request;
            request.policy = SavePolicy::allKeys;
            request.saves.assign(records.begin() + static_cast<std::ptrdiff_t>(start),
                                 records.begin() +
                                     static_cast<std::ptrdiff_t>(std::min(records.size(), start + kBatch)));
            // Batches saved before a failure stay in the store. Their creator is the publisher, so
            // the next load writes them again instead of counting them as kept.
            for (const auto& saved : engine.modify(request, publisher).saves) {
                if (saved.error)
                    throw Error(*saved.error); // the marker stays behind: the next start tries again
                ++result.saved;
            }
        }
    }
    *clock = Date::now();

    // Holds the names of kept records too, so a name still in the seed is never up for deletion.
    // If the marker lists a, b and c and the seed now has b, c and d, only a is looked up.
    const std::set<std::string> current(names.begin(), names.end());
    ModifyRequest removal;
    for (const auto& name : previous) {
        if (current.contains(name))
            continue;
        // The creator is checked again because the marker also lists names that were kept for
        // another user, and such a record must outlive the seed's entry.
        RecordPtr existing = engine.fetch(RecordID(name), systemFieldsOnly);
        if (existing && createdBy(*existing, publisher))
            removal.deletions.emplace_back(name);
    }
    if (!removal.deletions.empty()) {
        auto removed = engine.modify(removal, publisher);
        for (const auto& error : removed.deletions)
            if (!error)
                ++result.removed;
    }

    // Written after all saves have succeeded. Until then the store has its earlier marker or none,
    // which is what makes the next load run again instead of returning early.
    Record written(kMarkerType, markerID);
    written.setValue("revision", header.revision);
    written.setValue("records", FieldValue(names));
    engine.save(written, SavePolicy::allKeys, publisher);
    result.loaded = true;
    return result;
}

} // namespace platform::cloud
