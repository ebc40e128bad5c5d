/*
 * Exercises the compressed statistics payload of a period record and the naming rules of curated
 * lists. The interchange test writes payloads to a temporary folder, lets a Python child process
 * inflate them and deflate its own copy, then reads both results back. That shows the payload is a
 * raw DEFLATE stream over JSON text rather than a private format. The fixture skips its tests when
 * the interpreter is absent, while tests written with plain TEST run without that check. Damaged
 * input must surface as a typed compression or JSON error, whereas absent data reads as an empty
 * map.
 */
#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "MarivoltKit/Records/PayloadCompression.hpp"
#include "MarivoltKit/Records/PeriodStatsRecord.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace marivolt;
namespace fd = platform::foundation;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script with the given input file and returns what it printed.
std::string runPython(const std::string& script, const std::filesystem::path& folder) {
    // The script goes into the caller's folder, so a second call with the same folder overwrites
    // the first script.
    auto scriptPath = folder / "script.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python is started on it.
    std::ofstream(scriptPath) << script;
    std::string command = std::string(kPython) + " " + scriptPath.string();
    std::array<char, 4096> buffer{};
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    // fread returns 0 at the end of the output, which ends the loop. The last block is usually
    // partial, so the count read is appended and not the whole buffer.
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    // pclose waits for the child, so files the script writes are complete once this returns. An
    // uncaught Python exception gives a non-zero status. EXPECT is needed because the ASSERT
    // macros return void and do not compile in a function that returns a string.
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}

fd::Data readFile(const std::filesystem::path& path) {
    // Binary mode keeps compressed bytes free of line-ending translation.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return fd::Data::fromString(content.str());
}

void writeFile(const std::filesystem::path& path, const fd::Data& data) {
    // Writing by length keeps zero bytes, which a compressed stream may contain. The temporary
    // stream closes at the semicolon, so another process can read the file straight away.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A statistics document of many similar entries: it compresses far better than 4:1.
PeriodStatsRecord::Stats repetitiveStats(int count) {
    PeriodStatsRecord::Stats stats;
    // The keys repeat after 50, so later rounds overwrite earlier ones. With a count of 2000,
    // "wallpaper-0" is last written at index 1950 and ends as {0, 0}, since 1950 % 3 is 0.
    for (int index = 0; index < count; ++index)
        stats["wallpaper-" + std::to_string(index % 50)] = MarivoltStats{index % 3, 0};
    // Adding the index to a twelve-digit base keeps the last group at twelve digits. A count of
    // 2000 gives 2000 distinct keys here, 2050 entries in all.
    for (int index = 0; index < count; ++index)
        stats["00000000-0000-0000-0000-" + std::to_string(100000000000 + index)] = MarivoltStats{7, 7};
    return stats;
}

class PeriodStatsRecordTests : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no test of this fixture
        // reaches runPython without an interpreter.
        if (!std::filesystem::exists(kPython))
            GTEST_SKIP() << "Debian's python3 is missing (scripts/setup installs it)";
    }
    // GoogleTest builds a new fixture object for each test, so tests do not share this folder.
    fd::TemporaryDirectory folder{"period-stats"};
};

TEST_F(PeriodStatsRecordTests, RawDeflateMatchesPythonZlibBothWays) {
    struct Case {
        const char* name;
        PeriodStatsRecord::Stats stats;
        // Zero turns the ratio check off: a tiny document need not shrink at all.
        double minimumRatio;
    };
    const Case cases[] = {
        {"empty map", {}, 0},
        {"one entry", {{"A", MarivoltStats{1, 2}}}, 0},
        {"compresses 20:1 and more", repetitiveStats(2000), 20},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto record = CKModel::make<PeriodStatsRecord>("period-2026-W01");
        record.encodeStats(testCase.stats);
        // This has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(record.data());
        auto compressed = *record.data();
        // The same statistics as plain JSON serve twice: as the size to measure the ratio against
        // and as the exact text Python must recover.
        auto json = fd::writeJsonData(fd::json::encode(testCase.stats));
        if (testCase.minimumRatio > 0) {
            EXPECT_GE(static_cast<double>(json.size()) / static_cast<double>(compressed.size()),
                      testCase.minimumRatio);
        }

        // Ours inflated by Python, and Python's deflate read back by us.
        writeFile(folder / "ours.bin", compressed);
        // Python deflates this plain text itself, so the reverse direction does not depend on our
        // compressor.
        writeFile(folder / "plain.json", json);
        // Window bits of -15 tell zlib to use a raw stream, with a 32 KiB window and neither
        // header nor checksum trailer. Both directions need it: with the positive value zlib would
        // expect a header and reject our bytes. The flush call emits the end of the stream,
        // without which theirs.bin would be incomplete.
        runPython("import zlib\n"
                  "d = open('" +
                      (folder / "ours.bin").string() +
                      "','rb').read()\n"
                      "open('" +
                      (folder / "inflated.json").string() +
                      "','wb').write(zlib.decompress(d, -15))\n"
                      "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                      "p = open('" +
                      (folder / "plain.json").string() +
                      "','rb').read()\n"
                      "open('" +
                      (folder / "theirs.bin").string() + "','wb').write(c.compress(p) + c.flush())\n",
                  folder.path());
        // The comparison is byte for byte, so encodeStats must serialise the map exactly as
        // writeJsonData does, key order and spacing included.
        EXPECT_EQ(readFile(folder / "inflated.json"), json);

        // A fresh record holds Python's bytes, so decoding cannot succeed on data left from our
        // own encoder.
        auto theirs = CKModel::make<PeriodStatsRecord>("period-2026-W01");
        theirs.setData(readFile(folder / "theirs.bin"));
        EXPECT_EQ(theirs.decodeStats(), testCase.stats);
        EXPECT_EQ(record.decodeStats(), testCase.stats);
    }
}

TEST_F(PeriodStatsRecordTests, SmallAndIncompressibleInputsCompress) {
    for (const auto& text : {std::string(), std::string("{}"), std::string("\x9f\x13\xe2\x01\x7a", 5)}) {
        auto compressed = compressPayload(fd::Data::fromString(text));
        // Even empty input yields some bytes, because a DEFLATE stream needs at least one block to
        // mark its end.
        EXPECT_FALSE(compressed.size() == 0);
        // Empty text is left out of the round trip because decompressPayload refuses a stream that
        // inflates to nothing.
        if (!text.empty()) {
            EXPECT_EQ(decompressPayload(compressed).toString(), text);
        }
    }
}

TEST(PayloadCompression, RefusesEmptyMalformedTruncatedAndOversizedStreams) {
    // The helper passes only when a CompressionError with this code is thrown. A normal return is
    // reported, and another exception type escapes the handler and fails the test.
    auto expectFailure = [](const fd::Data& input, std::size_t limit) {
        try {
            decompressPayload(input, limit);
            ADD_FAILURE() << "inflated " << input.size() << " bytes";
        } catch (const CompressionError& error) {
            EXPECT_EQ(error.code(), CompressionError::Code::decompressionFailed);
        }
    };
    std::string document(100000, 'x');
    auto compressed = compressPayload(fd::Data::fromString(document));
    // The limit check below needs a stream that expands strongly: 100000 bytes must shrink to
    // fewer than 1000.
    ASSERT_LT(compressed.size(), document.size() / 100);

    expectFailure(fd::Data(), kMaximumInflatedPayloadSize);
    expectFailure(fd::Data::fromString("not deflate at all"), kMaximumInflatedPayloadSize);
    // Half of a valid stream starts correctly but stops before its end marker, so partial output
    // must not be returned as a result.
    fd::Data truncated(compressed.data(), compressed.size() / 2);
    expectFailure(truncated, kMaximumInflatedPayloadSize);
    // A bomb: the output limit stops it; the exact size is still accepted.
    expectFailure(compressed, document.size() - 1);
    // The limit is inclusive: 100000 bytes pass with a limit of 100000 and fail with 99999.
    EXPECT_EQ(decompressPayload(compressed, document.size()).size(), document.size());
    // A stream of nothing inflates to nothing, which is no payload.
    expectFailure(compressPayload(fd::Data()), kMaximumInflatedPayloadSize);
}

TEST(PeriodStatsRecord, DecodingAndEncodingFailuresLeaveClearOutcomes) {
    auto record = CKModel::make<PeriodStatsRecord>("period-2026-W07");
    // The "period-" prefix is removed when present, and a name without it is returned unchanged.
    EXPECT_EQ(record.periodIdentifier(), "2026-W07");
    EXPECT_EQ(CKModel::make<PeriodStatsRecord>("2026-W07").periodIdentifier(), "2026-W07");

    // No statistics yet, or "data" of another kind: an empty map.
    EXPECT_TRUE(record.decodeStats().empty());
    record.record()->setValue("data", "text");
    EXPECT_TRUE(record.decodeStats().empty());

    // Present but empty data is not the same as absent data: it reaches the decompressor, which
    // throws, instead of giving an empty map.
    record.setData(fd::Data());
    EXPECT_THROW(record.decodeStats(), CompressionError);
    // JSON that is not a statistics map fails with the reader's error.
    record.setData(compressPayload(fd::Data::fromString(R"({"a":{"libraryCount":1}})")));
    // Decompression succeeds here, so the exception type tells a damaged stream from a document of
    // the wrong shape.
    EXPECT_THROW(record.decodeStats(), fd::JsonError);
    // An array is valid JSON but has no keys to build the map from.
    record.setData(compressPayload(fd::Data::fromString("[1,2]")));
    EXPECT_THROW(record.decodeStats(), fd::JsonError);
}

TEST(CuratedListRecord, CanonicalIdentity) {
    struct Case {
        std::string identifier;
        std::string recordName;
        bool canonical;
    };
    // The longest accepted identifier has 64 characters; the case with one more "a" has 65 and is
    // refused.
    const std::string sixtyFour(64, 'a');
    const Case cases[] = {
        {"summer-vibes_2", "collection-summer-vibes_2", true},
        {"0days", "collection-0days", true},
        {sixtyFour, "collection-" + sixtyFour, true},
        {sixtyFour + "a", "collection-" + sixtyFour + "a", false},
        {"", "collection-", false},
        {"-dash", "collection--dash", false},
        {"_under", "collection-_under", false},
        {"Summer", "collection-Summer", false},
        {"two words", "collection-two words", false},
        {"line\n", "collection-line\n", false},
        {"summer", "Collection-summer", false},
        {"summer", "list-summer", false},
        {"summer", "collection-summer2", false},
    };
    // Two conditions must hold together. The identifier uses lower-case letters, digits, dashes
    // and underscores and does not begin with a dash or underscore, and the record name is exactly
    // "collection-" followed by that identifier. So "summer" paired with "collection-summer2"
    // fails although each is well formed alone.
    for (const auto& testCase : cases)
        EXPECT_EQ(CuratedListRecord::isCanonical(testCase.identifier, testCase.recordName),
                  testCase.canonical)
            << testCase.identifier << " / " << testCase.recordName;
}

TEST(CuratedListRecord, MissingFieldsReadTheirDefaults) {
    auto list = CKModel::make<CuratedListRecord>("collection-night");
    // The identifier comes from its own field and is not derived from the record name
    // "collection-night".
    EXPECT_EQ(list.identifier(), "");
    EXPECT_FALSE(list.collectionDescription());
    EXPECT_TRUE(list.marivolts().empty());
    list.setCollectionDescription(std::string("After dark"));
    // The property is stored under the key "description", so the check reads the record directly
    // instead of going back through the wrapper.
    EXPECT_EQ(list.record()->valueForKey("description")->string()
                  ? *list.record()->valueForKey("description")->string()
                  : "",
              "After dark");
    EXPECT_EQ(list.fieldLabels().front(), "identifier");
}

} // namespace
