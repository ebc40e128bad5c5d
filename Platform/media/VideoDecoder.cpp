#include "Platform/media/VideoDecoder.hpp"

#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/MediaError.hpp"
#include "Platform/media/MediaProbeDetail.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform::media {

DecodedFrame::DecodedFrame(AVFrame* frame, MediaTime presentationTime, MediaTime duration)
    : frame_(frame), presentationTime_(presentationTime), duration_(duration) {}

DecodedFrame::DecodedFrame(DecodedFrame&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)), presentationTime_(other.presentationTime_),
      duration_(other.duration_) {}

DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
        presentationTime_ = other.presentationTime_;
        duration_ = other.duration_;
    }
    return *this;
}

DecodedFrame::~DecodedFrame() {
    av_frame_free(&frame_);
}

int DecodedFrame::width() const {
    return frame_ ? frame_->width : 0;
}
int DecodedFrame::height() const {
    return frame_ ? frame_->height : 0;
}

struct VideoDecoder::State {
    detail::FormatContextPtr format;
    detail::CodecContextPtr codec;
    detail::PacketPtr packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    std::int64_t startTime = 0; // subtracted so the timeline starts at zero
    bool inputEnded = false;    // the demuxer has no more packets; the decoder is being drained
    bool drained = false;       // the decoder gave its last frame
    MediaTime frameDuration;    // a fallback duration for frames without one
    int refusedInARow = 0;      // pictures the decoder could not make, one after the other
    bool cutShort = false;      // the sample index points past the end of the file
    const AVCodec* decoder = nullptr;
    // A change of thread count waits for a key frame: the old codec is drained meanwhile and
    // the key frame's packet is kept for the new one.
    detail::PacketPtr held{av_packet_alloc()};
    bool switching = false;
};

namespace {
std::atomic<long> decodersOpened{0};
}

long VideoDecoder::openedCount() {
    return decodersOpened.load();
}

// More damaged pictures in a row than this and the stream counts as undecodable.
constexpr int kMaxRefusedInARow = 16;

VideoDecoder::VideoDecoder(const std::filesystem::path& path, Options options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.format = detail::openLocalInput(path);
    file_ = detail::describeFile(s.format.get());
    int index = -1;
    for (const TrackInfo& t : file_.tracks) {
        if (t.mediaType == MediaType::video && (options.trackID == 0 || t.trackID == options.trackID)) {
            // Skip attached pictures (cover art) unless asked for by identifier.
            AVStream* st = s.format->streams[t.streamIndex];
            if (options.trackID == 0 && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                continue;
            }
            index = t.streamIndex;
            track_ = t;
            break;
        }
    }
    if (index < 0) {
        throw MediaError(MediaError::Code::noVideoTrack, "No video track in " + path.string());
    }
    s.stream = s.format->streams[index];
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        s.format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVCodec* decoder = avcodec_find_decoder(s.stream->codecpar->codec_id);
    if (!decoder) {
        throw MediaError(MediaError::Code::decoderFailure,
                         "No decoder for " + track_.codecName + " in " + path.string());
    }
    s.decoder = decoder;
    openCodec(options.threadCount);
    // A movie whose index was written before its samples (or a download cut off) can name samples
    // the file does not hold; reading stops there with a plain end of file.
    std::int64_t fileSize = s.format->pb ? avio_size(s.format->pb) : -1;
    int entries = avformat_index_get_entries_count(s.stream);
    if (fileSize > 0 && entries > 0) {
        const AVIndexEntry* last = avformat_index_get_entry(s.stream, entries - 1);
        s.cutShort = last && last->pos >= 0 && last->pos + last->size > fileSize;
    }
    s.startTime = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
    if (track_.nominalFrameRate > 0) {
        s.frameDuration = MediaTime::fromSeconds(1.0 / track_.nominalFrameRate, 600000);
    } else {
        s.frameDuration = track_.minFrameDuration;
    }
    ++decodersOpened;
}

VideoDecoder::~VideoDecoder() = default;

namespace {

void applySkipping(AVCodecContext* codec, VideoDecoder::Skipping skipping) {
    using S = VideoDecoder::Skipping;
    codec->skip_frame = skipping == S::none ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
    codec->skip_loop_filter = skipping == S::nonReferenceFramesAndLoopFilter ? AVDISCARD_BIDIR
                              : skipping == S::nonReferenceFrames            ? AVDISCARD_NONREF
                                                                             : AVDISCARD_DEFAULT;
}

} // namespace

void VideoDecoder::openCodec(int threads) {
    State& s = *state_;
    detail::CodecContextPtr codec(avcodec_alloc_context3(s.decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), s.stream->codecpar) < 0) {
        throw MediaError(MediaError::Code::decoderFailure,
                         "Cannot set up the " + track_.codecName + " decoder");
    }
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec->pkt_timebase = s.stream->time_base;
    applySkipping(codec.get(), skipping_);
    int rc = avcodec_open2(codec.get(), s.decoder, nullptr);
    if (rc < 0) {
        throw MediaError(MediaError::Code::decoderFailure,
                         "Cannot open the " + track_.codecName + " decoder: " + detail::errorString(rc));
    }
    s.codec = std::move(codec);
    threads_ = threads;
    wantedThreads_ = threads;
    s.switching = false;
}

void VideoDecoder::setSkipping(Skipping skipping) {
    skipping_ = skipping;
    applySkipping(state_->codec.get(), skipping);
}

void VideoDecoder::setThreadCount(int threads) {
    wantedThreads_ = std::max(threads, 0);
}

std::optional<DecodedFrame> VideoDecoder::next() {
    State& s = *state_;
    detail::FramePtr frame(av_frame_alloc());
    while (!s.drained) {
        int rc = avcodec_receive_frame(s.codec.get(), frame.get());
        if (rc == 0) {
            s.refusedInARow = 0;
            std::int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                pts = frame->pts;
            }
            MediaTime time = pts == AV_NOPTS_VALUE
                                 ? MediaTime::invalid()
                                 : detail::toMediaTime(pts - s.startTime, s.stream->time_base);
            MediaTime duration = frame->pkt_duration > 0
                                     ? detail::toMediaTime(frame->pkt_duration, s.stream->time_base)
                                     : s.frameDuration;
            ++framesDecoded_;
            return DecodedFrame(frame.release(), time, duration);
        }
        if (rc == AVERROR_EOF && s.switching) {
            // The old codec has given its last picture: the new one starts at the key frame.
            openCodec(wantedThreads_);
            rc = avcodec_send_packet(s.codec.get(), s.held.get());
            av_packet_unref(s.held.get());
            if (rc < 0 && rc != AVERROR_INVALIDDATA) {
                throw MediaError(MediaError::Code::decoderFailure,
                                 "Decoding failed: " + detail::errorString(rc));
            }
            continue;
        }
        if (rc == AVERROR_EOF) {
            s.drained = true;
            if (s.cutShort) {
                // Every picture the file holds has been handed out; the rest is missing.
                throw MediaError(MediaError::Code::decoderFailure,
                                 "The file ends before its last video frame: it was cut short");
            }
            break;
        }
        if (rc == AVERROR_INVALIDDATA && ++s.refusedInARow < kMaxRefusedInARow) {
            continue; // one damaged picture; the decoder conceals and goes on
        }
        if (rc != AVERROR(EAGAIN)) {
            throw MediaError(MediaError::Code::decoderFailure, "Decoding failed: " + detail::errorString(rc));
        }
        if (s.inputEnded) {
            // EAGAIN after the flush packet would loop forever; treat it as the end.
            s.drained = true;
            break;
        }
        // The decoder wants input.
        for (;;) {
            rc = av_read_frame(s.format.get(), s.packet.get());
            if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR(EAGAIN)) {
                // A file cut short or damaged: the samples its index promises are not there.
                throw MediaError(MediaError::Code::decoderFailure,
                                 "Reading the video failed: " + detail::errorString(rc));
            }
            if (rc < 0) {
                s.inputEnded = true;
                avcodec_send_packet(s.codec.get(), nullptr);
                break;
            }
            if (s.packet->stream_index != s.stream->index) {
                av_packet_unref(s.packet.get());
                continue;
            }
            if (wantedThreads_ != threads_ && (s.packet->flags & AV_PKT_FLAG_KEY)) {
                av_packet_move_ref(s.held.get(), s.packet.get());
                s.switching = true;
                avcodec_send_packet(s.codec.get(), nullptr);
                break;
            }
            // A picture nobody wants is left out where the stream allows it (nothing refers to it):
            // the codec reads its discard level when the packet is sent.
            bool leaveOut = unwanted_ && skipping_ == Skipping::none && s.packet->pts != AV_NOPTS_VALUE &&
                            unwanted_(detail::toMediaTime(s.packet->pts - s.startTime, s.stream->time_base));
            if (leaveOut) {
                s.codec->skip_frame = AVDISCARD_NONREF;
            }
            rc = avcodec_send_packet(s.codec.get(), s.packet.get());
            if (leaveOut) {
                applySkipping(s.codec.get(), skipping_);
            }
            av_packet_unref(s.packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                throw MediaError(MediaError::Code::decoderFailure,
                                 "Decoding failed: " + detail::errorString(rc));
            }
            break;
        }
    }
    return std::nullopt;
}

void VideoDecoder::seek(const MediaTime& time) {
    if (!time.isNumeric()) {
        throw MediaError(MediaError::Code::invalidArgument, "Cannot seek to " + time.description());
    }
    State& s = *state_;
    std::int64_t ts = detail::toTimestamp(time, s.stream->time_base) + s.startTime;
    int rc = av_seek_frame(s.format.get(), s.stream->index, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        // Before the first key frame or past the end: start from the beginning.
        av_seek_frame(s.format.get(), s.stream->index, s.startTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    av_packet_unref(s.held.get());
    if (wantedThreads_ != threads_ || s.switching) {
        openCodec(wantedThreads_);
    } else {
        avcodec_flush_buffers(s.codec.get());
    }
    s.inputEnded = false;
    s.drained = false;
    framesDecoded_ = 0;
}

} // namespace platform::media
