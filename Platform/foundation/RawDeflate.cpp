/*
 * Drives a zlib stream in raw DEFLATE form, in a direction fixed at construction. The caller sets
 * input and output, calls run, reads what is left of each and repeats until streamEnd. The stream
 * holds only pointers into both buffers, so they must stay alive and in place between calls. The
 * checksum function shares no state with the stream.
 */
#include "Platform/foundation/RawDeflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace platform::foundation {

struct RawDeflate::State {
    z_stream stream{};
};

namespace {
// Negative window bits: raw DEFLATE, with neither the zlib header nor its checksum.
constexpr int kRawWindowBits = -15;
} // namespace

RawDeflate::RawDeflate(Direction direction) : direction_(direction), state_(std::make_unique<State>()) {
    const int rc = direction == Direction::compress
                       ? deflateInit2(&state_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                                      Z_DEFAULT_STRATEGY)
                       : inflateInit2(&state_->stream, kRawWindowBits);
    if (rc != Z_OK) {
        throw std::runtime_error("compression stream unavailable");
    }
}

RawDeflate::~RawDeflate() {
    direction_ == Direction::compress ? deflateEnd(&state_->stream) : inflateEnd(&state_->stream);
}

void RawDeflate::setInput(const std::uint8_t* bytes, std::size_t count) {
    // zlib declares next_in without const unless told otherwise, but it does not write through it.
    state_->stream.next_in = const_cast<Bytef*>(bytes);
    // A larger count is cut to maximumCount, so inputLeft speaks only of the part taken and the
    // caller must offer the rest later.
    state_->stream.avail_in = static_cast<uInt>(std::min(count, maximumCount));
}

void RawDeflate::setOutput(std::uint8_t* bytes, std::size_t count) {
    state_->stream.next_out = bytes;
    state_->stream.avail_out = static_cast<uInt>(std::min(count, maximumCount));
}

std::size_t RawDeflate::inputLeft() const {
    return state_->stream.avail_in;
}

std::size_t RawDeflate::outputLeft() const {
    return state_->stream.avail_out;
}

RawDeflate::Status RawDeflate::run(Flush flush) {
    const int mode = flush == Flush::finish ? Z_FINISH : Z_NO_FLUSH;
    const int rc =
        direction_ == Direction::compress ? deflate(&state_->stream, mode) : inflate(&state_->stream, mode);
    switch (rc) {
    case Z_OK:
        return Status::ok;
    case Z_STREAM_END:
        return Status::streamEnd;
    case Z_BUF_ERROR:
        return Status::noProgress;
    // No preset dictionary is ever supplied, so a request for one counts as bad data.
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
        return Status::dataError;
    default:
        return Status::failed;
    }
}

std::size_t RawDeflate::bound(std::size_t inputSize) {
    return deflateBound(&state_->stream, static_cast<uLong>(inputSize));
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // zlib takes a 32-bit count, so long input goes in pieces of at most 1 GiB: 2.5 GiB takes
        // three rounds, each continuing from the last result.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(count, 0x40000000u));
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, piece));
        bytes += piece;
        count -= piece;
    }
    return crc;
}

} // namespace platform::foundation
