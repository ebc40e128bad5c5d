#include "Platform/media/MediaProbe.hpp"

#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/MediaProbeDetail.hpp"
#include "Platform/media/TrackHeaders.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace platform::media {

namespace detail {

namespace {

MediaType mediaTypeOf(AVMediaType t) {
    switch (t) {
    case AVMEDIA_TYPE_VIDEO:
        return MediaType::video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return MediaType::subtitle;
    default:
        return MediaType::other;
    }
}

graphics::AffineTransform displayTransform(const AVStream* st, graphics::Size natural) {
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) {
        return {};
    }
    std::int32_t m[9];
    std::memcpy(m, data, sizeof m);
    // The matrix is stored like the movie header's: a, b, u, c, d, v, tx, ty, w with a..d and
    // the translation in 16.16 fixed point.
    auto fixed = [](std::int32_t v) { return static_cast<double>(v) / 65536.0; };
    graphics::AffineTransform t{fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), 0, 0};
    // FFmpeg keeps the turn but not the movie's translation; put it back the way movie files
    // carry it, so the turned picture lies on the positive quadrant from the origin.
    graphics::Rect shown = t.apply(graphics::Rect(0, 0, natural.width, natural.height));
    if (!shown.isNull()) {
        t.tx = -shown.minX();
        t.ty = -shown.minY();
    }
    return t;
}

MediaTime minimumFrameDistance(AVStream* st) {
    int count = avformat_index_get_entries_count(st);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::int64_t previous = AV_NOPTS_VALUE;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e || e->timestamp == AV_NOPTS_VALUE) {
            continue;
        }
        if (previous != AV_NOPTS_VALUE && e->timestamp > previous) {
            best = std::min(best, e->timestamp - previous);
        }
        previous = e->timestamp;
    }
    if (best != std::numeric_limits<std::int64_t>::max()) {
        return toMediaTime(best, st->time_base);
    }
    // No sample table: the inverse of the rate that represents every timestamp exactly.
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
        return MediaTime(st->r_frame_rate.den, st->r_frame_rate.num);
    }
    return MediaTime::invalid();
}

// The sample entry's code: the container's codec tag (FFmpeg keeps it with the first character in
// the lowest byte), else the code a QuickTime movie gives the codec (a WebM track's VP9 is 'vp09').
FourCharCode sampleEntryCode(const AVCodecParameters* par) {
    std::uint32_t tag = par->codec_tag;
    if (tag == 0) {
        const AVCodecTag* tables[2] = {nullptr, nullptr};
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            tables[0] = avformat_get_mov_video_tags();
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            tables[0] = avformat_get_mov_audio_tags();
        }
        if (tables[0]) {
            tag = av_codec_get_tag(tables, par->codec_id);
        }
    }
    return (FourCharCode(tag & 0xff) << 24) | (FourCharCode((tag >> 8) & 0xff) << 16) |
           (FourCharCode((tag >> 16) & 0xff) << 8) | FourCharCode((tag >> 24) & 0xff);
}

// The configuration atom FFmpeg's extradata stands for, when it is one: the decoder configuration
// records of HEVC and H.264 start with version 1, AV1's with its marker and version (0x81).
// Extradata of another shape (Annex B parameter sets from a raw stream) is no atom.
std::optional<ExtensionAtoms> configurationAtoms(const AVCodecParameters* par) {
    if (!par->extradata || par->extradata_size <= 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(par->extradata, par->extradata + par->extradata_size);
    const char* name = nullptr;
    if (par->codec_id == AV_CODEC_ID_HEVC && bytes.size() >= 23 && bytes[0] == 1) {
        name = "hvcC";
    } else if (par->codec_id == AV_CODEC_ID_H264 && bytes.size() >= 7 && bytes[0] == 1) {
        name = "avcC";
    } else if (par->codec_id == AV_CODEC_ID_AV1 && bytes.size() >= 4 && bytes[0] == 0x81) {
        name = "av1C";
    }
    if (!name) {
        return std::nullopt;
    }
    return ExtensionAtoms{{name, std::move(bytes)}};
}

std::vector<FormatDescription> formatDescriptionsOf(const AVStream* st, MediaType type) {
    FourCharCode code = sampleEntryCode(st->codecpar);
    if (code == 0) {
        return {};
    }
    FormatDescription description;
    description.mediaType = type;
    description.mediaSubType = code;
    if (auto atoms = configurationAtoms(st->codecpar)) {
        description.extensions = FormatDescriptionExtensions{std::move(atoms)};
    }
    return {std::move(description)};
}

float indexDataRate(AVStream* st, const MediaTime& duration) {
    double seconds = duration.isNumeric() ? duration.seconds() : 0;
    if (!(seconds > 0)) {
        return 0;
    }
    int count = avformat_index_get_entries_count(st);
    std::int64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        if (const AVIndexEntry* e = avformat_index_get_entry(st, i)) {
            bytes += e->size;
        }
    }
    return static_cast<float>(double(bytes) * 8.0 / seconds);
}

} // namespace

TrackInfo describeStream(AVFormatContext* ctx, int index) {
    AVStream* st = ctx->streams[index];
    TrackInfo info;
    info.streamIndex = index;
    info.trackID = index + 1;
    info.mediaType = mediaTypeOf(st->codecpar->codec_type);
    info.codecName = avcodec_get_name(st->codecpar->codec_id);
    MediaTime duration;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        duration = toMediaTime(st->duration, st->time_base);
    } else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        duration = MediaTime(ctx->duration, AV_TIME_BASE);
    } else {
        duration = MediaTime::indefinite();
    }
    info.timeRange = {MediaTime::zero(), duration};
    if (info.mediaType == MediaType::video) {
        info.naturalSize = {double(st->codecpar->width), double(st->codecpar->height)};
        info.preferredTransform = displayTransform(st, info.naturalSize);
        AVRational rate =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            info.nominalFrameRate = static_cast<float>(av_q2d(rate));
        }
        info.minFrameDuration = minimumFrameDistance(st);
        const AVCodecParameters* par = st->codecpar;
        auto named = [](const char* name) { return name ? std::string(name) : std::string(); };
        if (par->color_primaries != AVCOL_PRI_UNSPECIFIED && par->color_trc != AVCOL_TRC_UNSPECIFIED &&
            par->color_space != AVCOL_SPC_UNSPECIFIED) {
            info.colorPrimaries = named(av_color_primaries_name(par->color_primaries));
            info.transferFunction = named(av_color_transfer_name(par->color_trc));
            info.colorMatrix = named(av_color_space_name(par->color_space));
        }
        info.fullRange = par->color_range == AVCOL_RANGE_JPEG;
    }
    info.formatDescriptions = formatDescriptionsOf(st, info.mediaType);
    info.estimatedDataRate = indexDataRate(st, duration);
    return info;
}

MediaFileInfo describeFile(AVFormatContext* ctx) {
    MediaFileInfo file;
    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        TrackInfo t = describeStream(ctx, static_cast<int>(i));
        if (t.timeRange.duration.isNumeric() && (!longest.isNumeric() || t.timeRange.duration > longest)) {
            longest = t.timeRange.duration;
        }
        file.tracks.push_back(std::move(t));
    }
    if (!longest.isNumeric() && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        longest = MediaTime(ctx->duration, AV_TIME_BASE);
    }
    file.duration = longest.isNumeric() ? longest : MediaTime::indefinite();
    return file;
}

} // namespace detail

MediaFileInfo probeMediaFile(const std::filesystem::path& path) {
    auto ctx = detail::openLocalInput(path);
    MediaFileInfo info = detail::describeFile(ctx.get());
    // FFmpeg reports neither a track's enabled flag nor its volume: the track headers say them.
    if (std::string(ctx->iformat->name).find("mov") != std::string::npos) {
        auto headers = detail::readTrackHeaders(path);
        for (TrackInfo& track : info.tracks) {
            auto found = headers.find(std::uint32_t(ctx->streams[track.streamIndex]->id));
            if (found != headers.end()) {
                track.isEnabled = found->second.enabled;
                track.preferredVolume = found->second.volume;
            }
        }
    }
    return info;
}

} // namespace platform::media
