#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <exception>
#include <optional>
#include <string>

namespace marivolt {

// A failure of the video encoder's own: the error domain "MarivoltEncoder", a code and the
// localised description.
//
//   1    no video track                       10-13  remux failures
//   2    track properties unreadable          20     a reader or writer step failed
//   3    codec information unreadable         999    the analysis ran out of time
//   4    the video-track analysis failed (its description)
//   21   the re-encode kept fewer compressed frames than it read (or had no session)
class MarivoltEncoderError : public pelwarn::LocalizedError {
public:
    static constexpr const char* errorDomain = "MarivoltEncoder";
    static constexpr int analysisTimeLimitSeconds = 30;

    MarivoltEncoderError(int code, const std::string& localizedDescription)
        : pelwarn::LocalizedError(localizedDescription), code_(code) {}

    int code() const { return code_; }
    std::string domain() const { return errorDomain; }

    static MarivoltEncoderError noVideoTrack();               // 1
    static MarivoltEncoderError unreadableTrackProperties();  // 2
    static MarivoltEncoderError unreadableCodecInformation(); // 3
    // 4, with the description of the error that ended the video-track analysis.
    static MarivoltEncoderError videoTrackAnalysisFailed(const std::string& description);
    // 10 to 13: the remux's reader or writer did not start, a sample was refused, or it did not
    // complete (the statuses' integer values).
    static MarivoltEncoderError passthroughReaderFailed(const std::string& detail);
    static MarivoltEncoderError passthroughWriterFailed(const std::string& detail);
    static MarivoltEncoderError passthroughAppendFailed(long long frameIndex);
    static MarivoltEncoderError passthroughIncomplete(int readerStatus, int writerStatus);
    static MarivoltEncoderError writerFailed(const std::string& message);                 // 20
    static MarivoltEncoderError framesMissing(long long encoded, long long counted);      // 21
    static MarivoltEncoderError analysisTimedOut(int seconds = analysisTimeLimitSeconds); // 999

private:
    int code_;
};

// The localised description of any error the encoder hands on (its own, the media layer's, the
// file system's); empty for a null pointer.
std::string localizedDescription(const std::exception_ptr& error);

// The printed form of an error, as a state prints it: the encoder's own errors as
// `Error Domain=MarivoltEncoder Code=20 "message"`, others as their localised description.
std::string errorText(const std::exception_ptr& error);

// The code of an encoder error, or nothing for another error.
std::optional<int> encoderErrorCode(const std::exception_ptr& error);

} // namespace marivolt
