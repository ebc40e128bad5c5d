// Record archives (the cloud engine's stored records, records handed between processes): any
// bytes decode or are refused with RecordArchiveError, a decoded record archives and decodes
// again to the same record, and the archive's own reader and the property-list library's agree:
// what the first takes, the second reads as the same record, and unarchive's outcome (record, no
// record, or the error's text) is the library's. The reader's writer of the wire's text writes
// exactly what it reads, and then the wire's text of that record; its writer of compact pages
// appends exactly what it reads, and then the compact bytes of that record.
#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonTextWriter.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <string>

using namespace platform::cloud;

namespace {

bool same(const Record& a, const Record& b) {
    return a.recordType() == b.recordType() && a.recordID() == b.recordID() &&
           a.creationDate() == b.creationDate() && a.modificationDate() == b.modificationDate() &&
           a.creatorUserRecordID() == b.creatorUserRecordID() &&
           a.lastModifiedUserRecordID() == b.lastModifiedUserRecordID() &&
           a.recordChangeTag() == b.recordChangeTag() && a.fields() == b.fields() &&
           a.changedKeys() == b.changedKeys();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto data = fuzz::data(bytes, size);
    RecordPtr library;
    std::string libraryError;
    try {
        library = RecordArchive::unarchiveInFull(data);
    } catch (const RecordArchiveError& error) {
        libraryError = error.what();
    }
    const RecordPtr fast = RecordArchiveReader::read(data.bytes());
    if (fast)
        fuzz::check(library && same(*fast, *library),
                    "the archive's reader takes only what the library reads alike");
    wire::AssetCoding coding;
    coding.encode = [](const Asset& asset) { return wire::Json{{"path", asset.fileURL.string()}}; };
    platform::foundation::JsonTextWriter direct(false);
    const bool written = RecordArchiveReader::write(data.bytes(), std::nullopt, direct, &coding);
    fuzz::check(written == (fast != nullptr), "the archive's writer writes exactly what its reader reads");
    if (written) {
        platform::foundation::JsonTextWriter expected(false);
        wire::writeRecord(expected, *fast, &coding);
        fuzz::check(direct.text() == expected.text(), "the archive's writer writes the wire's text of the record");
    } else {
        fuzz::check(direct.text().empty(), "a declined archive leaves nothing written");
    }
    wire::AssetCoding named;
    named.encode = [](const Asset& asset) {
        return wire::Json{{"sha256", asset.fileURL.string()}, {"size", asset.fileURL.string().size()}};
    };
    std::string page, expectedPage;
    wire::CompactPageWriter compact(page), expectedCompact(expectedPage);
    const bool appended = RecordArchiveReader::writeCompact(data.bytes(), std::nullopt, compact, &named);
    fuzz::check(appended == (fast != nullptr), "the archive's compact writer appends exactly what its reader reads");
    if (appended)
        expectedCompact.record(*fast, &named);
    compact.finish(std::nullopt);
    expectedCompact.finish(std::nullopt);
    fuzz::check(page == expectedPage, "the archive's compact writer appends the compact bytes of the record");

    RecordPtr record;
    try {
        record = RecordArchive::unarchive(data);
    } catch (const RecordArchiveError& error) {
        fuzz::check(libraryError == error.what(), "unarchive refuses as the library does");
        return 0;
    }
    fuzz::check(libraryError.empty() && (record != nullptr) == (library != nullptr),
                "unarchive decodes what the library decodes");
    if (!record)
        return 0;
    const RecordPtr again = RecordArchive::unarchive(RecordArchive::archive(*record));
    fuzz::check(again != nullptr, "an archived record decodes");
    fuzz::check(same(*again, *record), "a record archives and decodes to itself");
    return 0;
}
