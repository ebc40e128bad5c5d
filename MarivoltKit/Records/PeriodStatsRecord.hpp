#pragma once

#include "MarivoltKit/Records/CKModel.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"

#include <map>
#include <unordered_map>

namespace marivolt {

// The statistics of one period ("period-" followed by the period identifier): a JSON object of
// MarivoltStats by key, stored raw-DEFLATE-compressed in "data". Record type "PeriodStats".
class PeriodStatsRecord : public CKModel {
public:
    static constexpr const char* recordType = "PeriodStats";
    using Stats = std::map<std::string, MarivoltStats>;
    using StatsTable = std::unordered_map<std::string, MarivoltStats>;

    explicit PeriodStatsRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_OPTIONAL(Data, data, setData, "data")

    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }

    // The record name without its "period-" prefix (the whole name when it has none).
    std::string periodIdentifier() const;
    // The statistics; an empty map when the record holds no bytes under "data". Throws
    // CompressionError (decompressionFailed) or the JSON reader's JsonError.
    Stats decodeStats() const;
    // The same statistics in a hash map, read without building the generic ordered JSON object
    // (whose member insertion is linear in the object's size): the form for large periods. The
    // same payloads are accepted and refused as by decodeStats(), with the same JsonError texts.
    StatsTable decodeStatsTable() const;
    // Stores the statistics; on failure (JsonError, CompressionError) the record is unchanged.
    void encodeStats(const Stats& stats);
};

} // namespace marivolt
