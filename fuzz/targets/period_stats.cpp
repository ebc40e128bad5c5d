// Period statistics payloads (raw DEFLATE of a JSON object, fetched from the cloud database): any
// payload decodes or is refused with CompressionError or JsonError, and decoded statistics encode
// and decode to the same statistics. The input is tried as the payload itself and, so that the
// fuzzer reaches the JSON decoding at once, as the text compressed.
#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace marivolt;
using platform::foundation::Data;
using platform::foundation::JsonError;

namespace {

void decode(const Data& payload) {
    PeriodStatsRecord record(platform::cloud::Record::make(PeriodStatsRecord::recordType,
                                                           platform::cloud::RecordID("period-fuzz")));
    record.setData(payload);
    PeriodStatsRecord::Stats stats;
    try {
        stats = record.decodeStats();
    } catch (const CompressionError&) {
        return;
    } catch (const JsonError&) {
        return;
    }
    record.encodeStats(stats);
    fuzz::check(record.decodeStats() == stats, "statistics encode and decode to themselves");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data input = fuzz::data(bytes, size);
    decode(input);
    decode(compressPayload(input));
    return 0;
}
