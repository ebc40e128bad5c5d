#pragma once

#include "Platform/foundation/Data.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace marivolt {

// The failures of the statistics payload's compression.
class CompressionError : public std::runtime_error {
public:
    enum class Code { compressionFailed, decompressionFailed };

    explicit CompressionError(Code code);
    Code code() const { return code_; }
    bool operator==(const CompressionError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// The most bytes a payload may inflate to; a larger result (a damaged payload or a decompression
// bomb) is refused rather than allocated.
inline constexpr std::size_t kMaximumInflatedPayloadSize = 64u * 1024u * 1024u;

// Raw DEFLATE (no zlib header, no checksum) of any input, empty input included.
platform::foundation::Data compressPayload(const platform::foundation::Data& input);
// Inflates a whole raw DEFLATE stream. Throws decompressionFailed for empty, malformed or
// truncated input, for a stream that inflates to nothing, and beyond `limit` bytes of output.
platform::foundation::Data decompressPayload(const platform::foundation::Data& input,
                                             std::size_t limit = kMaximumInflatedPayloadSize);

} // namespace marivolt
