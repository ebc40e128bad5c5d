#pragma once

#include "Platform/media/MediaTime.hpp"
#include "Platform/media/MediaType.hpp"
#include "Platform/media/PixelBuffer.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::media {

// What a writer needs to store a buffer's samples: the codec, its configuration and the picture's
// or the sound's shape. Buffers of one stream share one format.
struct SampleFormat {
    MediaType mediaType = MediaType::other;
    FourCharCode codec = 0;                  // 'hvc1', 'lpcm'
    std::vector<std::uint8_t> configuration; // the codec's configuration (HEVC parameter sets)
    int width = 0, height = 0;
    // FFmpeg's colour names; empty: not described.
    std::string colorPrimaries, transferFunction, colorMatrix;
    bool fullRange = false;
    int sampleRate = 0, channels = 0, bitsPerSample = 0; // linear PCM (integer, little-endian, interleaved)
    MediaTime frameDuration;                             // pictures: the nominal frame duration

    bool operator==(const SampleFormat&) const = default;
};

// Attachment values: booleans, integers, reals and nested dictionaries.
struct AttachmentValue;
using AttachmentDictionary = std::map<std::string, AttachmentValue>;
struct AttachmentValue {
    std::variant<bool, std::int64_t, double, AttachmentDictionary> value;

    AttachmentValue() : value(false) {}
    AttachmentValue(bool v) : value(v) {}
    AttachmentValue(int v) : value(std::int64_t(v)) {}
    AttachmentValue(std::int64_t v) : value(v) {}
    AttachmentValue(double v) : value(v) {}
    AttachmentValue(AttachmentDictionary v) : value(std::move(v)) {}
    bool operator==(const AttachmentValue&) const = default;
};
enum class AttachmentMode { shouldNotPropagate = 0, shouldPropagate = 1 };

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

    // A decoded picture; null for compressed and audio buffers.
    const std::shared_ptr<const PixelBuffer>& imageBuffer() const { return image_; }
    void setImageBuffer(std::shared_ptr<const PixelBuffer> image) { image_ = std::move(image); }
    // How the bytes are coded; null when unknown.
    const std::shared_ptr<const SampleFormat>& format() const { return format_; }
    void setFormat(std::shared_ptr<const SampleFormat> format) { format_ = std::move(format); }
    // Whether other samples refer to this one (a reference picture); absent when unknown.
    std::optional<bool> isDependedOnByOthers() const { return dependedOn_; }
    void setDependedOnByOthers(std::optional<bool> d) { dependedOn_ = d; }

    // Attachments: set merges the dictionary into those present (a key set again is replaced).
    // A copy of the buffer carries them; the mode says whether derived buffers should too.
    void setAttachments(const AttachmentDictionary& attachments, AttachmentMode mode);
    const AttachmentDictionary& attachments() const { return attachments_; }
    std::optional<AttachmentMode> attachmentMode(const std::string& key) const;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    MediaTime presentationTime_;
    MediaTime decodeTime_;
    MediaTime duration_;
    bool isSync_ = true;
    std::int64_t sampleCount_ = 0;
    std::shared_ptr<const PixelBuffer> image_;
    std::shared_ptr<const SampleFormat> format_;
    std::optional<bool> dependedOn_;
    AttachmentDictionary attachments_;
    std::map<std::string, AttachmentMode> attachmentModes_;
};

inline void SampleBuffer::setAttachments(const AttachmentDictionary& attachments, AttachmentMode mode) {
    for (const auto& [key, value] : attachments) {
        attachments_[key] = value;
        attachmentModes_[key] = mode;
    }
}

inline std::optional<AttachmentMode> SampleBuffer::attachmentMode(const std::string& key) const {
    auto found = attachmentModes_.find(key);
    if (found == attachmentModes_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace platform::media
