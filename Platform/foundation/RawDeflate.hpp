#pragma once

// A raw DEFLATE stream (RFC 1951: no zlib or gzip header, no checksum), compressing or
// decompressing, fed and drained by the caller in pieces; and the CRC-32 that archives carry
// beside such data. The stream keeps no buffers of its own: the caller points it at its input and
// output and reads how much of each is left after every step.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::foundation {

class RawDeflate {
public:
    enum class Direction { compress, decompress };
    enum class Flush {
        none,   // take input and make output as the stream sees fit
        finish, // no more input: end the stream (compressing)
    };
    enum class Status {
        ok,         // progress was made; call again with more input or room
        streamEnd,  // the stream ended (all output made, or the compressed data's end read)
        noProgress, // nothing could be done: no input or no room (not an error by itself)
        dataError,  // the compressed data is not valid DEFLATE (decompressing)
        failed,     // the library could not go on (memory)
    };

    /// Compression at the library's default level (6); throws std::runtime_error when the stream
    /// cannot be set up.
    explicit RawDeflate(Direction direction);
    ~RawDeflate();
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    /// The next input. At most 4 GiB - 1 at a time.
    void setInput(const std::uint8_t* bytes, std::size_t count);
    /// Where the next output goes. At most 4 GiB - 1 at a time.
    void setOutput(std::uint8_t* bytes, std::size_t count);
    std::size_t inputLeft() const;
    std::size_t outputLeft() const;

    /// One step over the input and output set.
    Status run(Flush flush = Flush::none);

    /// The most compressed output `inputSize` bytes can give in one finishing step (compressing).
    std::size_t bound(std::size_t inputSize);

    /// The largest count `setInput` and `setOutput` take.
    static constexpr std::size_t maximumCount = 0xFFFFFFFFu;

private:
    struct State;
    Direction direction_;
    std::unique_ptr<State> state_;
};

/// The CRC-32 (ISO 3309, as zip archives carry it) of `count` bytes, continuing `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

} // namespace platform::foundation
