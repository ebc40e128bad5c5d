#pragma once

#include "Platform/media/MediaTime.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::media {

// One buffer of media data with its timing: a stored compressed sample as the container holds
// it, or a run of decoded audio frames. The bytes are shared and never changed once made, so
// copies are cheap.
class SampleBuffer {
public:
    SampleBuffer() = default;
    SampleBuffer(std::shared_ptr<const std::vector<std::uint8_t>> data, MediaTime presentationTime,
                 MediaTime decodeTime, MediaTime duration, bool isSync, std::int64_t sampleCount = 1)
        : data_(std::move(data)), presentationTime_(presentationTime), decodeTime_(decodeTime),
          duration_(duration), isSync_(isSync), sampleCount_(sampleCount) {}

    // The data block; null for a buffer that carries none.
    const std::shared_ptr<const std::vector<std::uint8_t>>& dataBuffer() const { return data_; }
    std::size_t dataLength() const { return data_ ? data_->size() : 0; }

    MediaTime presentationTimeStamp() const { return presentationTime_; }
    MediaTime decodeTimeStamp() const { return decodeTime_; }
    MediaTime duration() const { return duration_; }
    // A sample that can be decoded without the ones before it (a key frame).
    bool isSync() const { return isSync_; }
    // Audio: the frames of the buffer (one value per channel each); a compressed sample: 1.
    std::int64_t sampleCount() const { return sampleCount_; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    MediaTime presentationTime_;
    MediaTime decodeTime_;
    MediaTime duration_;
    bool isSync_ = true;
    std::int64_t sampleCount_ = 0;
};

} // namespace platform::media
