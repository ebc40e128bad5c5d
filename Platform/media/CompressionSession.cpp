/*
 * Compresses 10-bit pictures to HEVC with libx265 on a worker thread and hands each compressed
 * sample to a callback. The first encodeFrame, or an explicit prepareToEncodeFrames, opens the
 * encoder from the stored properties and starts the worker. Callers then put pictures into a short
 * queue, which the worker empties while it passes finished packets on. completeFrames queues an
 * end marker and waits for the encoder to drain, after which no more pictures are accepted;
 * invalidate drops the queue and stops the worker. One mutex guards the queue, flags and
 * properties, and one condition variable signals their changes in both directions.
 */
#include "Platform/media/CompressionSession.hpp"

#include "Platform/media/FFmpegSupport.hpp"

#include <cmath>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace platform::media {

namespace {

// Ticks per second of the timestamps given to and received from the encoder. Common frame rates
// divide it evenly: a frame lasts 3750 ticks at 24 fps, 3600 at 25 and 3000 at 30.
constexpr int kTimescale = 90000;
// Bounds the pictures waiting for the worker, and with them the memory they hold; encodeFrame
// blocks while this many are queued.
constexpr std::size_t kQueuedFrames = 4;

// Numbers convert between the integer and floating-point forms, so a caller may store either; a
// double read as an integer loses its fraction, 29.97 becoming 29. A missing key and a value of
// another type both give nullopt, leaving the default to the caller.
template <class T> std::optional<T> valueOf(const SessionDictionary& d, const char* key) {
    auto found = d.find(key);
    if (found == d.end()) {
        return std::nullopt;
    }
    if (auto v = std::get_if<T>(&found->second)) {
        return *v;
    }
    if constexpr (std::is_same_v<T, double>) {
        if (auto i = std::get_if<std::int64_t>(&found->second)) {
            return double(*i);
        }
    }
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (auto r = std::get_if<double>(&found->second)) {
            return std::int64_t(*r);
        }
    }
    return std::nullopt;
}

// This and the two functions below fall back to BT.709 for any value they do not recognise, so a
// misspelt colour property changes the tagging without an error.
AVColorPrimaries primariesOf(const std::string& v) {
    if (v == session_value::primaries2020)
        return AVCOL_PRI_BT2020;
    if (v == session_value::primariesP3D65)
        return AVCOL_PRI_SMPTE432;
    return AVCOL_PRI_BT709;
}
AVColorTransferCharacteristic transferOf(const std::string& v) {
    if (v == session_value::transferHLG)
        return AVCOL_TRC_ARIB_STD_B67;
    if (v == session_value::transferPQ)
        return AVCOL_TRC_SMPTE2084;
    return AVCOL_TRC_BT709;
}
AVColorSpace matrixOf(const std::string& v) {
    if (v == session_value::matrix2020)
        return AVCOL_SPC_BT2020_NCL;
    return AVCOL_SPC_BT709;
}

// From the first picture NAL unit of an Annex B access unit: whether other pictures refer to it.
// Sub-layer non-reference pictures have the even NAL unit types up to 14.
std::optional<bool> dependedOnByOthers(const std::uint8_t* data, std::size_t size) {
    // Adding to i rather than subtracting from size keeps the bound right for buffers shorter than
    // a start code, as the size is unsigned.
    for (std::size_t i = 0; i + 4 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // The type sits in the six bits above the lowest one of the first header byte. 0x26
            // gives 19, a key picture, so true; 0x00 gives 0, a non-reference picture, so false;
            // 0x40 gives 32, a parameter set, which is skipped because pictures have types below
            // 32.
            int type = (data[i + 3] >> 1) & 0x3f;
            if (type < 32) {
                return !(type <= 14 && type % 2 == 0);
            }
            i += 2;
        }
    }
    return std::nullopt;
}

} // namespace

// Built completely by openEncoder before it is published in encoder_. The format is shared by all
// samples of the session, and frameDuration stands in for packets that carry no duration.
struct CompressionSession::Encoder {
    detail::CodecContextPtr context;
    std::shared_ptr<const SampleFormat> format;
    MediaTime frameDuration;
};

CompressionSession::CompressionSession(int width, int height, OutputCallback callback, Settings settings)
    : width_(width), height_(height), callback_(std::move(callback)), settings_(std::move(settings)) {}

std::shared_ptr<CompressionSession> CompressionSession::create(int width, int height, FourCharCode codec,
                                                               const SessionDictionary& encoderRequirements,
                                                               OutputCallback callback, int& status,
                                                               Settings settings) {
    // Checked before the arguments, so without libx265 even a call with bad parameters reports
    // encoderNotFound.
    if (!avcodec_find_encoder_by_name("libx265")) {
        status = session_status::encoderNotFound;
        return nullptr;
    }
    // Width and height must be even because 4:2:0 chroma has half the resolution in both
    // directions.
    if (codec != fourCharCode("hvc1") || width < 16 || height < 16 || width > 16384 || height > 16384 ||
        width % 2 != 0 || height % 2 != 0 || !callback) {
        status = session_status::parameterError;
        return nullptr;
    }
    std::shared_ptr<CompressionSession> session(
        new CompressionSession(width, height, std::move(callback), std::move(settings)));
    // The requirements are kept; the software encoder is the only one there is.
    for (const auto& [key, value] : encoderRequirements) {
        session->properties_[key] = value;
    }
    status = session_status::ok;
    return session;
}

CompressionSession::~CompressionSession() {
    invalidate();
    if (worker_.joinable()) {
        // The last owner was the session's own thread, on its way out.
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

// Accepts any key and value without checking them. They take effect when openEncoder reads them,
// so properties have to be set before the first picture; later changes are stored but do not reach
// the open encoder.
int CompressionSession::setProperty(const std::string& key, SessionValue value) {
    std::lock_guard lock(mutex_);
    if (invalid_) {
        return session_status::invalidSession;
    }
    properties_[key] = std::move(value);
    return session_status::ok;
}

SessionDictionary CompressionSession::properties() const {
    std::lock_guard lock(mutex_);
    return properties_;
}

std::string CompressionSession::x265Parameters() const {
    std::lock_guard lock(mutex_);
    return x265Parameters_;
}

// Runs with mutex_ held by prepareToEncodeFrames, so it reads properties_ directly rather than
// through the locking accessors. On failure encoder_ stays unset and the partly built encoder is
// freed on return.
int CompressionSession::openEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (!codec) {
        return session_status::encoderNotFound;
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->context.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder->context.get();
    const auto& p = properties_;
    double rate = valueOf<double>(p, session_key::expectedFrameRate).value_or(30.0);
    // Written as a negated range so that NaN, which fails every comparison, also ends up at 30.
    if (!(rate > 0 && rate <= 1000)) {
        rate = 30.0;
    }
    c->width = width_;
    c->height = height_;
    c->pix_fmt = AV_PIX_FMT_YUV420P10LE;
    c->time_base = AVRational{1, kTimescale};
    c->framerate = av_d2q(rate, 1 << 20);
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // parameter sets in the sample entry's record only
    if (auto bitrate = valueOf<std::int64_t>(p, session_key::averageBitRate); bitrate && *bitrate > 0) {
        c->bit_rate = *bitrate;
    }
    // [bytes, seconds]: at most that many bytes in any window of that length.
    auto limits = p.find(session_key::dataRateLimits);
    if (limits != p.end()) {
        if (auto pair = std::get_if<std::vector<std::int64_t>>(&limits->second);
            pair && pair->size() >= 2 && (*pair)[0] > 0 && (*pair)[1] > 0) {
            // Bytes per window become bits per second, and the buffer holds one whole window.
            // Limits of 1,500,000 bytes in 2 seconds give a rate of 6,000,000 bits per second and
            // a buffer of 12,000,000 bits, capped to fit an int.
            c->rc_max_rate = (*pair)[0] * 8 / (*pair)[1];
            c->rc_buffer_size = int(std::min<std::int64_t>((*pair)[0] * 8, INT32_MAX));
        }
    }
    std::int64_t keyint = valueOf<std::int64_t>(p, session_key::maxKeyFrameInterval).value_or(0);
    if (keyint > 0) {
        c->gop_size = int(std::min<std::int64_t>(keyint, 100000));
    }
    c->color_range = AVCOL_RANGE_JPEG;
    c->color_primaries = primariesOf(valueOf<std::string>(p, session_key::colorPrimaries).value_or(""));
    c->color_trc = transferOf(valueOf<std::string>(p, session_key::transferFunction).value_or(""));
    c->colorspace = matrixOf(valueOf<std::string>(p, session_key::yCbCrMatrix).value_or(""));
    c->thread_count = 0;

    std::ostringstream params;
    // Closed groups keep pictures after a key frame from referring to ones before it, and with
    // scene-cut detection off, key frames follow only the interval and explicit requests.
    params << "log-level=error:open-gop=0:scenecut=0";
    if (keyint > 0) {
        // Passes the clamped value, so libx265 and the codec context agree on the interval.
        params << ":keyint=" << c->gop_size;
    }
    if (valueOf<bool>(p, session_key::allowFrameReordering).value_or(false)) {
        // One B frame between reference frames, always there, on temporal sub-layer 1: the
        // reference pictures are the base layer at half the rate.
        params << ":bframes=1:b-adapt=0:b-pyramid=0:temporal-layers=1";
    } else {
        params << ":bframes=0";
    }
    if (settings_.threads > 0) {
        params << ":pools=" << settings_.threads;
    }
    x265Parameters_ = params.str();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings_.preset.c_str(), 0);
    av_dict_set(&options, "profile", "main10", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "x265-params", x265Parameters_.c_str(), 0);
    int rc = avcodec_open2(c, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening succeeded.
    av_dict_free(&options);
    if (rc < 0) {
        return session_status::encoderFailed;
    }
    auto format = std::make_shared<SampleFormat>();
    format->mediaType = MediaType::video;
    format->codec = fourCharCode("hvc1");
    // Available only now: opening the encoder with the global header flag is what fills extradata
    // with the parameter sets.
    if (c->extradata && c->extradata_size > 0) {
        format->configuration.assign(c->extradata, c->extradata + c->extradata_size);
    }
    format->width = width_;
    format->height = height_;
    format->colorPrimaries = av_color_primaries_name(c->color_primaries);
    format->transferFunction = av_color_transfer_name(c->color_trc);
    format->colorMatrix = av_color_space_name(c->colorspace);
    format->fullRange = true;
    AVRational step = av_inv_q(c->framerate);
    // The length of one frame in ticks, rounded: 30 fps gives 3000 and 29.97 fps gives 3003.
    format->frameDuration = MediaTime(av_rescale_q(1, step, c->time_base), kTimescale);
    encoder->frameDuration = format->frameDuration;
    encoder->format = std::move(format);
    encoder_ = std::move(encoder);
    return session_status::ok;
}

int CompressionSession::prepareToEncodeFrames() {
    std::lock_guard lock(mutex_);
    if (invalid_) {
        return session_status::invalidSession;
    }
    // A status of 1 means that opening has not been tried. The outcome replaces it, so the encoder
    // is opened at most once and a failure is returned again by later calls.
    if (openStatus_ == 1) {
        openStatus_ = openEncoder();
        if (openStatus_ == session_status::ok) {
            // The thread keeps the session alive: an owner that goes away inside the callback
            // cannot free it under the thread's feet.
            worker_ = std::thread([self = shared_from_this()] { self->run(); });
        }
    }
    return openStatus_;
}

int CompressionSession::encodeFrame(std::shared_ptr<const PixelBuffer> image, MediaTime presentationTime,
                                    MediaTime duration, const SessionDictionary& frameOptions) {
    // A null image has to be refused here because a job without one is the worker's end marker.
    if (!image || image->width != width_ || image->height != height_) {
        return session_status::parameterError;
    }
    if (prepareToEncodeFrames() != session_status::ok) {
        std::lock_guard lock(mutex_);
        return invalid_ ? session_status::invalidSession : openStatus_;
    }
    std::unique_lock lock(mutex_);
    // Slows the caller to the encoder's pace. The flags are part of the condition so that a caller
    // blocked on a full queue also wakes when the session is flushed or invalidated.
    changed_.wait(lock, [this] { return invalid_ || flushing_ || jobs_.size() < kQueuedFrames; });
    if (invalid_ || flushing_) {
        return session_status::invalidSession;
    }
    Job job{std::move(image), presentationTime, duration,
            valueOf<bool>(frameOptions, session_key::forceKeyFrame).value_or(false)};
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    return session_status::ok;
}

int CompressionSession::completeFrames() {
    std::unique_lock lock(mutex_);
    if (invalid_) {
        return session_status::invalidSession;
    }
    if (openStatus_ != session_status::ok) {
        // Nothing was ever encoded, so there is nothing to wait for and the call succeeds.
        return openStatus_ == 1 ? session_status::ok : openStatus_;
    }
    // Queues the end marker once, behind the pictures already waiting; a repeated call only waits
    // for the same flush.
    if (!flushing_) {
        flushing_ = true;
        jobs_.push_back(Job{});
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return flushed_ || invalid_; });
    return invalid_ ? session_status::invalidSession : session_status::ok;
}

void CompressionSession::invalidate() {
    {
        std::lock_guard lock(mutex_);
        if (invalid_) {
            return;
        }
        invalid_ = true;
        // Pictures still queued are discarded without being encoded or reported to the callback.
        jobs_.clear();
        changed_.notify_all();
    }
    // Joined with the mutex released, since the worker needs it to see invalid_ and leave its
    // loop.
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach(); // invalidated from its own callback: it ends after this call
        } else {
            worker_.join();
        }
    }
}

// The worker's body, the one place that uses the open encoder and calls the callback. mutex_ is
// never held during a callback, so the callback can call methods that lock it, such as setProperty
// or invalidate.
void CompressionSession::run() {
    detail::FramePtr frame(av_frame_alloc());
    detail::PacketPtr packet(av_packet_alloc());
    AVCodecContext* c = encoder_->context.get();
    // Delivers every packet that is ready. The encoder holds pictures back, so one picture sent
    // may yield no packet or several; EAGAIN means it wants more input, and end of file means a
    // flush is complete.
    auto drain = [&]() -> bool {
        for (;;) {
            int rc = avcodec_receive_packet(c, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return rc == AVERROR_EOF;
            }
            {
                std::lock_guard lock(mutex_);
                // Looked at again for each packet, so that those obtained after invalidation are
                // dropped instead of delivered.
                if (invalid_) {
                    return true;
                }
            }
            if (rc < 0) {
                callback_(session_status::encoderFailed, std::nullopt);
                return false;
            }
            // Copies the data, because the packet is reused for the next one while the sample may
            // outlive it.
            auto bytes =
                std::make_shared<std::vector<std::uint8_t>>(packet->data, packet->data + packet->size);
            MediaTime duration =
                packet->duration > 0 ? MediaTime(packet->duration, kTimescale) : encoder_->frameDuration;
            SampleBuffer sample(bytes, MediaTime(packet->pts, kTimescale), MediaTime(packet->dts, kTimescale),
                                duration, (packet->flags & AV_PKT_FLAG_KEY) != 0);
            sample.setFormat(encoder_->format);
            sample.setDependedOnByOthers(dependedOnByOthers(packet->data, std::size_t(packet->size)));
            // Released only after dependedOnByOthers has read the packet's data.
            av_packet_unref(packet.get());
            callback_(session_status::ok, std::move(sample));
        }
    };
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return invalid_ || !jobs_.empty(); });
            if (invalid_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Wakes callers of encodeFrame waiting for room; the lock is then released, so they
            // can queue pictures while this one is encoded.
            changed_.notify_all();
        }
        if (!job.image) {
            // A null frame switches the encoder to draining, and drain() then collects the
            // pictures it still held.
            avcodec_send_frame(c, nullptr);
            drain();
            std::lock_guard lock(mutex_);
            // Set after the drain, so completeFrames returns success only once the callbacks for
            // the remaining samples have finished.
            flushed_ = true;
            changed_.notify_all();
            return;
        }
        const PixelBuffer& image = *job.image;
        frame->format = AV_PIX_FMT_YUV420P10LE;
        frame->width = image.width;
        frame->height = image.height;
        // Allocates new planes for each picture, as the encoder may keep a reference to the
        // previous ones. av_frame_unref below clears the fields too, which is why format and size
        // are set each time.
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            callback_(session_status::encoderFailed, std::nullopt);
            continue;
        }
        for (int p = 0; p < 3; ++p) {
            int w = p == 0 ? image.width : image.chromaWidth();
            int h = p == 0 ? image.height : image.chromaHeight();
            for (int y = 0; y < h; ++y) {
                // Copies row by row because the frame's rows may be padded while the source's are
                // packed. Samples take two bytes, so a luma row 1920 wide is 3840 bytes, whatever
                // larger linesize the frame has.
                std::memcpy(frame->data[p] + std::size_t(y) * std::size_t(frame->linesize[p]),
                            image.planes[p].data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 2);
            }
        }
        frame->color_range = AVCOL_RANGE_JPEG;
        frame->pts = detail::toTimestamp(job.presentationTime, AVRational{1, kTimescale});
        // Set for every picture, so a key frame request applies to that picture alone and the
        // encoder chooses the type of the others.
        frame->pict_type = job.forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        int rc = avcodec_send_frame(c, frame.get());
        av_frame_unref(frame.get());
        // A refused picture is reported through the callback and the loop goes on with the next,
        // so one failure does not end the session.
        if (rc < 0) {
            callback_(session_status::encoderFailed, std::nullopt);
            continue;
        }
        drain();
    }
}

} // namespace platform::media
