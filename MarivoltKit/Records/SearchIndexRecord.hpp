#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// One keyword suggestion of the catalog search, found by the prefixes of its tokens. Record type
// "SearchIndex".
class SearchIndexRecord : public CKModel {
public:
    static constexpr const char* recordType = "SearchIndex";

    explicit SearchIndexRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::string, keyword, setKeyword, "keyword", "")
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, tokens, setTokens, "tokens", {})
    MARIVOLT_RECORD_VALUE(std::int64_t, count, setCount, "count", 0)

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
