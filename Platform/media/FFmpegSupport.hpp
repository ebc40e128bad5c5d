#pragma once

// Small helpers over FFmpeg shared by the files of this folder; nothing outside the media layer
// includes this header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "Platform/media/MediaTime.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::media::detail {

struct FormatContextDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

std::string errorString(int code);

// Opens a local file for demuxing. Only the "file" protocol is allowed, for the file itself and
// for anything a container might refer to, so a playlist or a reference movie cannot reach the
// network. Throws MediaError (fileNotFound, cannotOpen).
FormatContextPtr openLocalInput(const std::filesystem::path& path);

MediaTime toMediaTime(std::int64_t timestamp, AVRational timeBase);
// The timestamp in `timeBase` nearest to `time`; AV_NOPTS_VALUE for a non-numeric time.
std::int64_t toTimestamp(const MediaTime& time, AVRational timeBase);

} // namespace platform::media::detail
