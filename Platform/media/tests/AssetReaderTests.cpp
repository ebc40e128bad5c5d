// The asset reader on real files: stored samples against ffprobe's packets, decoded PCM against
// the ffmpeg tool's conversion of the same file.

#include "MediaFixtures.hpp"

#include "Platform/media/AssetReader.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace platform::media;
using namespace platform::media::testing;

namespace {

// Checks the asset reader against the ffmpeg tools on a movie that the fixture encodes anew for
// each test. encode() puts quiet, overwriting options before the caller's arguments and the output
// path after them, and throws if the tool fails, so a test does not go on without its input. The
// tests then share one sequence: make an asset, pick a track, add an output to a reader, set a
// time range if wanted, start, and drain the output with readAll(). The status is checked after
// draining, since that is when a reader counts as completed.
std::filesystem::path encode(const TemporaryFolder& folder, const std::string& name,
                             std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back((folder / name).string());
    if (!runTool(argv)) {
        throw std::runtime_error("ffmpeg could not make " + name);
    }
    return folder / name;
}

// Drains the output until it yields nothing and joins the payloads in delivery order. The optional
// list also keeps the separate buffers, for tests that look at timestamps or sync flags.
std::vector<std::uint8_t> readAll(AssetReaderTrackOutput& output,
                                  std::vector<SampleBuffer>* buffers = nullptr) {
    std::vector<std::uint8_t> bytes;
    while (auto b = output.copyNextSampleBuffer()) {
        bytes.insert(bytes.end(), b->dataBuffer()->begin(), b->dataBuffer()->end());
        if (buffers) {
            buffers->push_back(*b);
        }
    }
    return bytes;
}

class AssetReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and the test body is then not run, so a machine without
        // the tools reports skips, not failures.
        if (!toolAvailable("ffmpeg") || !toolAvailable("ffprobe")) {
            GTEST_SKIP() << "the ffmpeg tools are not installed";
        }
        // The tests count on these numbers: 2 s at 25 frames per second is 50 pictures, a key
        // frame comes at least every 10 pictures, and up to 2 B frames in a row make storage order
        // differ from display order.
        movie = encode(folder, "av.mov", {"-f",   "lavfi", "-i",   "testsrc=size=160x90:rate=25",
                                          "-f",   "lavfi", "-i",   "sine=frequency=330:sample_rate=44100",
                                          "-t",   "2",     "-c:v", "libx264",
                                          "-g",   "10",    "-bf",  "2",
                                          "-c:a", "aac",   "-ac",  "2"});
    }
    TemporaryFolder folder;
    std::filesystem::path movie;
};

} // namespace

TEST_F(AssetReaderTest, PCMOverATimeRangeEqualsTheFfmpegToolByteForByte) {
    auto asset = URLAsset::make(movie.string());
    auto audio = asset->tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 1u);
    struct Case {
        LinearPCMSettings settings;
        std::vector<std::string> tool; // the output options of the same conversion
    };
    // Apart from the sample rate this keeps the default settings, so comparing it with two-channel
    // s16le also pins those defaults.
    LinearPCMSettings s16;
    s16.sampleRate = 44100;
    LinearPCMSettings f32be;
    f32be.bitDepth = 32;
    f32be.isFloat = true;
    f32be.isBigEndian = true;
    f32be.channels = 1;
    // Both cases come to the same size for one second: 44100 frames x 2 channels x 2 bytes, and
    // 44100 x 1 x 4, are each 176400 bytes.
    for (const Case& c :
         {Case{s16, {"-f", "s16le", "-ac", "2", "-ar", "44100"}}, Case{f32be, {"-f", "f32be", "-ac", "1"}}}) {
        auto reader = AssetReader::make(asset);
        auto output = AssetReaderTrackOutput::make(audio[0], ReaderOutputSettings{c.settings});
        reader->addOutput(output);
        // 0.5 s to 1.5 s: whole frames at 44.1 kHz.
        reader->setTimeRange({MediaTime(1, 2), MediaTime(1, 1)});
        ASSERT_TRUE(reader->startReading());
        EXPECT_EQ(reader->status(), AssetReader::Status::reading);
        std::vector<SampleBuffer> buffers;
        auto ours = readAll(*output, &buffers);
        EXPECT_EQ(reader->status(), AssetReader::Status::completed);

        // The tool decodes from the start and cuts (-ss after the input), as the reader does.
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", movie.string(),
                                         "-ss",    "0.5",          "-t",        "1",     "-vn"};
        argv.insert(argv.end(), c.tool.begin(), c.tool.end());
        argv.push_back("-");
        auto theirs = runTool(argv);
        ASSERT_TRUE(theirs);
        // Has to be an ASSERT: the three-iterator std::equal below reads as many bytes from the
        // tool's output as ours holds.
        ASSERT_EQ(ours.size(), theirs->size());
        // The cast matters where char is signed: byte 0xFF would otherwise compare as 255 against
        // -1.
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs->begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        ASSERT_FALSE(buffers.empty());
        // 0.5 s is audio frame 22050, which is not a multiple of the 1024 frames in an AAC packet,
        // so the reader must trim the first packet to begin exactly there.
        EXPECT_EQ(buffers.front().presentationTimeStamp(), MediaTime(1, 2));
    }
}

TEST_F(AssetReaderTest, StoredSamplesAreThePacketsOfTheFile) {
    auto asset = URLAsset::make(movie.string());
    auto video = asset->tracks(MediaType::video);
    auto reader = AssetReader::make(asset);
    // Without output settings the samples come out as stored, still compressed, which makes their
    // sizes comparable with packet sizes.
    auto output = AssetReaderTrackOutput::make(video[0], std::nullopt);
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<SampleBuffer> samples;
    auto bytes = readAll(*output, &samples);
    EXPECT_EQ(reader->status(), AssetReader::Status::completed);

    // ffprobe's packets in file order: size and key flag.
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=size,flags", "-of", "csv=p=0", movie.string()});
    ASSERT_TRUE(out);
    std::istringstream lines(*out);
    std::string line;
    std::size_t i = 0;
    while (std::getline(lines, line)) {
        // Stops before indexing past the end if ffprobe lists more packets; the count check after
        // the loop catches the opposite case.
        ASSERT_LT(i, samples.size());
        // A line reads like 1234,K__ with the size before the comma and the flags after it; K
        // marks a key frame.
        auto comma = line.find(',');
        EXPECT_EQ(std::to_string(samples[i].dataLength()), line.substr(0, comma)) << "sample " << i;
        EXPECT_EQ(samples[i].isSync(), line.substr(comma + 1).find('K') != std::string::npos)
            << "sample " << i;
        ++i;
    }
    EXPECT_EQ(i, samples.size());
    EXPECT_EQ(samples.size(), 50u);
    EXPECT_TRUE(samples.front().isSync());
    // B frames: decode order differs from presentation order.
    EXPECT_LT(samples[1].decodeTimeStamp(), samples[1].presentationTimeStamp());

    // A span from 1.1 s starts at the key frame before it (every tenth frame: 0.8 s) and ends
    // before 1.5 s.
    auto spanReader = AssetReader::make(asset);
    auto spanOutput = AssetReaderTrackOutput::make(video[0], std::nullopt);
    spanReader->addOutput(spanOutput);
    spanReader->setTimeRange({MediaTime(11, 10), MediaTime(4, 10)});
    ASSERT_TRUE(spanReader->startReading());
    std::vector<SampleBuffer> span;
    readAll(*spanOutput, &span);
    ASSERT_FALSE(span.empty());
    EXPECT_TRUE(span.front().isSync());
    // Frame 20, at 20 / 25 s. The output includes pictures before the requested start because the
    // later ones cannot be decoded without them.
    EXPECT_EQ(span.front().presentationTimeStamp(), MediaTime(4, 5));
    for (const auto& s : span) {
        EXPECT_LT(s.presentationTimeStamp(), MediaTime(15, 10));
    }
    // Frames 20 to 37; frame 38 falls at 1.52 s. With B frames a picture past the end can be
    // stored ahead of one inside the span, so the count also shows that none is lost there.
    EXPECT_EQ(span.size(), 18u); // 0.80 ... 1.48 at 25 fps
}

TEST_F(AssetReaderTest, StatusFollowsFailureAndCancellation) {
    auto asset = URLAsset::make(movie.string());
    auto audio = asset->tracks(MediaType::audio);
    auto video = asset->tracks(MediaType::video);
    // Settings no output can give, and PCM of a picture track, are refused at once.
    LinearPCMSettings odd;
    odd.bitDepth = 12;
    // The refusal comes from making the output, before any reader is involved.
    EXPECT_THROW(AssetReaderTrackOutput::make(audio[0], ReaderOutputSettings{odd}), MediaError);
    EXPECT_THROW(AssetReaderTrackOutput::make(video[0], ReaderOutputSettings{LinearPCMSettings{}}),
                 MediaError);

    // Cancelled while reading: nothing more comes.
    auto reader = AssetReader::make(asset);
    auto output = AssetReaderTrackOutput::make(audio[0], ReaderOutputSettings{LinearPCMSettings{}});
    reader->addOutput(output);
    EXPECT_FALSE(output->copyNextSampleBuffer()) << "nothing before reading starts";
    ASSERT_TRUE(reader->startReading());
    // One buffer is taken first so that the cancellation meets a reader already delivering, with
    // most of the two seconds still unread.
    EXPECT_TRUE(output->copyNextSampleBuffer());
    reader->cancelReading();
    EXPECT_EQ(reader->status(), AssetReader::Status::cancelled);
    EXPECT_FALSE(output->copyNextSampleBuffer());

    // The file replaced by something that is not a movie before reading starts: failed, with the reason.
    auto copy = folder / "gone.mov";
    // A copy is damaged so that the fixture's movie stays whole.
    std::filesystem::copy_file(movie, copy);
    auto goneAsset = URLAsset::make(copy.string());
    // The tracks are fetched while the file is still intact; the failure then has to surface in
    // startReading, as a status and an error, not as an exception.
    auto goneAudio = goneAsset->tracks(MediaType::audio);
    auto failing = AssetReader::make(goneAsset);
    failing->addOutput(AssetReaderTrackOutput::make(goneAudio[0], std::nullopt));
    std::filesystem::resize_file(copy, 16);
    EXPECT_FALSE(failing->startReading());
    EXPECT_EQ(failing->status(), AssetReader::Status::failed);
    EXPECT_TRUE(failing->error());

    // Only movie files are read.
    EXPECT_THROW(AssetReader::make(URLAsset::make("https://example.invalid/a.mov")), MediaError);
}
