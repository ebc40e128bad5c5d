// The video-track analysis and the adaptive bitrate rule, on clips the ffmpeg tool makes.

#include "EncoderTestSupport.hpp"
#include "StandInMedia.hpp"

#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::test;
using platform::media::MediaTime;
using platform::media::MediaType;

namespace {

// Runs the analysis on clips made in a temporary folder or on in-memory assets; analyze() hands
// the first video track and its asset to the encoder.
class VideoTrackAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so without the tools the tests on
        // in-memory assets are skipped too.
        if (!mediaToolsAvailable()) {
            GTEST_SKIP() << "the ffmpeg tools are not installed";
        }
    }
    // A short H.264 clip of the test pattern.
    std::filesystem::path clip(const std::string& name, const std::string& size, const std::string& rate,
                               const std::string& seconds, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "-f",      "lavfi",   "-i",       "testsrc=size=" + size + ":rate=" + rate, "-t", seconds, "-c:v",
            "libx264", "-preset", "ultrafast"};
        args.insert(args.end(), extra.begin(), extra.end());
        return makeMedia(folder, name, args);
    }
    void analyze(const std::shared_ptr<MarivoltVideoEncoder>& encoder,
                 const std::shared_ptr<const platform::media::Asset>& asset) {
        auto track = asset->tracks(MediaType::video).at(0);
        runOnMain(encoder->analyzeInputVideo(track, asset));
    }
    TemporaryFolder folder;
};

// Counts every announcement of a change of the encoder and its records.
struct ChangeCounter {
    explicit ChangeCounter(MarivoltVideoEncoder& encoder) {
        // The sinks hold this, so the counter must not be copied or moved while subscribed.
        // Declare it after the encoder: it then goes first, and its subscriptions with it.
        for (auto* publisher :
             {&encoder.objectWillChange, &encoder.sourceAsset()->objectWillChange,
              &encoder.outputInfo()->objectWillChange, &encoder.parameters()->objectWillChange}) {
            subscriptions.push_back(publisher->sink([this](const auto&) { ++count; }));
        }
    }
    int count = 0;
    platform::reactive::Cancellables subscriptions;
};

} // namespace

// In the table the output rate is twice the rounded half of the source rate: 25 / 2 = 12.5 gives
// 13 and so 26, and 29.97 / 2 = 14.985 gives 15 and so 30. The key frame interval is twice the
// output rate, 2 × 26 = 52, except at 10 fps, where 30 is expected and not 20.
TEST_F(VideoTrackAnalysisTest, FrameRatesGiveTheBaseLayerOutputRateAndKeyFrameInterval) {
    struct Case {
        std::string rate;
        // The fractional rates are floats widened to double: 29.97f is 29.969999313354492, the
        // same digits the log line must show, and the plain double 29.97 would fail the exact
        // comparison.
        double nominal;
        double base;
        double output;
        std::int64_t gop;
        std::string inputLine;
    };
    for (const Case& c :
         {Case{"25", 25.0, 13, 26, 52, "  Input: 64x36 @ 25.0 fps"},
          Case{"2997/100", double(29.97f), 15, 30, 60, "  Input: 64x36 @ 29.969999313354492 fps"},
          Case{"10", 10.0, 5, 10, 30, "  Input: 64x36 @ 10.0 fps"},
          Case{"24", 24.0, 12, 24, 48, "  Input: 64x36 @ 24.0 fps"},
          Case{"5994/100", double(59.94f), 30, 60, 120, "  Input: 64x36 @ 59.939998626708984 fps"}}) {
        SCOPED_TRACE(c.rate);
        auto movie = clip("rate.mp4", "64x36", c.rate, "2");
        auto encoder = MarivoltVideoEncoder::make();
        LogLines log;
        analyze(encoder, assetOf(movie));
        const auto& out = *encoder->outputInfo();
        EXPECT_EQ(encoder->sourceAsset()->frameRate.get(), c.nominal);
        EXPECT_EQ(out.frameRate.get(), c.output);
        EXPECT_EQ(out.baseLayerFrameRate.get(), c.output / 2);
        EXPECT_EQ(encoder->parameters()->gopSize.get(), c.gop);
        double duration = assetOf(movie)->duration().seconds();
        EXPECT_EQ(encoder->expectedFrameCount(), std::int64_t(c.output * duration));
        EXPECT_TRUE(log.has(c.inputLine));
        EXPECT_TRUE(log.has("  Output: 64x36 @ " + std::to_string(int(c.output)) + ".0 fps"));
        EXPECT_TRUE(log.has("  Base layer: " + std::to_string(int(c.output / 2)) + ".0 fps"));
        EXPECT_TRUE(log.has("  Codec: avc1"));
        EXPECT_TRUE(log.has("  Color: rec709 / rec709 / rec709"));
    }
}

// The samples of the turned clip are copied, not encoded again, so a swapped size can come only
// from the rotation. The odd clip uses yuv444p because libx264 refuses odd sizes with 4:2:0
// chroma; 1081 x 721 must become 1080 x 720 in the output only.
TEST_F(VideoTrackAnalysisTest, TurnedAndOddSizes) {
    // A 90-degree display matrix: the source facts are the turned size.
    auto landscape = clip("landscape.mp4", "1920x1080", "10", "0.3");
    auto turned = folder / "turned.mp4";
    ASSERT_TRUE(runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", landscape.string(), "-c",
                         "copy", "-metadata:s:v:0", "rotate=90", turned.string()}));
    auto encoder = MarivoltVideoEncoder::make();
    analyze(encoder, assetOf(turned));
    EXPECT_EQ(encoder->sourceAsset()->width.get(), 1080);
    EXPECT_EQ(encoder->sourceAsset()->height.get(), 1920);
    EXPECT_EQ(encoder->outputInfo()->width.get(), 1080);
    EXPECT_EQ(encoder->outputInfo()->height.get(), 1920);

    // An odd size: the output is rounded down to even numbers, the source keeps it.
    auto odd = clip("odd.mp4", "1081x721", "10", "0.3", {"-pix_fmt", "yuv444p"});
    auto oddEncoder = MarivoltVideoEncoder::make();
    analyze(oddEncoder, assetOf(odd));
    EXPECT_EQ(oddEncoder->sourceAsset()->width.get(), 1081);
    EXPECT_EQ(oddEncoder->sourceAsset()->height.get(), 721);
    EXPECT_EQ(oddEncoder->outputInfo()->width.get(), 1080);
    EXPECT_EQ(oddEncoder->outputInfo()->height.get(), 720);
}

TEST_F(VideoTrackAnalysisTest, BitrateFromTheMeasuredRateOrTheFileSize) {
    // The measured rate of the index.
    auto movie = clip("measured.mp4", "320x180", "30", "2", {"-vf", "noise=alls=80:allf=t", "-crf", "8"});
    auto asset = assetOf(movie);
    float rate = asset->tracks(MediaType::video).at(0)->info().estimatedDataRate;
    // Noise and a low CRF push the rate up. The test needs a real measured rate here, because 0
    // would lead to the file-size path below.
    ASSERT_GT(rate, 1'000'000);
    auto encoder = MarivoltVideoEncoder::make();
    encoder->parameters()->compressionPercentage = 50.0;
    LogLines log;
    analyze(encoder, asset);
    EXPECT_EQ(encoder->sourceAsset()->bitrate.get(), double(rate));
    // Quality 50 halves the rate, with a floor: 6,000,000 gives 3,000,000, while 1,600,000 would
    // give 800,000 and so ends at 1,000,000.
    std::int64_t target = std::max<std::int64_t>(std::int64_t(0.5 * double(rate)), 1'000'000);
    EXPECT_EQ(encoder->outputInfo()->targetBitrate.get(), target);
    EXPECT_TRUE(log.has("VideoTrack.estimatedDataRate = " + shortestText(double(rate))));
    EXPECT_TRUE(log.has("Using actual video track bitrate: " + std::to_string(std::int64_t(rate / 1e6)) +
                        "Mbps -> target: " + std::to_string(target / 1'000'000) + "Mbps (quality: 50%)"));
    // The estimate: duration × target × the H.264 factor ÷ 8 (no audio).
    double duration = asset->duration().seconds();
    // For 2 s at 3,000,000 bits a second this is 6,000,000 × 0.7 ÷ 8 = 525,000 bytes. Keep the
    // order of the factors: the results are compared exactly, and floating-point rounding depends
    // on the order.
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(),
              std::int64_t(duration * double(target) * 0.7 * 0.125));

    // A Matroska file's index holds no sample sizes: the file size over the duration.
    auto matroska = clip("estimate.mkv", "320x180", "30", "2", {"-b:v", "3M"});
    auto mkvAsset = assetOf(matroska);
    // A rate of 0 is what sends the bitrate rule to the file size, so this must hold before the
    // rest means anything.
    ASSERT_EQ(mkvAsset->tracks(MediaType::video).at(0)->info().estimatedDataRate, 0.0f);
    auto mkvEncoder = MarivoltVideoEncoder::make();
    mkvEncoder->sourceAsset()->fileSize = MarivoltVideoEncoder::fileSize(matroska.string());
    LogLines mkvLog;
    analyze(mkvEncoder, mkvAsset);
    double seconds = mkvAsset->duration().seconds();
    // Bytes × 8 over seconds: 750,000 bytes in 2 s are 3,000,000 bits a second.
    double estimate = double(MarivoltVideoEncoder::fileSize(matroska.string())) * 8.0 / seconds;
    EXPECT_EQ(mkvEncoder->sourceAsset()->bitrate.get(), estimate);
    EXPECT_EQ(mkvEncoder->outputInfo()->targetBitrate.get(),
              std::clamp<std::int64_t>(std::int64_t(estimate), 1'000'000, 200'000'000));
    EXPECT_TRUE(mkvLog.has("VideoTrack.estimatedDataRate = 0.0"));
    EXPECT_TRUE(mkvLog.has("Using file size estimate: " + std::to_string(std::int64_t(estimate / 1e6)) +
                           "Mbps -> target: " + std::to_string(std::int64_t(estimate) / 1'000'000) + "Mbps"));
}

// Calls the bitrate rule without the analysis around it, so the test itself fills the size and
// duration records that the rule reads.
TEST_F(VideoTrackAnalysisTest, ZeroDurationAndFailedRateLoads) {
    platform::media::TrackInfo info;
    info.naturalSize = {640, 360};
    info.nominalFrameRate = 30;
    info.formatDescriptions = {{MediaType::video, platform::media::fourCharCode("avc1"), std::nullopt}};
    struct Case {
        const char* name;
        double duration;
        bool rateFails;
        std::int64_t fileSize;
        // The duration in the encoder's own record, apart from the asset's: in the last row the
        // asset lasts 80 s while the record says 0, and the estimate falls back to 10,000,000.
        double sourceDuration;
        double quality;
        double bitrate;
        std::int64_t target;
    };
    // Second row: 100,000,000 bytes × 8 ÷ 80 s = 10,000,000, and × 0.9 = 9,000,000. Third row:
    // 100,000 × 0.9 = 90,000, which stays below the 1,000,000 floor that a measured rate gets.
    // Last row: 10,000,000 × 0.5 for the quality × 0.9 = 4,500,000.
    for (const Case& c : {
             // No data rate and no duration: 10,000,000 whatever the quality.
             Case{"zero duration", 0, false, 0, 0, 40.0, 10'000'000, 10'000'000},
             // The data-rate load fails: 0.9 × the file-size estimate, without a clamp.
             Case{"failed load", 80, true, 100'000'000, 80.0, 100.0, 10'000'000, 9'000'000},
             Case{"failed load, small file", 80, true, 1'000'000, 80.0, 100.0, 100'000, 90'000},
             Case{"failed load, no duration", 80, true, 1'000'000, 0.0, 50.0, 10'000'000, 4'500'000},
         }) {
        SCOPED_TRACE(c.name);
        auto asset = StandInAsset::make(MediaTime::fromSeconds(c.duration, 600));
        asset->addVideoTrack(info, StandInTrack::Failures{false, false, c.rateFails});
        auto encoder = MarivoltVideoEncoder::make();
        encoder->sourceAsset()->fileSize = c.fileSize;
        encoder->sourceAsset()->duration = c.sourceDuration;
        encoder->parameters()->compressionPercentage = c.quality;
        LogLines log;
        auto track = asset->tracks(MediaType::video).at(0);
        EXPECT_EQ(runOnMain(encoder->calculateAdaptiveBitrateSync(track, asset)), c.target);
        // The source record keeps the estimate as it was before the quality and the 0.9 are
        // applied.
        EXPECT_EQ(encoder->sourceAsset()->bitrate.get(), c.bitrate);
        // The error's full description: its type, text and localised text.
        EXPECT_EQ(log.has("Error reading video track bitrate: platform::media::MediaError: no data rate – no "
                          "data rate"),
                  c.rateFails);
    }
}

// The size, duration and description loads are made to fail in turn. The change counter must stay
// at 0, which holds only while the analysis finishes these loads before it touches a record.
TEST_F(VideoTrackAnalysisTest, UnreadableTracksFailBeforeAnyWrite) {
    platform::media::TrackInfo info;
    info.naturalSize = {640, 360};
    info.nominalFrameRate = 30;
    struct Case {
        StandInTrack::Failures failures;
        bool durationFails;
        int code;
        std::string text;
    };
    const std::string properties = "Unsupported or unreadable video format. Could not read track properties.";
    for (const Case& c : {Case{{true, false, false}, false, 2, properties}, Case{{}, true, 2, properties},
                          Case{{false, true, false},
                               false,
                               3,
                               "Unsupported video format. Could not read codec information."}}) {
        SCOPED_TRACE(c.code);
        auto asset = StandInAsset::make(MediaTime(10, 1));
        asset->addVideoTrack(info, c.failures);
        asset->setDurationFails(c.durationFails);
        auto encoder = MarivoltVideoEncoder::make();
        ChangeCounter changes(*encoder);
        auto track = asset->tracks(MediaType::video).at(0);
        try {
            runOnMain(encoder->analyzeInputVideo(track, asset));
            // Records a failure and goes on; an exception of another type is not caught here and
            // fails the test in the runner.
            ADD_FAILURE() << "the analysis did not fail";
        } catch (const MarivoltEncoderError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.localizedDescription(), c.text);
        }
        EXPECT_EQ(changes.count, 0);
    }
}

// An empty description list is no failure, unlike a description load that throws. The size
// estimate then uses 0.8 where H.264 has 0.7: 10 s × 8,000,000 × 0.8 ÷ 8 = 8,000,000 bytes.
TEST_F(VideoTrackAnalysisTest, ATrackWithoutDescriptionsGetsTheDefaultFactor) {
    platform::media::TrackInfo info;
    info.naturalSize = {640, 360};
    info.nominalFrameRate = 30;
    info.estimatedDataRate = 8'000'000;
    auto asset = StandInAsset::make(MediaTime(10, 1));
    asset->addVideoTrack(info);
    auto encoder = MarivoltVideoEncoder::make();
    auto track = asset->tracks(MediaType::video).at(0);
    runOnMain(encoder->analyzeInputVideo(track, asset));
    EXPECT_EQ(encoder->sourceAsset()->codecType.get(), "");
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), std::int64_t(10.0 * 8'000'000 * 0.8 * 0.125));
}
