/*
 * Reads an asset's media as stored samples, linear PCM, converted pictures or composed video
 * frames. Outputs are made and checked first, then added to a reader, and startReading builds
 * their reading state; each copyNextSampleBuffer then goes through AssetReader::next, which pulls
 * one buffer under the reader's mutex. Stored samples and audio share one open file, whose packets
 * are queued by stream, while pictures and composed frames are read separately. An exception while
 * starting or reading turns the reader to failed, frees the reading state and is kept for error().
 */
#include "Platform/media/AssetReader.hpp"

#include "Platform/media/Composition.hpp"
#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/PixelBufferConverter.hpp"
#include "Platform/media/VideoCompositor.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::media {

namespace detail {

namespace {

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

[[noreturn]] void failWith(MediaError::Code code, const std::string& message) {
    throw MediaError(code, message);
}

// Chooses the FFmpeg format for the settings, or AV_SAMPLE_FMT_NONE for an unsupported size:
// 16-bit integers give S16, or S16P when not interleaved, while 24-bit gives none. Byte order
// plays no part here, since FFmpeg's formats are in host order; emit swaps the bytes.
AVSampleFormat sampleFormatFor(const LinearPCMSettings& s) {
    AVSampleFormat packed = AV_SAMPLE_FMT_NONE;
    if (s.isFloat) {
        packed = s.bitDepth == 32   ? AV_SAMPLE_FMT_FLT
                 : s.bitDepth == 64 ? AV_SAMPLE_FMT_DBL
                                    : AV_SAMPLE_FMT_NONE;
    } else {
        packed = s.bitDepth == 16   ? AV_SAMPLE_FMT_S16
                 : s.bitDepth == 32 ? AV_SAMPLE_FMT_S32
                                    : AV_SAMPLE_FMT_NONE;
    }
    if (packed == AV_SAMPLE_FMT_NONE || !s.isNonInterleaved) {
        return packed;
    }
    return av_get_planar_sample_fmt(packed);
}

} // namespace

// The open file every output of a reader pulls its packets from. Packets of a stream that one
// output wants are kept for it while another output reads ahead.
struct ReaderSource {
    FormatContextPtr format;
    std::map<int, std::deque<PacketPtr>> queues; // by stream index, for the streams outputs read
    bool endOfFile = false;

    // The next packet of `stream`, or null at the end of the file. Throws MediaError.
    PacketPtr nextPacket(int stream) {
        auto& queue = queues[stream];
        // Queued packets lie earlier in the file than the read position, so they must go out first
        // to keep the stream in order.
        if (!queue.empty()) {
            PacketPtr p = std::move(queue.front());
            queue.pop_front();
            return p;
        }
        while (!endOfFile) {
            PacketPtr packet(av_packet_alloc());
            int rc = av_read_frame(format.get(), packet.get());
            if (rc == AVERROR_EOF) {
                endOfFile = true;
                break;
            }
            if (rc < 0) {
                failWith(MediaError::Code::decoderFailure, "Cannot read the file: " + errorString(rc));
            }
            if (packet->stream_index == stream) {
                return packet;
            }
            // Only streams that startReading gave a queue are kept; packets of others are dropped.
            // When one output is read far ahead of another, the other's packets pile up in memory
            // until it catches up.
            auto other = queues.find(packet->stream_index);
            if (other != queues.end()) {
                other->second.push_back(std::move(packet));
            }
        }
        return nullptr;
    }
};

// What one output needs while reading: its stream, its span, and for decoded audio the decoder,
// the converter and the position of the next converted frame.
struct TrackReading {
    AVStream* stream = nullptr;
    // In the stream's time base; subtracted from timestamps so that the track begins at zero.
    std::int64_t startTime = 0;
    std::optional<MediaTimeRange> range;
    // Nothing more is read or decoded once this is set; nextDecoded still hands out what is left
    // in ready.
    bool finished = false;

    // Decoded audio.
    std::optional<LinearPCMSettings> pcm;
    CodecContextPtr decoder;
    SwrPtr converter;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    int outRate = 0;
    int outChannels = 0;
    std::int64_t position = 0; // output frames, on the asset's timeline
    // Only the first decoded frame's timestamp sets the position; from there on it advances by the
    // frames converted.
    bool positionKnown = false;
    bool decoderDrained = false;
    // One packet can give several buffers or none, so converted ones wait here until asked for.
    std::deque<SampleBuffer> ready;
    std::shared_ptr<const SampleFormat> pcmFormat;

    // Decoded pictures (a decoder of their own, reading the file on its own).
    std::optional<VideoOutputSettings> video;
    std::unique_ptr<VideoDecoder> pictures;
    PixelBufferConverter pictureConverter;
    FrameOrientation orientation;

    // Decodes until a picture falls in the span, converts it to the output's size and wraps it
    // without sample bytes. The end test relies on the decoder giving pictures in time order: the
    // first at or past the end finishes the output. Pictures without a numeric time are passed on
    // untested.
    std::optional<SampleBuffer> nextPicture() {
        while (!finished) {
            auto frame = pictures->next();
            if (!frame) {
                finished = true;
                break;
            }
            MediaTime pts = frame->presentationTime();
            if (range && pts.isNumeric()) {
                if (pts >= range->end()) {
                    finished = true;
                    break;
                }
                // After the seek, decoding may begin before the span; the decoder needs these
                // pictures but the caller does not.
                if (pts < range->start) {
                    continue;
                }
            }
            auto image = std::make_shared<PixelBuffer>(
                pictureConverter.convert(*frame, video->width, video->height, orientation));
            SampleBuffer buffer(nullptr, pts, pts, frame->duration(), true);
            buffer.setImageBuffer(std::move(image));
            return buffer;
        }
        return std::nullopt;
    }

    // With startTime 1024 and a time base of 1/48000, timestamp 49024 becomes 48000/48000, which
    // is 1 s. An absent timestamp becomes an invalid time.
    MediaTime packetTime(std::int64_t ts) const {
        return ts == AV_NOPTS_VALUE ? MediaTime::invalid() : toMediaTime(ts - startTime, stream->time_base);
    }

    // Hands out packets as they are stored, without decoding. Only the span's end is tested:
    // samples ahead of its start are handed out too, from wherever reading began, as later ones
    // may depend on them.
    std::optional<SampleBuffer> nextStored(ReaderSource& source) {
        while (!finished) {
            PacketPtr p = source.nextPacket(stream->index);
            if (!p) {
                finished = true;
                break;
            }
            MediaTime pts = packetTime(p->pts);
            // Packets come in decoding order, so one past the end may still be followed by one
            // before it; that is why an ordinary packet is skipped without ending the output.
            if (range && pts.isNumeric() && pts >= range->end()) {
                // Samples past the span; a key frame past it ends the span's pictures.
                if (p->flags & AV_PKT_FLAG_KEY) {
                    finished = true;
                }
                continue;
            }
            // Copied, because the packet frees its data when this function returns.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(p->data, p->data + p->size);
            MediaTime duration =
                p->duration > 0 ? toMediaTime(p->duration, stream->time_base) : MediaTime::invalid();
            return SampleBuffer(std::move(bytes), pts, packetTime(p->dts), duration,
                                (p->flags & AV_PKT_FLAG_KEY) != 0);
        }
        return std::nullopt;
    }

    // Runs inside startReading, so a missing codec fails the start and not the first read. pcm
    // must be set before, as the output format is derived from it.
    void openDecoder() {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            failWith(MediaError::Code::decoderFailure,
                     std::string("No decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
        }
        decoder.reset(avcodec_alloc_context3(codec));
        int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        if (rc >= 0) {
            // The decoder needs the packets' time base to move timestamps when it drops leading
            // samples, such as an encoder's priming.
            decoder->pkt_timebase = stream->time_base;
            rc = avcodec_open2(decoder.get(), codec, nullptr);
        }
        if (rc < 0) {
            failWith(MediaError::Code::decoderFailure, "Cannot open the audio decoder: " + errorString(rc));
        }
        outFormat = sampleFormatFor(*pcm);
    }

    // Called with the first decoded frame, whose rate, layout and sample format describe the
    // converter's input. Settings left open take the frame's own values, so 44100 Hz stereo stays
    // as it is.
    void setUpConverter(const AVFrame* frame) {
        outRate = pcm->sampleRate ? int(std::lround(*pcm->sampleRate)) : frame->sample_rate;
        outChannels = pcm->channels ? *pcm->channels : frame->ch_layout.nb_channels;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, outChannels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate,
                                     const_cast<AVChannelLayout*>(&frame->ch_layout),
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        // Taken over before the result is tested, so a failure in swr_init leaves nothing to free
        // by hand.
        converter.reset(raw);
        if (rc >= 0) {
            rc = swr_init(converter.get());
        }
        if (rc < 0) {
            failWith(MediaError::Code::decoderFailure, "Cannot convert the audio: " + errorString(rc));
        }
    }

    // Converts a frame (null: the converter's remainder) and queues the frames inside the span.
    void convert(const AVFrame* frame) {
        if (!converter) {
            if (!frame) {
                return;
            }
            setUpConverter(frame);
        }
        // A first frame at 0.5 s with an output rate of 48000 starts at position 24000. Counting
        // on from there, rather than rounding every timestamp, makes the buffers follow each other
        // without gaps or overlaps.
        if (frame && !positionKnown) {
            std::int64_t pts = frame->best_effort_timestamp;
            double seconds = pts == AV_NOPTS_VALUE ? 0.0 : packetTime(pts).seconds();
            position = std::llround(seconds * outRate);
            positionKnown = true;
        }
        int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples the converter still holds from earlier calls, so it
        // can exceed the input count even at equal rates.
        int capacity = swr_get_out_samples(converter.get(), inSamples);
        if (capacity <= 0) {
            return;
        }
        int bytesPerSample = av_get_bytes_per_sample(outFormat);
        bool planar = av_sample_fmt_is_planar(outFormat);
        // Interleaved samples fill one buffer, planar ones a buffer per channel: for 1024 frames
        // of 16-bit stereo that is one of 4096 bytes or two of 2048.
        int planes = planar ? outChannels : 1;
        std::size_t planeBytes =
            std::size_t(capacity) * std::size_t(bytesPerSample) * (planar ? 1 : std::size_t(outChannels));
        std::vector<std::vector<std::uint8_t>> buffers(std::size_t(planes),
                                                       std::vector<std::uint8_t>(planeBytes, 0));
        std::vector<std::uint8_t*> pointers;
        for (auto& b : buffers) {
            pointers.push_back(b.data());
        }
        int got =
            swr_convert(converter.get(), pointers.data(), capacity,
                        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
        if (got < 0) {
            failWith(MediaError::Code::decoderFailure, "Cannot convert the audio: " + errorString(got));
        }
        std::int64_t first = position;
        std::int64_t last = position + got; // one past
        position = last;
        if (range) {
            std::int64_t spanStart = std::llround(range->start.seconds() * outRate);
            double endSeconds = range->end().seconds();
            std::int64_t spanEnd = std::isfinite(endSeconds) ? std::llround(endSeconds * outRate) : last;
            // Cuts the block to the span. At 48000 Hz a span from 1 s to 2 s is frames 48000 to
            // 96000; a block of frames 47104 to 48128 then keeps 128 frames after skipping 896.
            std::int64_t from = std::max(first, spanStart), to = std::min(last, spanEnd);
            if (to <= from) {
                // A block past the span ends the output; one wholly before it only yields nothing,
                // and decoding goes on.
                if (first >= spanEnd) {
                    finished = true;
                }
                return;
            }
            emit(buffers, bytesPerSample, planar, from - first, to - from, from);
            if (last >= spanEnd) {
                finished = true;
            }
            return;
        }
        if (got > 0) {
            emit(buffers, bytesPerSample, planar, 0, got, first);
        }
    }

    // Copies count frames, after leaving out skip, into one new buffer and queues it with the time
    // of frame at. Planar channels are laid one after the other in that buffer. For 16-bit
    // interleaved stereo a frame is 4 bytes, so skipping 896 frames and taking 128 copies bytes
    // 3584 to 4095.
    void emit(const std::vector<std::vector<std::uint8_t>>& buffers, int bytesPerSample, bool planar,
              std::int64_t skip, std::int64_t count, std::int64_t at) {
        std::size_t frameBytes = std::size_t(bytesPerSample) * (planar ? 1 : std::size_t(outChannels));
        auto out = std::make_shared<std::vector<std::uint8_t>>();
        out->reserve(std::size_t(count) * std::size_t(bytesPerSample) * std::size_t(outChannels));
        for (const auto& plane : buffers) {
            auto begin = plane.begin() + std::ptrdiff_t(std::size_t(skip) * frameBytes);
            out->insert(out->end(), begin, begin + std::ptrdiff_t(std::size_t(count) * frameBytes));
        }
        // The converter writes host byte order; on a little-endian machine, reversing each sample
        // turns the bytes 34 12 into 12 34.
        if (pcm->isBigEndian && bytesPerSample > 1) {
            for (std::size_t i = 0; i + std::size_t(bytesPerSample) <= out->size();
                 i += std::size_t(bytesPerSample)) {
                std::reverse(out->begin() + std::ptrdiff_t(i),
                             out->begin() + std::ptrdiff_t(i + std::size_t(bytesPerSample)));
            }
        }
        if (!pcmFormat) {
            auto format = std::make_shared<SampleFormat>();
            format->mediaType = MediaType::audio;
            format->codec = fourCharCode("lpcm");
            format->sampleRate = outRate;
            format->channels = outChannels;
            format->bitsPerSample = pcm->bitDepth;
            pcmFormat = std::move(format);
        }
        // Using the output rate as the timescale keeps times exact: frame 48000 at 48000 Hz is
        // exactly 1 s.
        ready.emplace_back(std::move(out), MediaTime(at, outRate), MediaTime(at, outRate),
                           MediaTime(count, outRate), true, count);
        ready.back().setFormat(pcmFormat);
    }

    // Takes frames until the decoder wants another packet. Emptying it each time is what leaves
    // room for the next avcodec_send_packet in nextDecoded.
    void receiveFrames() {
        FramePtr frame(av_frame_alloc());
        for (;;) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) {
                return;
            }
            if (rc == AVERROR_EOF) {
                decoderDrained = true;
                return;
            }
            if (rc < 0) {
                failWith(MediaError::Code::decoderFailure, "Cannot decode the audio: " + errorString(rc));
            }
            convert(frame.get());
            av_frame_unref(frame.get());
            if (finished) {
                return;
            }
        }
    }

    // Feeds packets through decoder, converter and emit until a buffer is ready. At the end of the
    // file the null packet drains the decoder, then the converter's tail is fetched, and only then
    // is the output finished.
    std::optional<SampleBuffer> nextDecoded(ReaderSource& source) {
        while (ready.empty() && !finished) {
            if (decoderDrained) {
                convert(nullptr);
                finished = true;
                break;
            }
            PacketPtr p = source.nextPacket(stream->index);
            int rc = avcodec_send_packet(decoder.get(), p.get()); // null: drain
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
                // A damaged packet: skip it, as players do.
                if (p) {
                    continue;
                }
            }
            receiveFrames();
        }
        if (ready.empty()) {
            return std::nullopt;
        }
        SampleBuffer b = std::move(ready.front());
        ready.pop_front();
        return b;
    }
};

} // namespace detail

using detail::TrackReading;

// ---- AssetReaderTrackOutput ----

AssetReaderTrackOutput::AssetReaderTrackOutput(std::shared_ptr<const AssetTrack> track,
                                               std::optional<ReaderOutputSettings> settings)
    : track_(std::move(track)), settings_(std::move(settings)) {}

AssetReaderTrackOutput::~AssetReaderTrackOutput() = default;

// Checks the settings against the track, so unsupported ones are refused here rather than while
// reading. Without settings the output takes a track of any media type and gives its samples as
// stored.
std::shared_ptr<AssetReaderTrackOutput>
AssetReaderTrackOutput::make(std::shared_ptr<const AssetTrack> track,
                             std::optional<ReaderOutputSettings> settings) {
    if (!track) {
        throw MediaError(MediaError::Code::invalidArgument, "A reader output needs a track");
    }
    if (settings && std::holds_alternative<VideoOutputSettings>(*settings)) {
        const auto& video = std::get<VideoOutputSettings>(*settings);
        if (track->mediaType() != MediaType::video) {
            throw MediaError(MediaError::Code::invalidArgument, "Pictures are read from video tracks only");
        }
        if (video.pixelFormat != fourCharCode("xf20") || video.width <= 0 || video.height <= 0 ||
            video.width > 16384 || video.height > 16384) {
            throw MediaError(MediaError::Code::invalidArgument, "Unsupported picture format or size");
        }
    } else if (settings) {
        const auto& pcm = std::get<LinearPCMSettings>(*settings);
        if (track->mediaType() != MediaType::audio) {
            throw MediaError(MediaError::Code::invalidArgument, "Linear PCM is read from audio tracks only");
        }
        if (detail::sampleFormatFor(pcm) == AV_SAMPLE_FMT_NONE) {
            throw MediaError(MediaError::Code::invalidArgument,
                             "Unsupported linear PCM sample size " + std::to_string(pcm.bitDepth));
        }
        // The rate test is written as a negated range so that NaN, which fails both comparisons,
        // is refused as well.
        if ((pcm.sampleRate && !(*pcm.sampleRate >= 1 && *pcm.sampleRate <= 768000)) ||
            (pcm.channels && (*pcm.channels < 1 || *pcm.channels > 64))) {
            throw MediaError(MediaError::Code::invalidArgument,
                             "Unsupported linear PCM rate or channel count");
        }
    }
    return std::shared_ptr<AssetReaderTrackOutput>(
        new AssetReaderTrackOutput(std::move(track), std::move(settings)));
}

std::optional<SampleBuffer> AssetReaderTrackOutput::copyNextSampleBuffer() {
    // The reader holds its outputs, so the output points back weakly to avoid a cycle. After the
    // reader is gone there is nothing more to read.
    auto reader = reader_.lock();
    if (!reader) {
        return std::nullopt;
    }
    return reader->next(*this);
}

// ---- AssetReaderVideoCompositionOutput ----

AssetReaderVideoCompositionOutput::AssetReaderVideoCompositionOutput(AssetTrackList tracks,
                                                                     FourCharCode pixelFormat)
    : tracks_(std::move(tracks)), pixelFormat_(pixelFormat) {}

AssetReaderVideoCompositionOutput::~AssetReaderVideoCompositionOutput() = default;

std::shared_ptr<AssetReaderVideoCompositionOutput>
AssetReaderVideoCompositionOutput::make(AssetTrackList videoTracks, FourCharCode pixelFormat) {
    if (videoTracks.empty()) {
        throw MediaError(MediaError::Code::invalidArgument, "A video-composition output needs video tracks");
    }
    for (const auto& track : videoTracks) {
        if (!track || track->mediaType() != MediaType::video) {
            throw MediaError(MediaError::Code::invalidArgument,
                             "A video-composition output reads video tracks only");
        }
    }
    if (pixelFormat != PixelBuffer::yuv420TenBitFullRange) {
        throw MediaError(MediaError::Code::invalidArgument, "Unsupported picture format");
    }
    return std::shared_ptr<AssetReaderVideoCompositionOutput>(
        new AssetReaderVideoCompositionOutput(std::move(videoTracks), pixelFormat));
}

// The composition can be replaced before the output is added and while the reader waits to start.
// startReading passes it to the compositor, so a later one would not be used.
void AssetReaderVideoCompositionOutput::setVideoComposition(
    std::shared_ptr<const VideoComposition> composition) {
    auto reader = reader_.lock();
    if (reader && reader->status() != AssetReader::Status::unknown) {
        return; // fixed once reading has started
    }
    composition_ = std::move(composition);
}

std::optional<SampleBuffer> AssetReaderVideoCompositionOutput::copyNextSampleBuffer() {
    auto reader = reader_.lock();
    if (!reader) {
        return std::nullopt;
    }
    return reader->next(*this);
}

// ---- AssetReader ----

AssetReader::AssetReader(std::shared_ptr<const Asset> asset, std::filesystem::path path)
    : asset_(std::move(asset)), path_(std::move(path)) {}

AssetReader::~AssetReader() {
    dropReadingState();
}

// Callers hold the mutex, except the destructor. Outputs may be kept longer than the reader, and
// their reading state points into source_, so it is cleared here instead of left to them.
void AssetReader::dropReadingState() {
    source_.reset();
    for (auto& output : outputs_) {
        output->reading_.reset();
    }
    for (auto& output : compositionOutputs_) {
        output->compositor_.reset();
    }
}

// An output without reading state counts as finished, so it cannot hold the reader back from
// completing.
bool AssetReader::allOutputsFinished() const {
    return std::all_of(outputs_.begin(), outputs_.end(),
                       [](const auto& o) { return !o->reading_ || o->reading_->finished; }) &&
           std::all_of(compositionOutputs_.begin(), compositionOutputs_.end(),
                       [](const auto& o) { return !o->compositor_ || o->compositor_->finished(); });
}

// A composition has no file of its own and gets an empty path; canAddOutput and startReading tell
// the two kinds of reader apart by that.
std::shared_ptr<AssetReader> AssetReader::make(std::shared_ptr<const Asset> asset) {
    if (std::dynamic_pointer_cast<const MutableComposition>(asset)) {
        return std::shared_ptr<AssetReader>(new AssetReader(std::move(asset), {}));
    }
    auto file = std::dynamic_pointer_cast<const URLAsset>(asset);
    if (!file || !file->path()) {
        throw MediaError(MediaError::Code::unsupportedURL, "Only movie files can be read sample by sample");
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*file->path(), ec)) {
        throw MediaError(MediaError::Code::fileNotFound, "No media file at " + file->path()->string());
    }
    return std::shared_ptr<AssetReader>(new AssetReader(std::move(asset), *file->path()));
}

AssetReader::Status AssetReader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::exception_ptr AssetReader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

MediaTimeRange AssetReader::timeRange() const {
    std::lock_guard lock(mutex_);
    return timeRange_;
}

// Ignored without a sign once reading has started, because the outputs took their span at the
// start.
void AssetReader::setTimeRange(const MediaTimeRange& range) {
    std::lock_guard lock(mutex_);
    if (status_ == Status::unknown) {
        timeRange_ = range;
    }
}

// Track outputs need a reader with a file, so a composition takes none. The track must come from
// the very same asset object, not just the same file, and an output belongs to one living reader
// at a time.
bool AssetReader::canAddOutput(const AssetReaderTrackOutput& output) const {
    std::lock_guard lock(mutex_);
    return status_ == Status::unknown && !path_.empty() && output.track_->asset().get() == asset_.get() &&
           output.reader_.expired();
}

// There is no test of the path: readers of files and of compositions both take this kind of
// output, if all its tracks belong to the reader's asset.
bool AssetReader::canAddOutput(const AssetReaderVideoCompositionOutput& output) const {
    std::lock_guard lock(mutex_);
    return status_ == Status::unknown && output.reader_.expired() &&
           std::all_of(output.tracks_.begin(), output.tracks_.end(),
                       [this](const auto& t) { return t->asset().get() == asset_.get(); });
}

void AssetReader::addOutput(const std::shared_ptr<AssetReaderVideoCompositionOutput>& output) {
    if (!output || !canAddOutput(*output)) {
        throw MediaError(MediaError::Code::invalidArgument, "The output cannot be added to this reader");
    }
    // Locked only now, because canAddOutput takes the same mutex itself.
    std::lock_guard lock(mutex_);
    output->reader_ = weak_from_this();
    compositionOutputs_.push_back(output);
}

std::vector<std::shared_ptr<AssetReaderVideoCompositionOutput>> AssetReader::videoCompositionOutputs() const {
    std::lock_guard lock(mutex_);
    return compositionOutputs_;
}

void AssetReader::addOutput(const std::shared_ptr<AssetReaderTrackOutput>& output) {
    if (!output || !canAddOutput(*output)) {
        throw MediaError(MediaError::Code::invalidArgument, "The output cannot be added to this reader");
    }
    std::lock_guard lock(mutex_);
    output->reader_ = weak_from_this();
    outputs_.push_back(output);
}

std::vector<std::shared_ptr<AssetReaderTrackOutput>> AssetReader::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// Called with the mutex held, from the catch blocks of startReading and next.
void AssetReader::fail(std::exception_ptr error) {
    status_ = Status::failed;
    error_ = std::move(error);
    dropReadingState();
}

// Works once per reader: a second call, or one after cancelling, returns false and changes
// nothing. On failure it also returns false, with the reason in error().
bool AssetReader::startReading() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::unknown) {
        return false;
    }
    try {
        for (auto& output : compositionOutputs_) {
            output->compositor_ = std::make_unique<detail::VideoCompositor>(asset_, output->tracks_,
                                                                            output->composition_, timeRange_);
        }
        if (path_.empty()) {
            status_ = Status::reading; // a composition: its outputs open the files they show
            return true;
        }
        auto source = std::make_unique<detail::ReaderSource>();
        source->format = detail::openLocalInput(path_);
        AVFormatContext* ctx = source->format.get();
        // A default range stands for the whole file; the outputs then get no span at all.
        bool whole = timeRange_ == MediaTimeRange{};
        for (auto& output : outputs_) {
            int index = output->track_->info().streamIndex;
            if (index < 0 || index >= int(ctx->nb_streams)) {
                throw MediaError(MediaError::Code::invalidArgument, "The track is not in the file");
            }
            auto reading = std::make_unique<TrackReading>();
            reading->stream = ctx->streams[index];
            reading->startTime =
                reading->stream->start_time != AV_NOPTS_VALUE ? reading->stream->start_time : 0;
            if (!whole) {
                reading->range = timeRange_;
            }
            if (output->settings_ && std::holds_alternative<VideoOutputSettings>(*output->settings_)) {
                reading->video = std::get<VideoOutputSettings>(*output->settings_);
                VideoDecoder::Options options;
                options.trackID = output->track_->trackID();
                // Pictures are decoded from a separate opening of the file, so this output asks
                // for no packet queue and leaves the shared source alone.
                reading->pictures = std::make_unique<VideoDecoder>(path_, options);
                reading->orientation = FrameOrientation::from(output->track_->info().preferredTransform);
                if (reading->range && reading->range->start > MediaTime::zero()) {
                    reading->pictures->seek(reading->range->start);
                }
                output->reading_ = std::move(reading);
                continue;
            }
            if (output->settings_) {
                reading->pcm = std::get<LinearPCMSettings>(*output->settings_);
                reading->openDecoder();
            }
            // Creates the empty queue that marks the stream as wanted. Without it the stream would
            // be discarded below and nextPacket would drop its packets.
            source->queues[index];
            output->reading_ = std::move(reading);
        }
        // Everything else in the file is skipped by the demuxer.
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            if (!source->queues.count(int(i))) {
                ctx->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        // Decoded audio is read from the track's start and cut: an AAC decoder that starts at a seek
        // point gives samples that differ in the last bit all the way on from those of a decode of
        // the whole track. Stored samples need no history, so a reader of those alone seeks.
        bool decodes = std::any_of(outputs_.begin(), outputs_.end(),
                                   [](const auto& o) { return o->settings_.has_value(); });
        if (!whole && !decodes && timeRange_.start.isNumeric() && timeRange_.start > MediaTime::zero()) {
            // Stream -1 seeks in microseconds, offset by the container's own start: 2 s becomes
            // 2000000, or 2500000 in a file that starts at 0.5 s. The backward flag asks for a
            // point at or before that time.
            std::int64_t ts = detail::toTimestamp(timeRange_.start, AVRational{1, AV_TIME_BASE});
            if (ctx->start_time != AV_NOPTS_VALUE) {
                ts += ctx->start_time;
            }
            av_seek_frame(ctx, -1, ts, AVSEEK_FLAG_BACKWARD);
        }
        source_ = std::move(source);
        status_ = Status::reading;
        return true;
    } catch (...) {
        fail(std::current_exception());
        return false;
    }
}

void AssetReader::cancelReading() {
    std::lock_guard lock(mutex_);
    // A reader that has completed or failed keeps that status.
    if (status_ == Status::unknown || status_ == Status::reading) {
        status_ = Status::cancelled;
        dropReadingState();
    }
}

// Reads one buffer in the way the output was set up: pictures, linear PCM or stored samples.
// Nothing comes back for the end, for a cancelled reader and for a failure alike, so callers must
// look at status() to tell them apart.
std::optional<SampleBuffer> AssetReader::next(AssetReaderTrackOutput& output) {
    std::lock_guard lock(mutex_);
    if (status_ != Status::reading || !output.reading_ || !source_) {
        return std::nullopt;
    }
    try {
        TrackReading& r = *output.reading_;
        auto buffer = r.video ? r.nextPicture() : r.pcm ? r.nextDecoded(*source_) : r.nextStored(*source_);
        // One output running dry is not the end: the status stays at reading until the others are
        // finished too.
        if (!buffer && allOutputsFinished()) {
            status_ = Status::completed;
        }
        return buffer;
    } catch (...) {
        fail(std::current_exception());
        return std::nullopt;
    }
}

// Does the same through the output's compositor. source_ is not tested, since a reader of a
// composition never has one.
std::optional<SampleBuffer> AssetReader::next(AssetReaderVideoCompositionOutput& output) {
    std::lock_guard lock(mutex_);
    if (status_ != Status::reading || !output.compositor_) {
        return std::nullopt;
    }
    try {
        auto buffer = output.compositor_->next();
        if (!buffer && allOutputsFinished()) {
            status_ = Status::completed;
        }
        return buffer;
    } catch (...) {
        fail(std::current_exception());
        return std::nullopt;
    }
}

} // namespace platform::media
