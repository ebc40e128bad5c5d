/*
 * Writes HEVC video and 16-bit PCM audio samples into a QuickTime movie through libavformat's mov
 * muxer. Samples appended before the header exists wait in their input's queue; once every
 * unfinished input has one, the header is written from the formats of those first samples, the
 * queues are drained, and later samples go straight to the muxer. An input made with encoding
 * settings owns a compression session, whose callback feeds the compressed samples into the same
 * path. One mutex in the writer guards its status, its muxer and the inputs' queues. Calls run in
 * order: add inputs, start writing, append, mark inputs finished, finish writing.
 */
#include "Platform/media/AssetWriter.hpp"

#include "Platform/media/Asset.hpp"
#include "Platform/media/FFmpegSupport.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform::media {

namespace {

// Before the header is written, an input holds at most this many samples and bytes: the other
// inputs' first samples are expected well before.
constexpr std::size_t kPendingLimit = 8192;
// 64 << 20 is 67,108,864 bytes. Whichever limit is reached first turns readyFor false: 8191 small
// queued samples still leave an input ready, 8192 do not.
constexpr std::size_t kPendingBytes = std::size_t(64) << 20;

} // namespace

// Owns the format context and its open file. The file is closed first because
// avformat_free_context does not close it. avio_closep also nulls pb, so after finishWriting has
// closed the file itself, this destructor only frees the context.
struct AssetWriter::Muxer {
    AVFormatContext* context = nullptr;
    ~Muxer() {
        if (context) {
            if (context->pb) {
                avio_closep(&context->pb);
            }
            avformat_free_context(context);
        }
    }
};

// ---- AssetWriterInput ----

std::shared_ptr<AssetWriterInput> AssetWriterInput::make(MediaType mediaType) {
    if (mediaType != MediaType::video && mediaType != MediaType::audio) {
        throw MediaError(MediaError::Code::invalidArgument, "A movie's inputs are video or audio");
    }
    return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(mediaType));
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::make(MediaType mediaType,
                                                         const VideoEncodingSettings& settings) {
    if (mediaType != MediaType::video) {
        throw MediaError(MediaError::Code::invalidArgument, "Only video inputs compress what they are given");
    }
    auto input = std::shared_ptr<AssetWriterInput>(new AssetWriterInput(mediaType));
    // Weak, because the input will own the session and the session keeps this callback: a shared
    // pointer would make a cycle and neither would ever be destroyed.
    std::weak_ptr<AssetWriterInput> weak = input;
    int status = 0;
    // The session's samples go to the writer as stored samples of this input.
    auto session = CompressionSession::create(
        settings.width, settings.height, settings.codec, {},
        [weak](int code, std::optional<SampleBuffer> sample) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto writer = self->writer_.lock();
            // The order of the tests matters: the sample is dereferenced only once it is known to
            // be there. An encoder error, an empty result, a writer that is gone or a refused
            // sample all set the flag that makes later calls to append refuse pictures.
            if (code != 0 || !sample || !writer || !writer->append(*self, *sample)) {
                self->sessionFailed_ = true;
            }
        },
        status, settings.compression);
    if (!session) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "The encoder refuses these output settings (" + std::to_string(status) + ")");
    }
    for (const auto& [key, value] : settings.compressionProperties) {
        session->setProperty(key, value);
    }
    if (session->prepareToEncodeFrames() != 0) {
        throw MediaError(MediaError::Code::invalidArgument, "The encoder refuses these output settings");
    }
    // Stored only once the encoder has accepted everything. A non-null session_ is what makes
    // append encode pictures and markAsFinished drain the encoder.
    input->session_ = std::move(session);
    return input;
}

AssetWriterInput::~AssetWriterInput() {
    if (session_) {
        session_->invalidate();
    }
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
    auto writer = writer_.lock();
    return writer && writer->readyFor(*this);
}

bool AssetWriterInput::append(const SampleBuffer& sample) {
    auto writer = writer_.lock();
    if (!writer) {
        return false;
    }
    // Without a session the sample is already in its stored form and goes to the writer on the
    // calling thread.
    if (!session_) {
        return writer->append(*this, sample);
    }
    // A picture to compress: the session's thread appends what comes out (the writer's lock is
    // not held here, so the session can hand its samples over meanwhile).
    if (!sample.imageBuffer() || writer->status() != AssetWriter::Status::writing || sessionFailed_) {
        return false;
    }
    // True means the encoder took the picture, not that it reached the file. If its compressed
    // sample is refused later, that shows as false from a following append.
    return session_->encodeFrame(sample.imageBuffer(), sample.presentationTimeStamp(), sample.duration(),
                                 {}) == 0;
}

void AssetWriterInput::markAsFinished() {
    if (session_) {
        // Must come before finishInput, which makes the writer refuse further samples of this
        // input. The writer's mutex is not held here, since the session's callback needs it to
        // append what is still coming out.
        session_->completeFrames(); // every compressed sample is appended before the input finishes
    }
    if (auto writer = writer_.lock()) {
        writer->finishInput(*this);
    }
}

// ---- AssetWriter ----

AssetWriter::AssetWriter(std::filesystem::path path) : path_(std::move(path)) {}

AssetWriter::~AssetWriter() = default;

std::shared_ptr<AssetWriter> AssetWriter::make(const std::string& url, const std::string& fileType) {
    auto path = URLAsset::localPathFromURL(url);
    if (!path || fileType != quickTimeMovie) {
        throw MediaError(MediaError::Code::unsupportedURL,
                         "Movies are written as QuickTime files to local paths");
    }
    // An early answer only: a file can still appear before startWriting, whose exclusive open has
    // the last word. The error_code overloads keep filesystem errors from throwing their own
    // exception type.
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) {
        throw MediaError(MediaError::Code::writeFailure, "A file already exists at " + path->string());
    }
    if (!std::filesystem::is_directory(path->parent_path(), ec)) {
        throw MediaError(MediaError::Code::writeFailure, "No folder for " + path->string());
    }
    return std::shared_ptr<AssetWriter>(new AssetWriter(*path));
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::exception_ptr AssetWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
    std::lock_guard lock(mutex_);
    // An expired writer_ means the input was never added or its writer is gone, so an input serves
    // one living writer at a time.
    return status_ == Status::unknown && input.writer_.expired();
}

void AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
    if (!input || !canAddInput(*input)) {
        throw MediaError(MediaError::Code::invalidArgument, "The input cannot be added to this writer");
    }
    // Taken after canAddInput, which locks the same mutex itself. The writer holds its inputs
    // strongly and they point back weakly, so neither keeps the other alive in a cycle.
    std::lock_guard lock(mutex_);
    input->writer_ = weak_from_this();
    inputs_.push_back(input);
}

bool AssetWriter::startWriting() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::unknown) {
        return false;
    }
    // The file is made exclusively: never over another file.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Nothing is removed on this path: when the open fails because a file is already there, that
    // file is not this writer's.
    if (fd < 0) {
        status_ = Status::failed;
        error_ = std::make_exception_ptr(
            MediaError(MediaError::Code::writeFailure, "Cannot create " + path_.string()));
        return false;
    }
    ::close(fd);
    auto muxer = std::make_unique<Muxer>();
    int rc = avformat_alloc_output_context2(&muxer->context, nullptr, "mov", nullptr);
    if (rc >= 0) {
        // No creation time or tool name: the same samples give the same file.
        muxer->context->flags |= AVFMT_FLAG_BITEXACT;
        // The explicit protocol keeps a path containing a colon from being read as the name of
        // another protocol. The open reuses the empty file created above.
        std::string url = "file:" + path_.string();
        rc = avio_open(&muxer->context->pb, url.c_str(), AVIO_FLAG_WRITE);
    }
    if (rc < 0) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        status_ = Status::failed;
        error_ = std::make_exception_ptr(
            MediaError(MediaError::Code::writeFailure,
                       "Cannot write " + path_.string() + ": " + detail::errorString(rc)));
        return false;
    }
    // From here on muxer_ is set exactly while the status is writing; failing, completing and
    // cancelling each reset it.
    muxer_ = std::move(muxer);
    status_ = Status::writing;
    return true;
}

// The time that becomes zero in the movie. It is subtracted when a sample is written, not when it
// is appended, so samples still queued for the header use the latest value. A non-numeric time is
// ignored.
void AssetWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(mutex_);
    if (sourceTime.isNumeric()) {
        sessionStart_ = sourceTime;
    }
}

// Called with mutex_ held. It frees the muxer, so a caller must not touch the context or a stream
// afterwards and has to return or check status_ first.
void AssetWriter::fail(const std::string& message) {
    status_ = Status::failed;
    error_ = std::make_exception_ptr(MediaError(MediaError::Code::writeFailure, message));
    // A movie that cannot be finished has no index and plays nowhere: it is not left behind.
    muxer_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

bool AssetWriter::readyFor(const AssetWriterInput& input) const {
    std::lock_guard lock(mutex_);
    return status_ == Status::writing && !input.finished_ &&
           (headerWritten_ || (input.pending_.size() < kPendingLimit && input.pendingBytes_ < kPendingBytes));
}

// The muxer needs every track before its header, and a track's format is known only from its first
// sample. With three video samples queued and no audio yet, the answer is false until the audio
// input gets a sample or finishes. Called with mutex_ held.
bool AssetWriter::headerReady() const {
    for (const auto& input : inputs_) {
        if (!input->finished_ && input->pending_.empty()) {
            return false;
        }
    }
    return true;
}

// Makes one track per input that has a format, writes the header, then drains the queues. Called
// with mutex_ held while writing; on false from a muxer error, fail has already run and muxer_ is
// gone.
bool AssetWriter::writeHeader() {
    AVFormatContext* ctx = muxer_->context;
    for (auto& input : inputs_) {
        if (!input->format_) {
            continue; // an input that never got a sample has no track
        }
        const SampleFormat& f = *input->format_;
        AVStream* st = avformat_new_stream(ctx, nullptr);
        if (!st) {
            fail("Cannot add a track");
            return false;
        }
        AVCodecParameters* par = st->codecpar;
        if (f.mediaType == MediaType::video) {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->codec_id = AV_CODEC_ID_HEVC;
            // Under this tag HEVC parameter sets belong in the sample description, not in the
            // samples, so they have to come in through the extradata set below.
            par->codec_tag = MKTAG('h', 'v', 'c', '1');
            par->width = f.width;
            par->height = f.height;
            par->format = AV_PIX_FMT_YUV420P10LE;
            par->color_range = f.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
            if (!f.colorPrimaries.empty()) {
                par->color_primaries =
                    AVColorPrimaries(std::max(0, av_color_primaries_from_name(f.colorPrimaries.c_str())));
                par->color_trc = AVColorTransferCharacteristic(
                    std::max(0, av_color_transfer_from_name(f.transferFunction.c_str())));
                par->color_space = AVColorSpace(std::max(0, av_color_space_from_name(f.colorMatrix.c_str())));
            }
            // Common frame durations are whole numbers of these ticks: 3000 at 30 frames per
            // second, 3003 for 1001/30000 s.
            st->time_base = AVRational{1, 90000};
            if (f.frameDuration.isNumeric() && f.frameDuration.value() > 0) {
                // The rate is the duration turned over: 1001/30000 s gives 30000/1001. The test
                // above keeps zero out of the denominator.
                st->avg_frame_rate = AVRational{f.frameDuration.timescale(), int(f.frameDuration.value())};
            }
        } else {
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = AV_CODEC_ID_PCM_S16LE;
            par->sample_rate = f.sampleRate;
            av_channel_layout_default(&par->ch_layout, f.channels);
            par->bits_per_coded_sample = 16;
            par->block_align = 2 * f.channels;
            // Widened before multiplying so the product cannot overflow an int. For 48000 Hz
            // stereo the rate is 1,536,000 bits per second and block_align is 4 bytes. With the
            // time base below, one tick is one audio frame.
            par->bit_rate = std::int64_t(f.sampleRate) * f.channels * 16;
            st->time_base = AVRational{1, f.sampleRate};
        }
        if (!f.configuration.empty()) {
            // Has to come from FFmpeg's allocator, as the context frees it along with the stream.
            // The zeroed padding is required because FFmpeg's parsers may read past the end;
            // extradata_size leaves it out.
            par->extradata =
                static_cast<std::uint8_t*>(av_mallocz(f.configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(par->extradata, f.configuration.data(), f.configuration.size());
            par->extradata_size = int(f.configuration.size());
        }
        // Kept because track numbers can differ from positions in inputs_: if the first input got
        // no sample, the second one owns stream 0.
        input->stream_ = st->index;
    }
    headerWritten_ = true;
    if (ctx->nb_streams == 0) {
        return true; // an empty movie is written at the end
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+write_colr", 0);
    int rc = avformat_write_header(ctx, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // whether or not the call succeeded.
    av_dict_free(&options);
    if (rc < 0) {
        fail("Cannot start the movie: " + detail::errorString(rc));
        return false;
    }
    // One input's whole queue goes before the next one's; the muxer's interleaving puts the
    // packets in time order. pendingBytes_ is not reduced, since readyFor ignores it once
    // headerWritten_ is set.
    for (auto& input : inputs_) {
        while (!input->pending_.empty()) {
            SampleBuffer sample = std::move(input->pending_.front());
            input->pending_.pop_front();
            if (!writeSample(*input, sample)) {
                return false;
            }
        }
    }
    return true;
}

bool AssetWriter::writeSample(AssetWriterInput& input, const SampleBuffer& sample) {
    if (input.stream_ < 0) {
        return false;
    }
    AVStream* st = muxer_->context->streams[input.stream_];
    detail::PacketPtr packet(av_packet_alloc());
    const auto& bytes = *sample.dataBuffer();
    if (av_new_packet(packet.get(), int(bytes.size())) < 0) {
        fail("Out of memory");
        return false;
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->stream_index = input.stream_;
    // With a session start of 2 s, a picture at 2.5 s lands at 0.5 s, which is 45000 in a 1/90000
    // time base. The base is read from the stream because the muxer may change it while writing
    // the header.
    MediaTime pts = sample.presentationTimeStamp() - sessionStart_;
    // A sample without a decode time is taken to decode in presentation order.
    MediaTime dts = sample.decodeTimeStamp().isNumeric() ? sample.decodeTimeStamp() - sessionStart_ : pts;
    packet->pts = detail::toTimestamp(pts, st->time_base);
    packet->dts = detail::toTimestamp(dts, st->time_base);
    if (sample.duration().isNumeric()) {
        packet->duration = detail::toTimestamp(sample.duration(), st->time_base);
    }
    if (sample.isSync()) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    // Takes over the packet's data and may hold it until the other tracks catch up, so an error
    // here can belong to an earlier packet.
    int rc = av_interleaved_write_frame(muxer_->context, packet.get());
    if (rc < 0) {
        fail("Cannot write the movie: " + detail::errorString(rc));
        return false;
    }
    return true;
}

// Reached from the caller's thread for stored samples and from the session's callback for
// compressed ones. False alone does not mean the writer failed: a refused sample leaves the status
// at writing.
bool AssetWriter::append(AssetWriterInput& input, const SampleBuffer& sample) {
    std::lock_guard lock(mutex_);
    if (status_ != Status::writing || input.finished_ || !sample.dataBuffer() || !sample.format()) {
        return false;
    }
    // The first sample fixes the track's format for the whole movie.
    if (!input.format_) {
        const SampleFormat& f = *sample.format();
        bool usable =
            f.mediaType == input.mediaType_ &&
            (f.mediaType == MediaType::video ? f.codec == fourCharCode("hvc1") && f.width > 0 && f.height > 0
                                             : f.codec == fourCharCode("lpcm") && f.bitsPerSample == 16 &&
                                                   f.sampleRate > 0 && f.channels > 0);
        if (!usable || headerWritten_) {
            return false; // a format this writer cannot store, or a track that missed the header
        }
        input.format_ = sample.format();
    } else if (sample.format() != input.format_ && *sample.format() != *input.format_) {
        // A change of format is refused without failing the writer. Pointers are compared first,
        // so samples sharing one format object skip the full comparison.
        return false;
    }
    if (!headerWritten_) {
        input.pending_.push_back(sample);
        input.pendingBytes_ += sample.dataLength();
        if (headerReady()) {
            // This sample was the last one awaited; writeHeader also writes it, from the queue it
            // has just joined.
            return writeHeader();
        }
        return true;
    }
    return writeSample(input, sample);
}

void AssetWriter::finishInput(AssetWriterInput& input) {
    std::lock_guard lock(mutex_);
    if (input.finished_) {
        return;
    }
    input.finished_ = true;
    // The header may have been waiting for this input alone, as when video is queued and the audio
    // input finishes without a sample. A failure is left in status_ and error_.
    if (status_ == Status::writing && !headerWritten_ && headerReady()) {
        writeHeader();
    }
}

void AssetWriter::writeEmptyMovie() {
    // No track at all: a file type box and a movie header of no duration.
    auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        // Highest byte first, as QuickTime stores integers: 600 becomes 00 00 02 58.
        for (int i = 3; i >= 0; --i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    std::vector<std::uint8_t> file;
    // A box's size counts its own size field: 4 for the size, 8 for the type and brand, 4 for the
    // version and 4 for the compatible brand make 20.
    be32(file, 20);
    for (char c : std::string("ftypqt  "))
        file.push_back(std::uint8_t(c));
    be32(file, 0x200);
    for (char c : std::string("qt  "))
        file.push_back(std::uint8_t(c));
    // The 8-byte header of moov plus the 108 bytes of the mvhd inside it. A field added or dropped
    // below must change both sizes; the whole file comes to 136 bytes.
    be32(file, 8 + 108);
    for (char c : std::string("moov"))
        file.push_back(std::uint8_t(c));
    be32(file, 108);
    for (char c : std::string("mvhd"))
        file.push_back(std::uint8_t(c));
    be32(file, 0);                        // version and flags
    be32(file, 0);                        // created
    be32(file, 0);                        // modified
    be32(file, 600);                      // timescale
    be32(file, 0);                        // duration
    be32(file, 0x00010000);               // rate 1.0
    file.push_back(1), file.push_back(0); // volume 1.0
    file.insert(file.end(), 10, 0);
    // The identity matrix: 0x10000 is 1.0 in 16.16 fixed point, and the last entry is 1.0 in 2.30.
    const std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (auto m : matrix)
        be32(file, m);
    file.insert(file.end(), 24, 0);
    be32(file, 1); // next track
    avio_write(muxer_->context->pb, file.data(), int(file.size()));
    avio_flush(muxer_->context->pb);
    // avio_write returns nothing; errors collect in pb->error, and the flush before this test
    // brings out those of the buffered bytes.
    if (muxer_->context->pb->error < 0) {
        fail("Cannot write the movie: " + detail::errorString(muxer_->context->pb->error));
    }
}

// Does not wait for pictures still inside an input's encoder, so markAsFinished has to be called
// on such inputs first.
void AssetWriter::finishWriting(const std::function<void()>& completion) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::writing) {
            // The header can still be missing when some input neither got a sample nor finished;
            // it is written now, without a track for that input.
            bool ok = headerWritten_ || writeHeader();
            if (ok && status_ == Status::writing) {
                AVFormatContext* ctx = muxer_->context;
                if (ctx->nb_streams == 0) {
                    writeEmptyMovie();
                } else {
                    // Writes out the packets still held for interleaving, then the index that
                    // makes the movie playable.
                    int rc = av_write_trailer(ctx);
                    if (rc < 0 || (ctx->pb && ctx->pb->error < 0)) {
                        fail("Cannot finish the movie: " + detail::errorString(rc < 0 ? rc : ctx->pb->error));
                    }
                }
            }
            if (status_ == Status::writing) {
                // Closing flushes the last buffered bytes and can fail too, so the status becomes
                // completed only after it succeeds.
                int rc = avio_closep(&muxer_->context->pb);
                if (rc < 0) {
                    fail("Cannot close the movie: " + detail::errorString(rc));
                } else {
                    muxer_.reset();
                    status_ = Status::completed;
                }
            }
        }
    }
    // Runs on the calling thread with the mutex released, so it may call status() or error(). It
    // runs after a failure as well, and even if writing never started, so it has to check the
    // status.
    if (completion) {
        completion();
    }
}

void AssetWriter::cancelWriting() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::writing && status_ != Status::unknown) {
        return;
    }
    // Read before the status is overwritten: a writer that never started has made no file, and
    // whatever is at its path must stay.
    bool started = status_ == Status::writing;
    status_ = Status::cancelled;
    muxer_.reset();
    if (started) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

} // namespace platform::media
