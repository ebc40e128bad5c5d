// Period statistics of 20,000 wallpapers: decoding (inflate + JSON map) and encoding, beside a bare
// zlib inflate of the same bytes; and the validation of a full collection-cards shelf payload.
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

using namespace marivolt;
namespace fd = platform::foundation;

namespace {

// Measures the period statistics payload whole and in its parts, and a shelf payload on its own.
// One table of statistics feeds one shared encoded record, whose compressed bytes then serve the
// decode benchmark and both inflate benchmarks, so their times can be set against each other. The
// encode benchmark writes into a record of its own and leaves the shared one unchanged for the
// others.
const PeriodStatsRecord::Stats& stats() {
    static const PeriodStatsRecord::Stats value = [] {
        PeriodStatsRecord::Stats out;
        for (int index = 0; index < 20000; ++index)
            out["W-" + std::to_string(1000000 + index)] = MarivoltStats{index % 97, index % 13};
        return out;
    }();
    return value;
}

// The payload is encoded once, on the first call. The inflate benchmarks dereference data()
// without a test, which relies on encodeStats having run here.
PeriodStatsRecord& record() {
    static PeriodStatsRecord value = [] {
        auto made = CKModel::make<PeriodStatsRecord>("period-2026-W01");
        made.encodeStats(stats());
        return made;
    }();
    return value;
}

void BM_DecodePeriodStats(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(record().decodeStats());
}
BENCHMARK(BM_DecodePeriodStats)->Unit(benchmark::kMillisecond);

void BM_EncodePeriodStats(benchmark::State& state) {
    auto target = CKModel::make<PeriodStatsRecord>("period-2026-W02");
    for (auto _ : state)
        target.encodeStats(stats());
}
BENCHMARK(BM_EncodePeriodStats)->Unit(benchmark::kMillisecond);

// The inflate alone, in our growing buffer and in one zlib call into a buffer of the known size.
void BM_InflateOurs(benchmark::State& state) {
    auto compressed = *record().data();
    for (auto _ : state)
        benchmark::DoNotOptimize(decompressPayload(compressed));
}
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMicrosecond);

void BM_InflateBareZlib(benchmark::State& state) {
    auto compressed = *record().data();
    // One inflate outside the timed loop finds the exact output size, so the loop neither grows
    // nor allocates the output buffer.
    auto size = decompressPayload(compressed).size();
    std::vector<std::uint8_t> output(size);
    for (auto _ : state) {
        z_stream stream{};
        // Negative window bits tell zlib to expect raw DEFLATE with a window of 32 KB and no
        // header or checksum. With a positive 15 it would look for a zlib header. Setting up and
        // ending the stream are inside the loop and count in the time.
        inflateInit2(&stream, -15);
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        // Z_FINISH can complete in one call because the output buffer holds the whole result.
        inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_InflateBareZlib)->Unit(benchmark::kMicrosecond);

void BM_ReadAndValidateShelfPayload(benchmark::State& state) {
    CollectionShelfItems items;
    items.kind = CollectionShelfItems::kCollectionCards;
    // The shelf has 24 collections of 100 members, so each pass decodes and validates 2,400
    // wallpaper identifiers, from c0-0 to c23-99.
    for (int c = 0; c < 24; ++c) {
        CollectionShelfSummary summary;
        summary.identifier = "c" + std::to_string(c);
        summary.recordName = "collection-" + summary.identifier;
        summary.title = "Collection";
        summary.thumbnailID = summary.identifier + "-t";
        summary.largeThumbnailID = summary.identifier + "-l";
        summary.artworkSourceID = summary.identifier + "-a";
        for (int m = 0; m < 100; ++m)
            summary.marivoltIDs.push_back(summary.identifier + "-" + std::to_string(m));
        items.collections.push_back(summary);
    }
    auto payload = items.encodedPayload();
    for (auto _ : state) {
        auto read = CollectionShelfItems::fromPayload(payload);
        read.validate(CollectionShelfItems::kCollectionCards);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadAndValidateShelfPayload)->Unit(benchmark::kMicrosecond);

} // namespace
