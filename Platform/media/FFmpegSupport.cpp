/*
 * Opens local media files with libavformat and converts between FFmpeg's integer timestamps and
 * MediaTime. A failure while opening or probing becomes a MediaError that carries FFmpeg's own
 * text for the code. The two time conversions run in opposite directions, with AV_NOPTS_VALUE
 * standing for a time that has no numeric value.
 */
#include "Platform/media/FFmpegSupport.hpp"

#include "Platform/media/MediaError.hpp"

#include <system_error>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform::media::detail {

namespace {

// FFmpeg prints its complaints about odd files to stderr; every failure that matters reaches
// the caller as a MediaError instead.
void quietFFmpegOnce() {
    // The initialiser of a function-local static runs once even when several threads arrive
    // together.
    static const bool done = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)done;
}

} // namespace

std::string errorString(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

FormatContextPtr openLocalInput(const std::filesystem::path& path) {
    quietFFmpegOnce();
    // With an error code, a failed lookup gives false instead of a filesystem_error, so it also
    // ends as fileNotFound.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw MediaError(MediaError::Code::fileNotFound, "No media file at " + path.string());
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The explicit "file:" prefix keeps a colon in the name from being read as a protocol.
    std::string url = "file:" + path.string();
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // Options the call did not consume stay in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        throw MediaError(MediaError::Code::cannotOpen,
                         "Cannot open " + path.string() + " as a media file: " + errorString(rc));
    }
    FormatContextPtr ctx(raw);
    rc = avformat_find_stream_info(ctx.get(), nullptr);
    if (rc < 0) {
        throw MediaError(MediaError::Code::cannotOpen,
                         "Cannot read the streams of " + path.string() + ": " + errorString(rc));
    }
    return ctx;
}

MediaTime toMediaTime(std::int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE || timeBase.den <= 0) {
        return MediaTime::invalid();
    }
    if (timeBase.num == 1) {
        return MediaTime(timestamp, timeBase.den);
    }
    // A tick lasts num/den seconds: timestamp 2 in 1001/30000 becomes 2002/30000.
    return MediaTime(timestamp * timeBase.num, timeBase.den);
}

std::int64_t toTimestamp(const MediaTime& time, AVRational timeBase) {
    if (!time.isNumeric() || timeBase.num <= 0) {
        return AV_NOPTS_VALUE;
    }
    // Halves round away from zero: 1/2 s in a 1/25 base is 12.5 ticks and gives 13.
    return av_rescale_q_rnd(time.value(), AVRational{1, time.timescale()}, timeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

} // namespace platform::media::detail
