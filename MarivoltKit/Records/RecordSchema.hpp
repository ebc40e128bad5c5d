#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

#include <string>
#include <vector>

namespace marivolt {

// The index of the public database's record types as the wrappers declare them: each record
// type, its wrapper's name and its fields in declaration order.
struct RecordSchemaEntry {
    std::vector<std::string> recordTypes;
    std::string wrapper;
    const std::vector<RecordFieldInfo>* fields;
};

struct RecordSchema {
    static const std::vector<RecordSchemaEntry>& entries();
    // The entry that covers a record type, or null.
    static const RecordSchemaEntry* entry(const std::string& recordType);
};

} // namespace marivolt
