#include "MarivoltKit/Records/PeriodStatsRecord.hpp"

#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

namespace fd = platform::foundation;

const std::vector<RecordFieldInfo>& PeriodStatsRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{{"data", "data", true}};
    return declared;
}

std::string PeriodStatsRecord::periodIdentifier() const {
    const std::string& name = recordID().recordName;
    constexpr std::string_view prefix = "period-";
    if (name.starts_with(prefix))
        return name.substr(prefix.size());
    return name;
}

PeriodStatsRecord::Stats PeriodStatsRecord::decodeStats() const {
    auto bytes = data();
    if (!bytes)
        return {};
    auto json = fd::parseJson(decompressPayload(*bytes));
    return fd::json::decode<Stats>(json);
}

void PeriodStatsRecord::encodeStats(const Stats& stats) {
    auto compressed = compressPayload(fd::writeJsonData(fd::json::encode(stats)));
    setData(compressed);
}

} // namespace marivolt
