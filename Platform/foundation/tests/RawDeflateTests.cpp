// Raw DEFLATE streams fed and drained in pieces, damaged and cut streams, and the CRC-32.

#include "Platform/foundation/RawDeflate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::foundation {
namespace {

using Status = RawDeflate::Status;

std::vector<std::uint8_t> sample() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 50000; ++i)
        bytes.push_back(static_cast<std::uint8_t>((i * 7) % 251 ^ (i / 97)));
    return bytes;
}

// Runs `stream` over `input` in pieces of `in` bytes with `out` bytes of room at a time.
std::vector<std::uint8_t> pump(RawDeflate& stream, const std::vector<std::uint8_t>& input, std::size_t in,
                               std::size_t out, bool finish, Status& last) {
    std::vector<std::uint8_t> output, room(out);
    std::size_t at = 0;
    last = Status::ok;
    while (last != Status::streamEnd) {
        if (stream.inputLeft() == 0 && at < input.size()) {
            const std::size_t n = std::min(in, input.size() - at);
            stream.setInput(input.data() + at, n);
            at += n;
        }
        const bool lastPiece = at == input.size() && stream.inputLeft() == 0;
        stream.setOutput(room.data(), room.size());
        last = stream.run(finish && lastPiece ? RawDeflate::Flush::finish : RawDeflate::Flush::none);
        output.insert(output.end(), room.begin(),
                      room.begin() + std::ptrdiff_t(room.size() - stream.outputLeft()));
        if (last == Status::dataError || last == Status::failed)
            break;
        if (last == Status::noProgress && lastPiece)
            break; // no more input and nothing more to make
    }
    return output;
}

TEST(RawDeflate, RoundTripsInPiecesOfAnySize) {
    const auto original = sample();
    for (auto [in, out] :
         {std::pair<std::size_t, std::size_t>{1 << 20, 1 << 20}, {1000, 7}, {1, 64}, {333, 1}}) {
        SCOPED_TRACE(std::to_string(in) + " / " + std::to_string(out));
        RawDeflate compress(RawDeflate::Direction::compress);
        Status status;
        const auto packed = pump(compress, original, in, out, true, status);
        ASSERT_EQ(status, Status::streamEnd);
        EXPECT_LT(packed.size(), original.size());
        RawDeflate decompress(RawDeflate::Direction::decompress);
        EXPECT_EQ(pump(decompress, packed, in, out, false, status), original);
        EXPECT_EQ(status, Status::streamEnd);
    }
}

TEST(RawDeflate, DamagedAndCutStreams) {
    RawDeflate compress(RawDeflate::Direction::compress);
    Status status;
    auto packed = pump(compress, sample(), 1 << 20, 1 << 20, true, status);
    ASSERT_EQ(status, Status::streamEnd);

    // A block type that does not exist (the three header bits 111).
    const std::vector<std::uint8_t> damaged = {0x07, 0x00, 0x00};
    RawDeflate first(RawDeflate::Direction::decompress);
    pump(first, damaged, 64, 64, false, status);
    EXPECT_EQ(status, Status::dataError);

    // Cut in half: the input runs out before the stream ends, with no error.
    packed.resize(packed.size() / 2);
    RawDeflate second(RawDeflate::Direction::decompress);
    const auto partial = pump(second, packed, 4096, 4096, false, status);
    EXPECT_EQ(status, Status::noProgress);
    EXPECT_GT(partial.size(), 0u);

    // An empty stream compresses to the two bytes of an empty final block.
    RawDeflate empty(RawDeflate::Direction::compress);
    EXPECT_EQ(pump(empty, {}, 1, 16, true, status), (std::vector<std::uint8_t>{0x03, 0x00}));
    EXPECT_GE(empty.bound(1000), 1000u);
}

TEST(RawDeflate, Crc32) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(crc32(0, bytes, check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32(crc32(0, bytes, 4), bytes + 4, check.size() - 4), 0xCBF43926u) << "continued";
    EXPECT_EQ(crc32(0, nullptr, 0), 0u);
}

} // namespace
} // namespace platform::foundation
