#pragma once

#include <stdexcept>
#include <string>

namespace platform::media {

// Every failure of the media layer. The message names the file or operation and, where FFmpeg
// said why, its reason.
class MediaError : public std::runtime_error {
public:
    enum class Code {
        unsupportedURL,  // not a local file URL (network and other protocols are refused)
        fileNotFound,    // nothing readable at the path
        cannotOpen,      // the file is not a media file FFmpeg can read
        noVideoTrack,    // the file holds no video stream
        decoderFailure,  // no decoder, or the decoder refused the data
        invalidArgument, // a bad time, size or track
        cancelled,       // the operation was cancelled
        noFrame,         // no frame within the requested tolerance
        writeFailure,    // a movie could not be written (the file system refused, a muxer error)
    };

    MediaError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

} // namespace platform::media
