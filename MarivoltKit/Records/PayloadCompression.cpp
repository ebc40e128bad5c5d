#include "MarivoltKit/Records/PayloadCompression.hpp"

#include "Platform/foundation/RawDeflate.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace marivolt {

namespace fd = platform::foundation;

namespace {

const char* describe(CompressionError::Code code) {
    return code == CompressionError::Code::compressionFailed ? "compressionFailed" : "decompressionFailed";
}

} // namespace

CompressionError::CompressionError(Code code) : std::runtime_error(describe(code)), code_(code) {}

fd::Data compressPayload(const fd::Data& input) {
    if (input.size() > fd::RawDeflate::maximumCount)
        throw CompressionError(CompressionError::Code::compressionFailed);
    std::optional<fd::RawDeflate> stream;
    try {
        stream.emplace(fd::RawDeflate::Direction::compress);
    } catch (const std::runtime_error&) {
        throw CompressionError(CompressionError::Code::compressionFailed);
    }
    // The bound holds the stream of any input, so one pass ends it.
    std::vector<std::uint8_t> output(stream->bound(input.size()));
    stream->setInput(input.data(), input.size());
    stream->setOutput(output.data(), output.size());
    const auto status = stream->run(fd::RawDeflate::Flush::finish);
    const std::size_t produced = output.size() - stream->outputLeft();
    if (status != fd::RawDeflate::Status::streamEnd || produced == 0)
        throw CompressionError(CompressionError::Code::compressionFailed);
    output.resize(produced);
    return fd::Data(std::move(output));
}

fd::Data decompressPayload(const fd::Data& input, std::size_t limit) {
    using Status = fd::RawDeflate::Status;
    if (input.size() == 0 || input.size() > fd::RawDeflate::maximumCount)
        throw CompressionError(CompressionError::Code::decompressionFailed);
    std::optional<fd::RawDeflate> stream;
    try {
        stream.emplace(fd::RawDeflate::Direction::decompress);
    } catch (const std::runtime_error&) {
        throw CompressionError(CompressionError::Code::decompressionFailed);
    }
    stream->setInput(input.data(), input.size());

    // Start at four times the input and grow by doubling, never past the limit.
    std::vector<std::uint8_t> output(std::min(limit, std::max<std::size_t>(input.size() * 4, 256)));
    std::size_t produced = 0;
    Status status = Status::ok;
    while (true) {
        if (produced == output.size()) {
            if (output.size() >= limit) {
                // Full at the limit: anything more is refused. A stream that ends exactly
                // here is still accepted below.
                std::uint8_t probe = 0;
                do {
                    stream->setOutput(&probe, 1);
                    status = stream->run();
                } while (status == Status::ok && stream->outputLeft() == 1);
                if (!(status == Status::streamEnd && stream->outputLeft() == 1))
                    status = Status::noProgress;
                break;
            }
            output.resize(std::min(limit, output.size() * 2));
        }
        const std::size_t room = std::min(output.size() - produced, fd::RawDeflate::maximumCount);
        stream->setOutput(output.data() + produced, room);
        status = stream->run();
        produced += room - stream->outputLeft();
        if (status == Status::streamEnd)
            break;
        if (status != Status::ok) {
            // No progress with room left means the input ended before the stream did.
            if (!(status == Status::noProgress && stream->outputLeft() == 0))
                break;
        } else if (stream->inputLeft() == 0 && stream->outputLeft() != 0) {
            // All input used, room left and no end of stream: the payload was cut short.
            status = Status::dataError;
            break;
        }
    }
    if (status != Status::streamEnd || produced == 0)
        throw CompressionError(CompressionError::Code::decompressionFailed);
    output.resize(produced);
    return fd::Data(std::move(output));
}

} // namespace marivolt
