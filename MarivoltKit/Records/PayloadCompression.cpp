#include "MarivoltKit/Records/PayloadCompression.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace marivolt {

namespace fd = platform::foundation;

namespace {

const char* describe(CompressionError::Code code) {
    return code == CompressionError::Code::compressionFailed ? "compressionFailed" : "decompressionFailed";
}

// Raw DEFLATE: negative window bits leave out the zlib header and checksum.
constexpr int kRawWindowBits = -15;

} // namespace

CompressionError::CompressionError(Code code) : std::runtime_error(describe(code)), code_(code) {}

fd::Data compressPayload(const fd::Data& input) {
    if (input.size() > std::numeric_limits<uLong>::max() || input.size() > std::numeric_limits<uInt>::max())
        throw CompressionError(CompressionError::Code::compressionFailed);
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw CompressionError(CompressionError::Code::compressionFailed);
    // The bound holds the stream of any input, so one pass ends it.
    std::vector<std::uint8_t> output(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int status = deflate(&stream, Z_FINISH);
    std::size_t produced = output.size() - stream.avail_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END || produced == 0)
        throw CompressionError(CompressionError::Code::compressionFailed);
    output.resize(produced);
    return fd::Data(std::move(output));
}

fd::Data decompressPayload(const fd::Data& input, std::size_t limit) {
    if (input.size() == 0 || input.size() > std::numeric_limits<uInt>::max())
        throw CompressionError(CompressionError::Code::decompressionFailed);
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK)
        throw CompressionError(CompressionError::Code::decompressionFailed);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());

    // Start at four times the input and grow by doubling, never past the limit.
    std::vector<std::uint8_t> output(std::min(limit, std::max<std::size_t>(input.size() * 4, 256)));
    std::size_t produced = 0;
    int status = Z_OK;
    while (true) {
        if (produced == output.size()) {
            if (output.size() >= limit) {
                // Full at the limit: anything more is refused. A stream that ends exactly
                // here is still accepted below.
                std::uint8_t probe = 0;
                do {
                    stream.next_out = &probe;
                    stream.avail_out = 1;
                    status = inflate(&stream, Z_NO_FLUSH);
                } while (status == Z_OK && stream.avail_out == 1);
                if (!(status == Z_STREAM_END && stream.avail_out == 1))
                    status = Z_BUF_ERROR;
                break;
            }
            output.resize(std::min(limit, output.size() * 2));
        }
        std::size_t room = std::min<std::size_t>(output.size() - produced, std::numeric_limits<uInt>::max());
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK) {
            // Z_BUF_ERROR with room left means the input ended before the stream did.
            if (!(status == Z_BUF_ERROR && stream.avail_out == 0))
                break;
        } else if (stream.avail_in == 0 && stream.avail_out != 0) {
            // All input used, room left and no end of stream: the payload was cut short.
            status = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced == 0)
        throw CompressionError(CompressionError::Code::decompressionFailed);
    output.resize(produced);
    return fd::Data(std::move(output));
}

} // namespace marivolt
