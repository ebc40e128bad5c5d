#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// The ordered trending wallpapers of one calendar week. Record type "TrendingHistory".
class TrendingHistoryRecord : public CKModel {
public:
    static constexpr const char* recordType = "TrendingHistory";

    explicit TrendingHistoryRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_VALUE(std::vector<Reference>, marivolts, setMarivolts, "marivolts", {})

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
