// The source analysis on clips the ffmpeg tool makes: passthrough detection, audible audio, the
// failure paths, the time limit and the trim update.

#include "EncoderTestSupport.hpp"
#include "StandInMedia.hpp"

#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/Composition.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace marivolt;
using namespace marivolt::test;
using platform::core::MainExecutor;
using platform::media::FormatDescription;
using platform::media::MediaTime;
using platform::media::MediaType;

namespace {

// Six small frames, 0.6 s at 10 per second. The list names no codec, so a test appends its own
// with with(); ffmpeg ties an option to the file that follows it, so whatever is appended after
// this list decides what the closing -t limits.
const std::vector<std::string> kPattern = {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "0.6"};

// The base is taken by value, so the shared constant lists stay unchanged. The added options come
// after the base, which keeps inputs ahead of output options.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The sample entry tag is left out on purpose: the tests add hvc1 or hev1 themselves, so the same
// 10-bit layered stream can be tried under both names.
const std::vector<std::string> kHevc10Layered = {
    "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "temporal-layers=1:log-level=error"};

// Fixture for the tests that need real clips. GTEST_SKIP in SetUp keeps the test body from
// running, so a machine without ffmpeg reports skipped tests, not failures. Tests that need no
// clip use plain TEST and run anyway.
class SourceAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediaToolsAvailable()) {
            GTEST_SKIP() << "the ffmpeg tools are not installed";
        }
    }
    // Runs a whole analysis on a fresh encoder and returns once it has ended. A failed analysis is
    // not thrown here: its error is left in sourceAsset()->analysisError, so a caller must look
    // there before relying on the other fields.
    std::shared_ptr<MarivoltVideoEncoder>
    analyzed(const std::shared_ptr<const platform::media::Asset>& asset) {
        auto encoder = MarivoltVideoEncoder::make();
        runOnMain(encoder->analyzeSourceAsset(asset));
        return encoder;
    }
    // A movie with a 64 x 36 picture and `seconds` of 48 kHz mono 16-bit audio, silent but for
    // one sample of `value` at `at` seconds.
    std::filesystem::path pcmMovie(const std::string& name, double seconds, std::int16_t value, double at) {
        auto raw = folder / (name + ".pcm");
        // One 16-bit value per sample: 2.0 seconds give 96000 samples, and a mark at 1.0 s lands
        // at index 48000. The time of the mark must be below the length, or at() throws.
        std::vector<std::int16_t> samples(std::size_t(seconds * 48000), 0);
        samples.at(std::size_t(at * 48000)) = value;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before ffmpeg reads the file. The bytes go out in the machine's own order and are read
        // back as s16le, so this expects a little-endian host.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        // Raw samples have no header, so format, rate and channel count must stand before their
        // -i. The audio is stored as PCM because a lossy codec would change the single marked
        // sample, and the tests depend on its exact value. The test picture has no end of its own;
        // -t stops the movie.
        return makeMedia(folder, name + ".mov", {"-f",      "lavfi",
                                                 "-i",      "testsrc=size=64x36:rate=10",
                                                 "-f",      "s16le",
                                                 "-ar",     "48000",
                                                 "-ac",     "1",
                                                 "-i",      raw.string(),
                                                 "-t",      std::to_string(seconds),
                                                 "-c:v",    "libx264",
                                                 "-preset", "ultrafast",
                                                 "-c:a",    "pcm_s16le"});
    }
    TemporaryFolder folder;
};

// A record of `size` bytes that says 10-bit 4:2:0 with two temporal layers.
std::vector<std::uint8_t> layeredRecord(std::size_t size) {
    std::vector<std::uint8_t> record(size, 0);
    // Written without a size check, so a record needs at least one byte. The later fields are
    // checked one by one, which lets a test build a record that ends just before the field it
    // wants missing.
    record[0] = 1;
    // The low two bits hold the chroma format, 1 for 4:2:0; the upper six are reserved and set.
    if (size > 16)
        record[16] = 0xfc | 1; // chroma format 4:2:0
    // The low three bits hold the depth minus 8, so 2 means 10 bits; the next byte does the same
    // for chroma.
    if (size > 17)
        record[17] = 0xf8 | 2; // luma bit depth 10
    if (size > 18)
        record[18] = 0xf8 | 2; // chroma bit depth 10
    // In bits 0x13 is 00 010 0 11: the three bits after the first two count the temporal layers
    // (2), and the last two hold the length size minus one (3, so 4 bytes).
    if (size > 21)
        record[21] = 0x13; // two temporal layers, length size 4
    return record;
}

// Builds a video description by hand. Passing nullopt leaves the extensions unset altogether,
// which is a different input from atoms that are present but lack the wanted key.
FormatDescription hevcDescription(const char* code, std::optional<platform::media::ExtensionAtoms> atoms) {
    FormatDescription d;
    d.mediaType = MediaType::video;
    // The cast treats the pointer as an array of five characters, so the code must be exactly four
    // characters and the closing null, as the literals used here are.
    d.mediaSubType = platform::media::fourCharCode(*reinterpret_cast<const char(*)[5]>(code));
    if (atoms) {
        d.extensions = platform::media::FormatDescriptionExtensions{std::move(atoms)};
    }
    return d;
}

} // namespace

// The first case meets every condition; the rejected HEVC cases each differ from it in one point:
// the tag, the bit depth or the number of layers. A failure therefore names the condition that
// broke. The last case is another codec.
TEST_F(SourceAnalysisTest, OnlyLayeredTenBitHvc1IsPassedThrough) {
    struct Case {
        std::string file;
        std::vector<std::string> args;
        bool passthrough;
    };
    for (const Case& c : {
             Case{"layered.mov", with(kHevc10Layered, {"-tag:v", "hvc1"}), true},
             Case{"layered-hev1.mov", with(kHevc10Layered, {"-tag:v", "hev1"}), false},
             Case{"eight-bit.mov",
                  {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
                   "temporal-layers=1:log-level=error", "-tag:v", "hvc1"},
                  false},
             Case{"one-layer.mov",
                  {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error", "-tag:v",
                   "hvc1"},
                  false},
             Case{"h264.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false},
         }) {
        SCOPED_TRACE(c.file);
        auto movie = makeMedia(folder, c.file, with(kPattern, c.args));
        auto encoder = analyzed(assetOf(movie));
        const auto& source = *encoder->sourceAsset();
        // This flag alone does not mean success, as a failed analysis sets it too; the error has
        // to be checked with it.
        EXPECT_TRUE(source.isAnalyzed.get());
        EXPECT_FALSE(source.analysisError.get()) << localizedDescription(source.analysisError.get());
        EXPECT_EQ(encoder->isPassthrough.get(), c.passthrough);
        EXPECT_EQ(source.fileSize.get(), std::int64_t(std::filesystem::file_size(movie)));
        EXPECT_EQ(source.fileName.get(), c.file);
        EXPECT_EQ(source.url.get(), movie.string());
        // A passed-through video is not encoded again, so its estimate must be the source's size
        // to the byte. For the others the estimate only has to differ from that size.
        if (c.passthrough) {
            EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), source.fileSize.get());
        } else {
            EXPECT_NE(encoder->outputInfo()->estimatedFileSize.get(), source.fileSize.get());
        }
    }
}

// Feeds hand-made records to the detection, so each byte can be changed alone and no media tools
// are needed.
TEST(TemporalLayerRecordTest, TheRecordsBytesDecide) {
    using Atoms = platform::media::ExtensionAtoms;
    // Starts from a good 22-byte record and replaces one byte, so a changed answer can only come
    // from that byte. For example 0x0b at 21 is 00 001 0 11, one layer; 0xf8 at 17 or 18 is depth
    // 8 + 0; 0xfe at 16 is chroma format 2, 4:2:2.
    auto changed = [](std::size_t at, std::uint8_t value) {
        auto r = layeredRecord(22);
        r[at] = value;
        return r;
    };
    struct Case {
        const char* name;
        FormatDescription description;
        // Three answers are possible: true and false come from a record that was read, nullopt
        // means that no usable record was found.
        std::optional<bool> expected;
    };
    // The checks after the loop pick cases 0 and 2 by position, so new cases belong at the end. A
    // record of 21 bytes stops at index 20, just short of the byte with the layer count, and so
    // counts as unreadable, not as single-layered.
    const std::vector<Case> cases = {
        {"22 bytes", hevcDescription("hvc1", Atoms{{"hvcC", layeredRecord(22)}}), true},
        {"the other key", hevcDescription("hvc1", Atoms{{"HvcC", layeredRecord(22)}}), true},
        {"21 bytes", hevcDescription("hvc1", Atoms{{"hvcC", layeredRecord(21)}}), std::nullopt},
        {"one temporal layer", hevcDescription("hvc1", Atoms{{"hvcC", changed(21, 0x0b)}}), false},
        {"8-bit luma", hevcDescription("hvc1", Atoms{{"hvcC", changed(17, 0xf8)}}), false},
        {"8-bit chroma", hevcDescription("hvc1", Atoms{{"hvcC", changed(18, 0xf8)}}), false},
        {"4:2:2", hevcDescription("hvc1", Atoms{{"hvcC", changed(16, 0xfe)}}), false},
        {"no atoms", hevcDescription("hvc1", std::nullopt), std::nullopt},
        {"another atom", hevcDescription("hvc1", Atoms{{"avcC", layeredRecord(22)}}), std::nullopt},
        {"not a byte buffer",
         hevcDescription("hvc1", Atoms{{"hvcC", std::vector<std::vector<std::uint8_t>>{layeredRecord(22)}}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarivoltVideoEncoder::recordHasTemporalLayers(c.description), c.expected) << c.name;
    }

    // Through the track: the unreadable record is logged, another sample entry is not even read.
    auto encoder = MarivoltVideoEncoder::make();
    // The track gets a null first argument and an empty path, so its format description is all the
    // detection can go by. Here the answer is a plain yes or no: an unreadable record becomes
    // false plus a log line.
    auto detect = [&](FormatDescription description) {
        platform::media::TrackInfo info;
        info.mediaType = MediaType::video;
        info.formatDescriptions = {std::move(description)};
        auto track = std::make_shared<platform::media::AssetTrack>(nullptr, info, std::filesystem::path());
        return runOnMain(encoder->detectHasTSCL(track, nullptr));
    };
    LogLines log;
    EXPECT_TRUE(detect(cases[0].description));
    // Checked before the second call, because the log keeps its lines until clear() and could not
    // tell later which call wrote one.
    EXPECT_FALSE(log.has("TSCL detection: could not read hvcC box"));
    EXPECT_FALSE(detect(cases[2].description));
    EXPECT_TRUE(log.has("TSCL detection: could not read hvcC box"));
    log.clear();
    // The record is a good one, so the refusal comes from the hev1 code. The next call has no
    // record at all and still logs nothing, which shows that the code is checked before the record
    // is looked for.
    EXPECT_FALSE(detect(hevcDescription("hev1", Atoms{{"hvcC", layeredRecord(22)}})));
    EXPECT_FALSE(detect(hevcDescription("hev1", std::nullopt)));
    EXPECT_TRUE(log.lines().empty());
}

// The cases sit close around the limit: 33 / 32767 is about 0.00101 and counts as sound, 32 /
// 32767 is about 0.00098 and does not. The negative sample shows that magnitude counts, not sign.
TEST_F(SourceAnalysisTest, AudibleAudioInTheFirstFiveSeconds) {
    struct Case {
        std::string name;
        std::int16_t value;
        double at;
        double seconds;
        bool audible;
    };
    for (const Case& c :
         {Case{"silence", 0, 0.5, 1.0, false}, Case{"magnitude-33", 33, 1.0, 2.0, true},
          Case{"magnitude-minus-33", -33, 1.0, 2.0, true}, Case{"magnitude-32", 32, 1.0, 2.0, false},
          // Loud, but past the sampled window.
          Case{"late", 30000, 6.0, 7.0, false}}) {
        SCOPED_TRACE(c.name);
        auto movie = pcmMovie(c.name, c.seconds, c.value, c.at);
        LogLines log;
        auto encoder = analyzed(assetOf(movie));
        EXPECT_EQ(encoder->sourceAsset()->hasAudio.get(), c.audible);
        EXPECT_TRUE(log.has("Sampling audio content to detect silence..."));
        if (c.audible) {
            // Both audible cases have magnitude 33, so the expected peak is fixed. An audible case
            // with another value would need its own peak here.
            EXPECT_TRUE(log.has("Found audio content (peak: " + shortestText(33.0f / 32767.0f) + ")"));
        } else {
            // The expected peak is what the sampling should have seen: 32 / 32767 for the quiet
            // mark, but 0 for the loud one at 6.0 s, since it lies after the first five seconds.
            // The division is done in float so that the shortest text has the same digits as the
            // logged one.
            float peak = std::abs(float(c.at < 5.0 ? c.value : 0) / 32767.0f);
            EXPECT_TRUE(log.has("Audio sampling complete: maxAmplitude=" + shortestText(peak) +
                                ", hasContent=false"));
        }
    }
    // No audio track at all.
    auto mute = makeMedia(folder, "mute.mp4", with(kPattern, {"-c:v", "libx264"}));
    EXPECT_FALSE(analyzed(assetOf(mute))->sourceAsset()->hasAudio.get());
}

// Three ways to fail, told apart by the error kept on the source: no video track, no file, and a
// track whose details cannot be read. In all three the analysis still ends with isAnalyzed set, so
// nothing waits on it forever.
TEST_F(SourceAnalysisTest, FailuresEndTheAnalysisWithTheirError) {
    // Audio only: code 1.
    auto audioOnly =
        makeMedia(folder, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac"});
    LogLines log;
    auto encoder = analyzed(assetOf(audioOnly));
    const auto& source = *encoder->sourceAsset();
    EXPECT_TRUE(source.isAnalyzed.get());
    EXPECT_EQ(encoderErrorCode(source.analysisError.get()), 1);
    EXPECT_TRUE(log.has("Video analysis failed or timed out: No video track found"));
    // The flag must have been set by the ordinary failure path, not by the forced fallback that
    // logs this line.
    EXPECT_FALSE(log.has("Force-set isAnalyzed to true"));

    // A file that is gone: the file system's error.
    auto gone = analyzed(assetOf(folder / "missing.mov"));
    EXPECT_TRUE(gone->sourceAsset()->isAnalyzed.get());
    // An error must be there first; otherwise the missing encoder code checked next would say
    // nothing about where the error came from.
    ASSERT_TRUE(gone->sourceAsset()->analysisError.get());
    EXPECT_FALSE(encoderErrorCode(gone->sourceAsset()->analysisError.get()));

    // The video-track analysis fails: code 4 with its description.
    platform::media::TrackInfo info;
    info.naturalSize = {64, 36};
    auto unreadable = StandInAsset::make(MediaTime(1, 1));
    // The asset does have a video track, so the analysis gets past the check that gives code 1 and
    // fails while examining the track, which gives code 4.
    unreadable->addVideoTrack(info, StandInTrack::Failures{false, true, false});
    auto failed = analyzed(unreadable);
    auto error = failed->sourceAsset()->analysisError.get();
    EXPECT_EQ(encoderErrorCode(error), 4);
    EXPECT_EQ(localizedDescription(error), "Unsupported video format. Could not read codec information.");
    EXPECT_TRUE(failed->sourceAsset()->isAnalyzed.get());
}

TEST_F(SourceAnalysisTest, ACompositionHasNoFile) {
    auto movie = makeMedia(folder, "source.mp4", with(kPattern, {"-c:v", "libx264"}));
    auto composition = platform::media::MutableComposition::make();
    auto track = composition->addMutableTrack(MediaType::video);
    auto source = assetOf(movie);
    // Takes 1/2 s of the 0.6 s clip, so the 0.5 expected below can only be the composition's own
    // length, not that of the clip behind it. The codec is still found, through the inserted
    // track.
    track->insertTimeRange({MediaTime::zero(), MediaTime(1, 2)}, *source->tracks(MediaType::video).at(0),
                           MediaTime::zero());
    LogLines log;
    auto encoder = analyzed(composition);
    EXPECT_FALSE(encoder->sourceAsset()->analysisError.get())
        << localizedDescription(encoder->sourceAsset()->analysisError.get());
    EXPECT_EQ(encoder->sourceAsset()->fileName.get(), "Composition");
    EXPECT_FALSE(encoder->sourceAsset()->url.get());
    EXPECT_EQ(encoder->sourceAsset()->fileSize.get(), 0);
    EXPECT_EQ(encoder->sourceAsset()->duration.get(), 0.5);
    EXPECT_EQ(encoder->sourceAsset()->codecType.get(), "avc1");
    EXPECT_TRUE(log.has("Starting video analysis for asset composition"));
}

// Records the name of each watched field as it is written, then compares the whole sequence. The
// order matters to observers, who can see the state between any two writes.
TEST_F(SourceAnalysisTest, WritesArriveOnTheMainThreadInOrder) {
    // The -t that ends kPattern now stands before a second -i, so ffmpeg applies it to the sine
    // input. The second -t is the one that limits the output and stops the endless test picture.
    auto movie = makeMedia(folder, "av.mov",
                           with(kPattern, {"-f", "lavfi", "-i", "sine=frequency=500", "-t", "0.6", "-c:v",
                                           "libx264", "-c:a", "aac"}));
    auto encoder = MarivoltVideoEncoder::make();
    // The callbacks keep references to the list and the flag, so both are declared before the
    // subscriptions and outlive them.
    std::vector<std::string> order;
    bool offMain = false;
    platform::reactive::Cancellables subscriptions;
    auto watch = [&](const std::string& name, auto& field) {
        // dropFirst skips the current value that a subscription starts with, so only writes made
        // by the analysis are listed. The name is captured by copy because the callback outlives
        // this call.
        subscriptions.push_back(field.publisher().dropFirst().sink([&, name](const auto&) {
            order.push_back(name);
            offMain = offMain || !MainExecutor::isMainThread();
        }));
    };
    auto& s = *encoder->sourceAsset();
    auto& o = *encoder->outputInfo();
    watch("url", s.url), watch("fileName", s.fileName), watch("fileSize", s.fileSize),
        watch("duration", s.duration);
    watch("width", s.width), watch("height", s.height), watch("frameRate", s.frameRate);
    watch("codecType", s.codecType), watch("hasAudio", s.hasAudio), watch("bitrate", s.bitrate);
    watch("isAnalyzed", s.isAnalyzed), watch("analysisError", s.analysisError);
    watch("out.width", o.width), watch("out.height", o.height), watch("out.frameRate", o.frameRate);
    watch("out.baseLayerFrameRate", o.baseLayerFrameRate), watch("out.targetBitrate", o.targetBitrate);
    watch("out.estimatedFileSize", o.estimatedFileSize), watch("out.colorPrimaries", o.colorPrimaries);
    watch("out.transferFunction", o.transferFunction), watch("out.colorMatrix", o.colorMatrix);
    watch("gopSize", encoder->parameters()->gopSize), watch("isPassthrough", encoder->isPassthrough);
    runOnMain(encoder->analyzeSourceAsset(assetOf(movie)));
    EXPECT_FALSE(offMain);
    EXPECT_TRUE(s.hasAudio.get());
    // isAnalyzed is written twice, and its final write comes before the bitrate, the output plan
    // and the source's width, height and codec. An observer that reacts to it can count on file
    // size, duration and hasAudio, but not yet on the rest; isPassthrough is the last write of a
    // successful run.
    const std::vector<std::string> expected = {
        "url",
        "fileName",
        "isAnalyzed",
        "analysisError", // start
        "fileSize",
        "duration",
        "hasAudio",
        "isAnalyzed", // the file's facts
        "bitrate",    // the bitrate rule
        "out.width",
        "out.height",
        "out.frameRate",
        "out.baseLayerFrameRate",
        "gopSize",
        "out.targetBitrate",
        "out.estimatedFileSize",
        "out.colorPrimaries",
        "out.transferFunction",
        "out.colorMatrix",
        "width",
        "height",
        "frameRate",
        "codecType",     // the plan
        "isPassthrough", // success
    };
    EXPECT_EQ(order, expected);
}

// Uses a hand-driven clock and an asset that hangs at a gate, so the 30-second limit is tested
// without waiting for it. It then checks that the abandoned analysis cannot overwrite the results
// of the next one.
TEST_F(SourceAnalysisTest, ATimedOutAnalysisFailsAtOnceAndItsLateFactsAreDropped) {
    platform::core::ManualClock clock;
    auto encoder = MarivoltVideoEncoder::make(clock);
    platform::media::TrackInfo info;
    info.naturalSize = {1280, 720};
    info.nominalFrameRate = 24;
    info.estimatedDataRate = 5'000'000;
    auto stalled = StandInAsset::make(MediaTime(42, 1));
    stalled->addVideoTrack(info);
    auto gate = std::make_shared<Gate>();
    stalled->setGate(gate);

    LogLines log;
    // Started without waiting, since runOnMain would block on the closed gate.
    auto first = platform::core::spawn(MainExecutor::shared(), encoder->analyzeSourceAsset(stalled));
    // Both conditions are needed: the analysis must be hanging at the gate, and its timeout must
    // already be set on the clock. Advancing before the timer exists would not count towards its
    // 30 seconds.
    ASSERT_TRUE(MainExecutor::shared().runUntil(
        [&] { return gate->reached() && clock.pendingTimerCount() > 0; }, std::chrono::seconds(10)));
    // 29 seconds must not end it; one more reaches 30 exactly and must. The wait that follows is
    // in real time and only gives the failure a chance to arrive.
    clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(first.isDone());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(first.wait(std::chrono::seconds(10)));
    const auto& source = *encoder->sourceAsset();
    EXPECT_TRUE(source.isAnalyzed.get());
    EXPECT_EQ(encoderErrorCode(source.analysisError.get()), 999);
    EXPECT_EQ(localizedDescription(source.analysisError.get()), "Analysis timed out after 30 seconds");
    EXPECT_TRUE(log.has("Video analysis failed or timed out: Analysis timed out after 30 seconds"));

    // The next video is analysed while the first still hangs; then the first wakes up.
    auto movie = makeMedia(folder, "next.mp4", with(kPattern, {"-c:v", "libx264"}));
    runOnMain(encoder->analyzeSourceAsset(assetOf(movie)));
    ASSERT_FALSE(source.analysisError.get());
    double duration = source.duration.get();
    // Makes sure the new clip cannot be mistaken for the stalled one, whose length is 42 s;
    // otherwise a late write of that duration would go unnoticed.
    EXPECT_NE(duration, 42.0);
    std::int64_t width = source.width.get();
    gate->open();
    // The condition is never true, so this just keeps the main executor running for 300 ms.
    // Without it a late write could still be queued when the checks run, and they would pass too
    // early.
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(source.duration.get(), duration);
    EXPECT_EQ(source.width.get(), width);
    EXPECT_EQ(source.fileName.get(), "next.mp4");
    EXPECT_FALSE(source.analysisError.get());
}

TEST_F(SourceAnalysisTest, TrimUpdatesOnlyWhileCurrent) {
    auto layered = makeMedia(folder, "layered.mov", with(kPattern, with(kHevc10Layered, {"-tag:v", "hvc1"})));
    auto encoder = MarivoltVideoEncoder::make();
    // Marker values unlike those of the clip. The trim update leaves the source's file size alone,
    // so 4321 showing up later as the estimate proves that it was taken from this field and not
    // from the file on disk.
    encoder->sourceAsset()->fileSize = 4321;
    encoder->sourceAsset()->duration = 99.0;

    // The predicate answers false: nothing at all changes.
    int changes = 0;
    // Subscribed after the two assignments above, so those are not counted. Watching the encoder,
    // its source and its output together catches a write to any of the three.
    platform::reactive::Cancellables subscriptions;
    for (auto* publisher : {&encoder->objectWillChange, &encoder->sourceAsset()->objectWillChange,
                            &encoder->outputInfo()->objectWillChange}) {
        subscriptions.push_back(publisher->sink([&](const auto&) { ++changes; }));
    }
    bool askedOnMain = false;
    runOnMain(encoder->updateForTrimmedAsset(assetOf(layered), [&] {
        askedOnMain = MainExecutor::isMainThread();
        return false;
    }));
    // The question is asked on the main thread, where the fields are written, so the answer cannot
    // go stale between asking and writing.
    EXPECT_TRUE(askedOnMain);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(encoder->sourceAsset()->duration.get(), 99.0);

    // Still current: duration, passthrough and the estimate (the file size when passing through).
    runOnMain(encoder->updateForTrimmedAsset(assetOf(layered), [] { return true; }));
    EXPECT_EQ(encoder->sourceAsset()->duration.get(), assetOf(layered)->duration().seconds());
    EXPECT_TRUE(encoder->isPassthrough.get());
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), 4321);

    // A composition is never passed through; a duration that cannot be loaded changes nothing.
    auto composition = platform::media::MutableComposition::make();
    // The inserted video is the same layered clip that passed through a moment ago, so the refusal
    // comes from the asset being a composition, not from its format.
    auto track = composition->addMutableTrack(MediaType::video);
    track->insertTimeRange({MediaTime::zero(), MediaTime(1, 2)},
                           *assetOf(layered)->tracks(MediaType::video).at(0), MediaTime::zero());
    runOnMain(encoder->updateForTrimmedAsset(composition, [] { return true; }));
    EXPECT_FALSE(encoder->isPassthrough.get());
    EXPECT_EQ(encoder->sourceAsset()->duration.get(), 0.5);

    LogLines log;
    // The asset is given 5 s but fails to load it. The 0.5 from the previous update must therefore
    // survive, with the failure going to the log and not to the caller.
    auto broken = StandInAsset::make(MediaTime(5, 1));
    broken->setDurationFails(true);
    runOnMain(encoder->updateForTrimmedAsset(broken, [] { return true; }));
    EXPECT_EQ(encoder->sourceAsset()->duration.get(), 0.5);
    EXPECT_TRUE(log.has("Failed to get trimmed duration: no duration"));
}
