/*
 * Makes the encoder's errors, each factory pairing a fixed code with its message, and reads errors
 * back out of exception pointers. An exception_ptr cannot be inspected directly, so the readers
 * rethrow it and let the catch clauses sort it by type. errorText builds on the other two readers:
 * the code decides the form, the description fills it.
 */
#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"

#include <optional>

namespace marivolt {

MarivoltEncoderError MarivoltEncoderError::noVideoTrack() {
    return {1, editorLocalizedString("No video track found")};
}

MarivoltEncoderError MarivoltEncoderError::unreadableTrackProperties() {
    return {
        2, editorLocalizedString("Unsupported or unreadable video format. Could not read track properties.")};
}

MarivoltEncoderError MarivoltEncoderError::unreadableCodecInformation() {
    return {3, editorLocalizedString("Unsupported video format. Could not read codec information.")};
}

// The description is used as it comes; no lookup in the localised strings happens here.
MarivoltEncoderError MarivoltEncoderError::videoTrackAnalysisFailed(const std::string& description) {
    return {4, description};
}

namespace {

// Puts `text` in place of the first "%@" of `format`.
std::string substituteText(std::string format, const std::string& text) {
    // A plain replacement, not a printf-style format, so percent signs within `text` stay literal.
    // A format without "%@" comes back unchanged and the text is dropped.
    auto at = format.find("%@");
    if (at != std::string::npos) {
        format.replace(at, 2, text);
    }
    return format;
}

} // namespace

MarivoltEncoderError MarivoltEncoderError::passthroughReaderFailed(const std::string& detail) {
    return {10,
            substituteText(editorLocalizedString("Passthrough: AVAssetReader failed to start — %@"), detail)};
}

MarivoltEncoderError MarivoltEncoderError::passthroughWriterFailed(const std::string& detail) {
    return {11,
            substituteText(editorLocalizedString("Passthrough: AVAssetWriter failed to start — %@"), detail)};
}

MarivoltEncoderError MarivoltEncoderError::passthroughAppendFailed(long long frameIndex) {
    return {12, editorLocalizedFormat("Passthrough: failed to append frame %lld", frameIndex)};
}

MarivoltEncoderError MarivoltEncoderError::passthroughIncomplete(int readerStatus, int writerStatus) {
    // Both statuses fill the single "%@": 2 and 3 give "reader=2 writer=3".
    return {13, substituteText(editorLocalizedString("Passthrough: incomplete — %@"),
                               "reader=" + std::to_string(readerStatus) +
                                   " writer=" + std::to_string(writerStatus))};
}

MarivoltEncoderError MarivoltEncoderError::framesMissing(long long encoded, long long counted) {
    // The inner call runs first and places `encoded`; the outer one then places `counted` in its
    // result. Swapping them would swap the two numbers in the message.
    return {21,
            substituteNumber(substituteNumber(editorLocalizedString("Encoded %lld of %lld frames"), encoded),
                             counted)};
}

MarivoltEncoderError MarivoltEncoderError::writerFailed(const std::string& message) {
    return {20, message};
}

MarivoltEncoderError MarivoltEncoderError::analysisTimedOut(int seconds) {
    return {999, editorLocalizedFormat("Analysis timed out after %lld seconds", seconds)};
}

std::string localizedDescription(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        // LocalizedError is tried first so that its localised text is preferred to what(). The
        // last clause takes thrown values that are not exceptions, so none escapes from here.
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::optional<int> encoderErrorCode(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const MarivoltEncoderError& e) {
        // Only the encoder's own type yields a code; an error of the media layer ends in the
        // clause below and yields nothing.
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

std::string errorText(const std::exception_ptr& error) {
    // A null pointer has no code and an empty description, so it prints as an empty string.
    if (auto code = encoderErrorCode(error)) {
        return std::string("Error Domain=") + MarivoltEncoderError::errorDomain +
               " Code=" + std::to_string(*code) + " \"" + localizedDescription(error) + "\"";
    }
    return localizedDescription(error);
}

} // namespace marivolt
