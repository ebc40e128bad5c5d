// Record archives (the cloud engine's stored records, records handed between processes): any
// bytes decode or are refused with RecordArchiveError, and a decoded record archives and decodes
// again to the same record.
#include "Platform/cloud/RecordArchive.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    RecordPtr record;
    try {
        record = RecordArchive::unarchive(fuzz::data(bytes, size));
    } catch (const RecordArchiveError&) {
        return 0;
    }
    if (!record)
        return 0;
    const RecordPtr again = RecordArchive::unarchive(RecordArchive::archive(*record));
    fuzz::check(again != nullptr, "an archived record decodes");
    fuzz::check(again->recordType() == record->recordType() && again->recordID() == record->recordID() &&
                    again->fields() == record->fields() && again->changedKeys() == record->changedKeys() &&
                    again->recordChangeTag() == record->recordChangeTag(),
                "a record archives and decodes to itself");
    return 0;
}
