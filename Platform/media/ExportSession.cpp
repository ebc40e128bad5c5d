/*
 * Re-encodes one span of one movie into a new QuickTime movie with HEVC video, carrying the sound
 * over as it is or as AAC. The session hops to a pool thread and checks its request, then a
 * short-lived Export object opens input and output, pumps packets through decoder, scaler and
 * encoder, and writes the trailer. Failures and cancellation travel up as exceptions, which the
 * session's run() turns into a status and a stored error, both guarded by its mutex.
 */
#include "Platform/media/ExportSession.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/MediaError.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

namespace platform::media {

namespace {

using detail::CodecContextPtr;
using detail::FramePtr;
using detail::PacketPtr;

// The file handle comes from a separate avio_open() in openOutput(), and avformat_free_context()
// does not close it, so it has to be closed first.
struct OutputContextDeleter {
    void operator()(AVFormatContext* ctx) const {
        if (ctx->pb) {
            avio_closep(&ctx->pb);
        }
        avformat_free_context(ctx);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

constexpr double kKeyFrameTail = 0.1; // seconds at the end whose every frame is a key frame

[[noreturn]] void fail(const std::string& what, int rc) {
    throw MediaError(MediaError::Code::writeFailure, what + ": " + detail::errorString(rc));
}

// Reports a negative libav result as writeFailure, whatever the step was. Where another code is
// wanted, as when the video decoder does not open, the caller tests the result itself.
void check(int rc, const std::string& what) {
    if (rc < 0) {
        fail(what, rc);
    }
}

// Depth of the first component, which is luma in YUV formats. A format without a descriptor counts
// as 8 bits.
int bitDepth(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d ? d->comp[0].depth : 8;
}

// The re-encode of one span of one file.
class Export {
public:
    // The flag is kept by reference, so the cancellation flag has to outlive this object and can
    // be set from another thread during the run.
    Export(const PlaybackSegment& segment, std::shared_ptr<const VideoComposition> composition,
           std::filesystem::path output, int quality, const std::atomic<bool>& cancelled)
        : segment_(segment), composition_(std::move(composition)), output_(std::move(output)),
          quality_(quality), cancelled_(cancelled) {}

    // True when it ran to the end, false when cancelled.
    bool run() {
        // The order matters: openOutput() reads the streams and the decoder that openInput() set
        // up, and the trailer can only follow the header written by openOutput().
        openInput();
        openOutput();
        copyLoop();
        check(av_write_trailer(out_.get()), "Cannot finish the movie");
        return true;
    }

private:
    void openInput() {
        in_ = detail::openLocalInput(segment_.file);
        videoIndex_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex_ < 0) {
            throw MediaError(MediaError::Code::noVideoTrack, "No video track in " + segment_.file.string());
        }
        AVStream* vs = in_->streams[videoIndex_];
        const AVCodec* decoder = avcodec_find_decoder(vs->codecpar->codec_id);
        if (!decoder) {
            throw MediaError(MediaError::Code::decoderFailure, "No decoder for " + segment_.file.string());
        }
        decoder_.reset(avcodec_alloc_context3(decoder));
        check(avcodec_parameters_to_context(decoder_.get(), vs->codecpar), "Cannot set up the decoder");
        // Zero lets libavcodec choose the number of threads. The decoder may then hold several
        // frames back, which copyLoop() fetches at the end with a null packet.
        decoder_->thread_count = 0;
        decoder_->pkt_timebase = vs->time_base;
        int rc = avcodec_open2(decoder_.get(), decoder, nullptr);
        if (rc < 0) {
            throw MediaError(MediaError::Code::decoderFailure,
                             "Cannot open the decoder: " + detail::errorString(rc));
        }
        // Passing the video stream prefers sound that belongs to the same programme. A negative
        // result is kept and means that there is no sound to carry.
        audioIndex_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
        startSeconds_ = segment_.sourceRange.start.seconds();
        durationSeconds_ = segment_.sourceRange.duration.seconds();
        if (composition_) {
            // A usable frame duration sets a fixed output rate: 1001/30000 makes ticks of
            // 1001/30000 s. Otherwise tick_.num stays 0, and the source's own timestamps are kept.
            MediaTime fd = composition_->frameDuration();
            if (fd.isNumeric() && fd.value() > 0 && fd.timescale() > 0) {
                tick_ = AVRational{static_cast<int>(fd.value()), fd.timescale()};
            }
        }
    }

    void openOutput() {
        AVFormatContext* raw = nullptr;
        // Naming the muxer makes the result a QuickTime movie whatever extension the path has.
        check(avformat_alloc_output_context2(&raw, nullptr, "mov", output_.c_str()), "Cannot make the movie");
        out_.reset(raw);
        AVStream* vs = in_->streams[videoIndex_];
        const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
        if (!codec) {
            throw MediaError(MediaError::Code::writeFailure, "No HEVC encoder (libx265)");
        }
        encoder_.reset(avcodec_alloc_context3(codec));
        encoder_->width = decoder_->width;
        encoder_->height = decoder_->height;
        encoder_->sample_aspect_ratio = decoder_->sample_aspect_ratio;
        // Sources deeper than 8 bits are encoded with 10, so a 12-bit source comes out as 10-bit;
        // the rest stay at 8. Chroma is 4:2:0 in both cases.
        encoder_->pix_fmt = bitDepth(decoder_->pix_fmt) > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        encoder_->color_primaries = decoder_->color_primaries;
        encoder_->color_trc = decoder_->color_trc;
        encoder_->colorspace = decoder_->colorspace;
        encoder_->color_range = decoder_->color_range;
        // The time base decides what emit() receives as pts: tick numbers with a fixed rate, or
        // source timestamps moved to the span's start without one.
        if (tick_.num > 0) {
            encoder_->time_base = tick_;
            encoder_->framerate = av_inv_q(tick_);
        } else {
            encoder_->time_base = vs->time_base;
            encoder_->framerate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
        }
        // Containers with this flag keep the codec's parameter sets in their header, so the
        // encoder must be told before it is opened.
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "crf", quality_, 0);
        av_dict_set_int(&options, "forced-idr", 1, 0);
        av_dict_set(&options, "preset", "fast", 0);
        // Without B-frames, packets leave the encoder in presentation order.
        av_dict_set(&options, "x265-params", "log-level=error:bframes=0", 0);
        int rc = avcodec_open2(encoder_.get(), codec, &options);
        // Freed before the result is checked, since check() may throw and the dictionary has no
        // owner that would release it.
        av_dict_free(&options);
        check(rc, "Cannot open the HEVC encoder");

        videoOut_ = avformat_new_stream(out_.get(), nullptr);
        check(avcodec_parameters_from_context(videoOut_->codecpar, encoder_.get()),
              "Cannot describe the video");
        // This tag says that the HEVC parameter sets are in the sample description, not in the
        // samples.
        videoOut_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // Only a wish: avformat_write_header() may pick another time base, which is why packets
        // are rescaled before they are written.
        videoOut_->time_base = encoder_->time_base;
        // The track keeps the source's transform: a turned video is shown turned, whole.
        std::size_t matrixSize = 0;
        if (const std::uint8_t* matrix =
                av_stream_get_side_data(vs, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)) {
            if (std::uint8_t* copy =
                    av_stream_new_side_data(videoOut_, AV_PKT_DATA_DISPLAYMATRIX, matrixSize)) {
                std::memcpy(copy, matrix, matrixSize);
            }
        }
        if (audioIndex_ >= 0) {
            AVStream* as = in_->streams[audioIndex_];
            if (movieHoldsSound(as->codecpar->codec_id)) {
                audioOut_ = avformat_new_stream(out_.get(), nullptr);
                check(avcodec_parameters_copy(audioOut_->codecpar, as->codecpar),
                      "Cannot describe the sound");
                // The source container's tag may mean nothing in a QuickTime movie; zero lets the
                // muxer choose its own.
                audioOut_->codecpar->codec_tag = 0;
                audioOut_->time_base = as->time_base;
            } else {
                openAudioEncoder(as);
            }
        }
        // The file first appears on disk here. The header comes last because every stream, with
        // its side data, must be in place when it is written.
        check(avio_open(&out_->pb, output_.c_str(), AVIO_FLAG_WRITE), "Cannot write " + output_.string());
        check(avformat_write_header(out_.get(), nullptr), "Cannot write the movie's header");
    }

    // Whether the movie can carry the sound as it is: the muxer knows a sample entry for it, and
    // it is none of those it takes in MP4 files only (it refuses them in a QuickTime movie when
    // the header is written, which would fail the whole export).
    bool movieHoldsSound(AVCodecID codec) const {
        for (AVCodecID mp4Only : {AV_CODEC_ID_FLAC, AV_CODEC_ID_OPUS, AV_CODEC_ID_TRUEHD}) {
            if (codec == mp4Only) {
                return false;
            }
        }
        // The query can also answer 0 for no or a negative value for unknown; both send the sound
        // through the AAC encoder.
        return avformat_query_codec(out_->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
    }

    // Sound the movie cannot hold as it is becomes AAC.
    void openAudioEncoder(AVStream* as) {
        const AVCodec* dec = avcodec_find_decoder(as->codecpar->codec_id);
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!dec || !aac) {
            // audioOut_ and audioEncoder_ stay null, which makes copyLoop() pass over sound
            // packets and flushAudio() return at once.
            return; // no way to carry it: the movie has no sound
        }
        audioDecoder_.reset(avcodec_alloc_context3(dec));
        check(avcodec_parameters_to_context(audioDecoder_.get(), as->codecpar),
              "Cannot set up the sound decoder");
        audioDecoder_->pkt_timebase = as->time_base;
        check(avcodec_open2(audioDecoder_.get(), dec, nullptr), "Cannot open the sound decoder");
        audioEncoder_.reset(avcodec_alloc_context3(aac));
        audioEncoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audioEncoder_->sample_rate = audioDecoder_->sample_rate > 0 ? audioDecoder_->sample_rate : 48000;
        check(av_channel_layout_copy(&audioEncoder_->ch_layout, &audioDecoder_->ch_layout),
              "Cannot set channels");
        // One unit is one sample, so encodeFifo() can use its running sample count as the
        // timestamp.
        audioEncoder_->time_base = AVRational{1, audioEncoder_->sample_rate};
        audioEncoder_->bit_rate = 192000;
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) {
            audioEncoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(avcodec_open2(audioEncoder_.get(), aac, nullptr), "Cannot open the AAC encoder");
        audioOut_ = avformat_new_stream(out_.get(), nullptr);
        check(avcodec_parameters_from_context(audioOut_->codecpar, audioEncoder_.get()),
              "Cannot describe the sound");
        audioOut_->time_base = audioEncoder_->time_base;
        // Rate and channel layout normally match on both sides, so the main work is turning the
        // decoder's sample format into the encoder's planar float.
        check(swr_alloc_set_opts2(&resampler_, &audioEncoder_->ch_layout, audioEncoder_->sample_fmt,
                                  audioEncoder_->sample_rate, &audioDecoder_->ch_layout,
                                  audioDecoder_->sample_fmt, audioDecoder_->sample_rate, 0, nullptr),
              "Cannot set up the resampler");
        check(swr_init(resampler_), "Cannot set up the resampler");
        // 4096 samples is only the starting size; the FIFO grows when more is written.
        fifo_ = av_audio_fifo_alloc(audioEncoder_->sample_fmt, audioEncoder_->ch_layout.nb_channels, 4096);
    }

    // A missing timestamp counts as 0 s of the file, so in a span that starts at 2 s it gives -2 s
    // and the item is dropped as too early.
    double secondsOf(std::int64_t ts, AVRational tb) const {
        return ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(tb);
    }

    void copyLoop() {
        // Decoding has to begin at a key frame, so the seek goes to one at or before the start.
        // drainDecoder() discards the pictures between it and the span.
        if (startSeconds_ > 0) {
            AVStream* vs = in_->streams[videoIndex_];
            av_seek_frame(in_.get(), videoIndex_,
                          detail::toTimestamp(segment_.sourceRange.start, vs->time_base),
                          AVSEEK_FLAG_BACKWARD);
        }
        PacketPtr packet(av_packet_alloc());
        while (!videoDone_) {
            if (cancelled_) {
                throw MediaError(MediaError::Code::cancelled, "The export was cancelled");
            }
            int rc = av_read_frame(in_.get(), packet.get());
            if (rc == AVERROR_EOF) {
                break;
            }
            check(rc, "Cannot read " + segment_.file.string());
            if (packet->stream_index == videoIndex_) {
                // Each packet is followed by a full drain, so the decoder has room when the next
                // one is sent.
                check(avcodec_send_packet(decoder_.get(), packet.get()), "Cannot decode the video");
                drainDecoder();
            } else if (packet->stream_index == audioIndex_ && audioOut_) {
                handleAudio(*packet);
            }
            // Copied sound has already handed its reference to the muxer, leaving a blank packet
            // on which this does nothing.
            av_packet_unref(packet.get());
        }
        // At the end of the file the decoder can still hold pictures; a null packet makes it give
        // them up. When the span's end was already reached, what remains lies after it.
        if (!videoDone_) {
            avcodec_send_packet(decoder_.get(), nullptr);
            drainDecoder();
        }
        // The last ticks must be filled before the null frame, because the encoder accepts no
        // pictures after it.
        finishTicks();
        avcodec_send_frame(encoder_.get(), nullptr);
        drainEncoder();
        flushAudio();
    }

    void drainDecoder() {
        FramePtr frame(av_frame_alloc());
        AVRational tb = in_->streams[videoIndex_]->time_base;
        while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
            // Falls back on libavcodec's estimate when the frame carries no timestamp of its own.
            std::int64_t pts = frame->best_effort_timestamp;
            double t = secondsOf(pts, tb) - startSeconds_;
            if (videoDone_ || t < -1e-6) {
                av_frame_unref(frame.get());
                continue; // before the span (decoded from the key frame before it), or after it
            }
            // The end is exclusive, with a microsecond's tolerance for rounding. The loop goes on
            // afterwards only to empty the decoder.
            if (t >= durationSeconds_ - 1e-6) {
                videoDone_ = true;
                av_frame_unref(frame.get());
                continue;
            }
            // With ticks of 1/30 s and source frames at 0 and 0.1 s, the second frame's arrival
            // emits ticks 0, 1 and 2 with the first; tick 3, at 0.1 s, waits for the second. From
            // a 60 fps source, a frame replaced before a tick falls due is never emitted. Ticks
            // before the first frame in the span show that frame.
            if (tick_.num > 0) {
                // Each output tick shows the last source frame that starts at or before it.
                while (pending_ && tickSeconds(tickIndex_) < t - 1e-6) {
                    emit(*pending_, tickIndex_, tickSeconds(tickIndex_));
                    ++tickIndex_;
                }
                // Replacing the holder frees the previous picture. Moving the reference leaves the
                // frame blank for the next receive.
                pending_.emplace(av_frame_alloc());
                av_frame_move_ref(pending_->get(), frame.get());
            } else {
                // Moves timestamps so that the span starts at zero: with a start of 2 s and a time
                // base of 1/600, the start is 1200 and a frame at 1215 gets 15.
                std::int64_t startTs = av_rescale_q(
                    static_cast<std::int64_t>(std::llround(startSeconds_ * 1e6)), AVRational{1, 1000000}, tb);
                emit(frame, pts - startTs, t);
                av_frame_unref(frame.get());
            }
        }
    }

    double tickSeconds(std::int64_t index) const { return static_cast<double>(index) * av_q2d(tick_); }

    void finishTicks() {
        // Repeats the last picture up to the span's end. For 1 s at 1/30 s the final tick is 29,
        // as tick 30 would start at the end itself. Without a fixed rate or any picture there is
        // nothing to fill.
        if (tick_.num <= 0 || !pending_) {
            return;
        }
        while (tickSeconds(tickIndex_) < durationSeconds_ - 1e-6) {
            emit(*pending_, tickIndex_, tickSeconds(tickIndex_));
            ++tickIndex_;
        }
    }

    void emit(const FramePtr& source, std::int64_t pts, double seconds) {
        // Built from the first picture's size and format and reused from then on. It converts to
        // the encoder's pixel format, and scales if the sizes differ.
        if (!scaler_) {
            scaler_.reset(sws_getContext(
                source->width, source->height, static_cast<AVPixelFormat>(source->format), encoder_->width,
                encoder_->height, encoder_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!scaler_) {
                throw MediaError(MediaError::Code::writeFailure, "Cannot convert the pictures");
            }
        }
        // A fresh picture each time, because the encoder may keep a reference to it and the same
        // source can be emitted for several ticks. Format and size must be set before the buffer
        // is allocated.
        FramePtr picture(av_frame_alloc());
        picture->format = encoder_->pix_fmt;
        picture->width = encoder_->width;
        picture->height = encoder_->height;
        check(av_frame_get_buffer(picture.get(), 0), "Cannot make a picture");
        sws_scale(scaler_.get(), source->data, source->linesize, 0, source->height, picture->data,
                  picture->linesize);
        picture->pts = pts;
        // Key frames where an editor cuts: the first frame and every frame of the last 0.1 s.
        bool key = framesSent_ == 0 || seconds >= durationSeconds_ - kKeyFrameTail - 1e-6;
        // For a 2 s span at 30 ticks a second, ticks 57 to 59, from 1.9 s on, become key frames; a
        // span of 0.1 s or less has nothing else. NONE leaves the choice to the encoder.
        picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        ++framesSent_;
        check(avcodec_send_frame(encoder_.get(), picture.get()), "Cannot encode the video");
        drainEncoder();
    }

    void drainEncoder() {
        PacketPtr packet(av_packet_alloc());
        while (avcodec_receive_packet(encoder_.get(), packet.get()) == 0) {
            // Every sample lasts a frame: a last sample without a duration would fall outside the
            // movie's edit list and not be shown.
            if (packet->duration <= 0 && encoder_->framerate.num > 0) {
                // One frame in encoder units: 1 when the time base is the tick, 20 for 30 fps in a
                // 1/600 time base.
                packet->duration = av_rescale_q(1, av_inv_q(encoder_->framerate), encoder_->time_base);
            }
            // Uses the time base the muxer settled on: tick 2 at 1/30 s becomes 1024 if the stream
            // counts in 1/15360 s.
            av_packet_rescale_ts(packet.get(), encoder_->time_base, videoOut_->time_base);
            packet->stream_index = videoOut_->index;
            // The muxer takes over the packet's reference and holds packets back as needed to
            // interleave picture and sound by decoding time.
            check(av_interleaved_write_frame(out_.get(), packet.get()), "Cannot write the video");
        }
    }

    void handleAudio(AVPacket& packet) {
        AVRational tb = in_->streams[audioIndex_]->time_base;
        double t = secondsOf(packet.pts, tb) - startSeconds_;
        // Sound is kept or dropped by whole packets, judged by where each one starts; none is
        // trimmed at the span's edges.
        if (t < -1e-6 || t >= durationSeconds_ - 1e-6) {
            return;
        }
        // The same conversion of the start as for pictures in drainDecoder(), so copied sound
        // moves by the same amount.
        std::int64_t shift = av_rescale_q(static_cast<std::int64_t>(std::llround(startSeconds_ * 1e6)),
                                          AVRational{1, 1000000}, tb);
        // No encoder means the sound is copied: only its timestamps and stream number change, not
        // its data.
        if (!audioEncoder_) {
            packet.pts -= shift;
            if (packet.dts != AV_NOPTS_VALUE) {
                packet.dts -= shift;
            }
            av_packet_rescale_ts(&packet, tb, audioOut_->time_base);
            packet.stream_index = audioOut_->index;
            // The byte position belonged to the source file; -1 marks it as unknown.
            packet.pos = -1;
            check(av_interleaved_write_frame(out_.get(), &packet), "Cannot write the sound");
            return;
        }
        if (avcodec_send_packet(audioDecoder_.get(), &packet) < 0) {
            return; // a damaged sound packet is skipped
        }
        FramePtr frame(av_frame_alloc());
        while (avcodec_receive_frame(audioDecoder_.get(), frame.get()) == 0) {
            resampleAndEncode(frame.get());
        }
    }

    void resampleAndEncode(const AVFrame* frame) {
        // An upper bound that includes samples the resampler still holds. A null frame adds no
        // input and asks only for those, as flushAudio() does at the end.
        int capacity = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
        if (capacity <= 0) {
            return;
        }
        std::uint8_t** data = nullptr;
        check(av_samples_alloc_array_and_samples(&data, nullptr, audioEncoder_->ch_layout.nb_channels,
                                                 capacity, audioEncoder_->sample_fmt, 0),
              "Cannot resample the sound");
        int got = swr_convert(resampler_, data, capacity,
                              frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                              frame ? frame->nb_samples : 0);
        if (got > 0) {
            av_audio_fifo_write(fifo_, reinterpret_cast<void**>(data), got);
        }
        // The samples of all channels share one block that starts at data[0], and the pointer
        // array is a second allocation.
        av_freep(&data[0]);
        av_freep(&data);
        encodeFifo(false);
    }

    // Regroups sound into the frame size the encoder wants. With 1024 and decoded frames of 960,
    // the first waits, the second makes 1920, one frame leaves and 896 samples remain. Only a
    // flush sends a shorter frame, the last one.
    void encodeFifo(bool flush) {
        int frameSize = audioEncoder_->frame_size > 0 ? audioEncoder_->frame_size : 1024;
        while (av_audio_fifo_size(fifo_) >= frameSize || (flush && av_audio_fifo_size(fifo_) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(fifo_));
            FramePtr out(av_frame_alloc());
            out->nb_samples = n;
            out->format = audioEncoder_->sample_fmt;
            out->sample_rate = audioEncoder_->sample_rate;
            check(av_channel_layout_copy(&out->ch_layout, &audioEncoder_->ch_layout), "Cannot set channels");
            check(av_frame_get_buffer(out.get(), 0), "Cannot make a sound frame");
            av_audio_fifo_read(fifo_, reinterpret_cast<void**>(out->data), n);
            // Timestamps count the samples sent so far, so full frames of 1024 get 0, 1024, 2048.
            out->pts = audioSamples_;
            audioSamples_ += n;
            check(avcodec_send_frame(audioEncoder_.get(), out.get()), "Cannot encode the sound");
            drainAudioEncoder();
        }
    }

    void drainAudioEncoder() {
        PacketPtr packet(av_packet_alloc());
        while (avcodec_receive_packet(audioEncoder_.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), audioEncoder_->time_base, audioOut_->time_base);
            packet->stream_index = audioOut_->index;
            check(av_interleaved_write_frame(out_.get(), packet.get()), "Cannot write the sound");
        }
    }

    void flushAudio() {
        if (!audioEncoder_) {
            return;
        }
        // Each stage is emptied into the next: resampler into FIFO, FIFO into encoder, encoder
        // into the movie. In another order, samples from an earlier stage would reach an encoder
        // that is already closed to input.
        resampleAndEncode(nullptr);
        encodeFifo(true);
        avcodec_send_frame(audioEncoder_.get(), nullptr);
        drainAudioEncoder();
    }

public:
    // These two are plain C handles; smart pointers release the other contexts. It also runs when
    // run() throws, since the object is fully built by then.
    ~Export() {
        if (fifo_) {
            av_audio_fifo_free(fifo_);
        }
        swr_free(&resampler_);
    }

private:
    PlaybackSegment segment_;
    std::shared_ptr<const VideoComposition> composition_;
    std::filesystem::path output_;
    int quality_;
    const std::atomic<bool>& cancelled_;

    detail::FormatContextPtr in_;
    OutputContextPtr out_;
    CodecContextPtr decoder_;
    CodecContextPtr encoder_;
    CodecContextPtr audioDecoder_;
    CodecContextPtr audioEncoder_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    std::int64_t audioSamples_ = 0;
    std::unique_ptr<SwsContext, SwsDeleter> scaler_;
    // Both output streams belong to out_ and are not freed separately.
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    double startSeconds_ = 0;
    double durationSeconds_ = 0;
    AVRational tick_{0, 1};
    // The next tick to emit; pending_ is the picture it will show unless a newer one starts in
    // time.
    std::int64_t tickIndex_ = 0;
    std::optional<FramePtr> pending_;
    std::int64_t framesSent_ = 0;
    bool videoDone_ = false;
};

} // namespace

// Gives null for a missing asset or for any preset other than the highest quality, so callers must
// test the result.
std::shared_ptr<ExportSession> ExportSession::make(std::shared_ptr<const Asset> asset,
                                                   const std::string& preset) {
    if (!asset || preset != presetHighestQuality) {
        return nullptr;
    }
    return std::shared_ptr<ExportSession>(new ExportSession(std::move(asset)));
}

ExportSession::Status ExportSession::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::exception_ptr ExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

core::Task<void> ExportSession::exportAsync() {
    {
        // The lock ends with this block because the coroutine resumes on a pool thread, and a
        // mutex must be unlocked by the thread that locked it.
        std::lock_guard lock(mutex_);
        status_ = Status::exporting;
    }
    // The caller carries on on its own executor once this returns.
    co_await core::resumeOn(core::ThreadPool::shared());
    run();
}

void ExportSession::run() {
    std::optional<std::filesystem::path> path = URLAsset::localPathFromURL(outputURL);
    // Becomes true only after the check for an existing file, so a refused export never deletes a
    // file that was there before.
    bool wrote = false;
    try {
        if (!path) {
            throw MediaError(MediaError::Code::unsupportedURL, "Not a local file URL: " + outputURL);
        }
        if (outputFileType != quickTimeMovie) {
            throw MediaError(MediaError::Code::invalidArgument, "Unsupported file type " + outputFileType);
        }
        PlaybackSource source = asset_->playbackSource();
        // The span must also begin at time 0 of the playback timeline; an edit of several pieces,
        // or one with a leading gap, is refused.
        if (source.segments.size() != 1 || !source.segments.front().targetStart.isNumeric() ||
            source.segments.front().targetStart.seconds() != 0) {
            throw MediaError(MediaError::Code::invalidArgument, "Only one span of one movie can be exported");
        }
        if (std::filesystem::exists(*path)) {
            throw MediaError(MediaError::Code::writeFailure, "A file already exists at " + path->string());
        }
        wrote = true;
        // The whole encode runs without the mutex, so status() answers meanwhile. The temporary is
        // destroyed at the end of this statement, or during unwinding, which closes the file
        // before a handler removes it.
        Export(source.segments.front(), videoComposition, *path, constantQuality, cancelled_).run();
        std::lock_guard lock(mutex_);
        status_ = Status::completed;
    } catch (const MediaError& e) {
        if (wrote && path) {
            // The error_code form does not throw, so a failed removal cannot hide the error being
            // recorded.
            std::error_code ignored;
            std::filesystem::remove(*path, ignored);
        }
        std::lock_guard lock(mutex_);
        // Cancellation arrives as an exception from copyLoop() and is told apart only by its code;
        // the exception is stored in both cases.
        status_ = e.code() == MediaError::Code::cancelled ? Status::cancelled : Status::failed;
        error_ = std::current_exception();
    } catch (...) {
        std::lock_guard lock(mutex_);
        status_ = Status::failed;
        error_ = std::current_exception();
    }
}

} // namespace platform::media
