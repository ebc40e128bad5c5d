// The compression stage on real frames: forced key frames, base-layer structure, the samples'
// temporal-layer attachments, the level indicator and the colour properties.

#include "ReencodeFixture.hpp"

#include "MarivoltEditor/VideoEncoder/TemporalLayerKeys.hpp"

#include <sstream>

using namespace marivolt;
using namespace marivolt::test;
using namespace platform::media;

namespace {

// ffprobe's decoded frames of the first video stream in presentation order: key flags.
std::vector<bool> keyFrames(const std::filesystem::path& movie) {
    // Asks for a single field per frame in bare csv form, so a frame's line begins with 1 for a
    // key frame and 0 for any other.
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "frame=key_frame", "-of", "csv=p=0", movie.string()});
    std::vector<bool> keys;
    // A run without output becomes an empty list, which the caller's comparison with the frame
    // count then catches.
    std::istringstream lines(out.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        // A frame's side data (the encoder's SEI) comes on lines of its own.
        if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
            keys.push_back(line[0] == '1');
        }
    }
    return keys;
}

// Unwraps the dictionary stored under key 10. A missing key or a value of another type throws and
// so fails the test. The result is a reference, not a copy, so the sample must stay alive while it
// is used.
const AttachmentDictionary& nestedOf(const SampleBuffer& sample) {
    return std::get<AttachmentDictionary>(sample.attachments().at(temporalLayerKey(10)).value);
}

} // namespace

// Runs a whole encode for each of the two rates and looks at it from both ends: the key flags
// ffprobe decodes from the written movie, then the attachments on the samples the encoder still
// holds in memory.
TEST_F(ReencodeTest, ForcedKeyFramesAlternatingLayersAndAttachments) {
    // The period is four times the output rate, truncated: 120 at 30 frames per second, 119 at
    // 29.97 (the analysis plans 30 for a 29.97 source; the rate is set by hand for the second).
    for (auto [rate, forced] :
         {std::pair{30.0, std::vector<int>{0, 120}}, std::pair{29.97, std::vector<int>{0, 119}}}) {
        SCOPED_TRACE(rate);
        // 4.1 seconds is about 123 frames at either rate, just enough to contain the second forced
        // key frame at 120 or 119 with a few frames after it.
        auto source = clip("source.mp4", "1280x720", rate == 30.0 ? "30" : "2997/100", "4.1");
        auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), fastSettings());
        runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
        EXPECT_EQ(encoder->outputInfo()->frameRate.get(), 30.0);
        // Replaced after the analysis and before the encode, so the new rate is the one the
        // compression uses. For 29.97 the period is 4 x 29.97 = 119.88, truncated to 119.
        encoder->outputInfo()->frameRate = rate;
        compressAgain(*encoder, source);
        std::int64_t frames = encoder->expectedFrameCount();
        EXPECT_EQ(encoder->encodedFrameCount(), frames);
        // The forced frame number makes the name differ between the two passes (out-120.mov and
        // out-119.mov), so the second movie does not meet the first.
        auto movie = folder / ("out-" + std::to_string(forced[1]) + ".mov");
        ASSERT_FALSE(write(*encoder, movie));
        auto keys = keyFrames(movie);
        // Fatal, because the loops below index `keys` by frame number and an empty or short list
        // would mean nothing.
        ASSERT_EQ(std::int64_t(keys.size()), frames);
        for (int f : forced) {
            EXPECT_TRUE(keys.at(std::size_t(f))) << "frame " << f;
        }
        // No key frame further apart than the key-frame interval.
        int last = 0;
        // `last` may start at 0 because frame 0 is itself one of the forced key frames checked
        // above. Each later key frame is measured from the one before it.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i]) {
                EXPECT_LE(int(i) - last, encoder->parameters()->gopSize.get());
                last = int(i);
            }
        }

        // The samples in presentation order: the odd frames are the ones nothing refers to
        // (temporal layer 1), and only they carry K22 and K23.
        auto list = encoder->encodedFrames().snapshot();
        std::vector<SampleBuffer> shown;
        for (std::size_t i = 0; i < list.size(); ++i) {
            shown.push_back(list.at(i));
        }
        // With a B frame between reference frames the coding order differs from the display order.
        // The odd and even rule below counts displayed frames, so the samples are put in that
        // order first.
        std::sort(shown.begin(), shown.end(), [](const SampleBuffer& a, const SampleBuffer& b) {
            return a.presentationTimeStamp() < b.presentationTimeStamp();
        });
        int nonReference = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const SampleBuffer& s = shown[i];
            // A sample that does not say whether others depend on it counts as not depended on,
            // and must then pass the checks for layer 1.
            bool dependedOn = s.isDependedOnByOthers().value_or(false);
            const auto& a = s.attachments();
            EXPECT_EQ(a.at(temporalLayerKey(9)), AttachmentValue(true));
            EXPECT_EQ(a.at(displayImmediatelyKey), AttachmentValue(false));
            EXPECT_EQ(a.count(temporalLayerKey(22)), dependedOn ? 0u : 1u) << i;
            EXPECT_EQ(a.count(temporalLayerKey(23)), dependedOn ? 0u : 1u) << i;
            EXPECT_EQ(s.attachmentMode(temporalLayerKey(10)), AttachmentMode::shouldPropagate);
            const auto& nested = nestedOf(s);
            // An exact count, so a key added to or removed from the nested dictionary shows up
            // here even if none of the values below change.
            EXPECT_EQ(nested.size(), 13u);
            // 720p at 30 is level 4.1 (123); at 29.97 below its edge, level 3.1 (93).
            EXPECT_EQ(nested.at(temporalLayerKey(15)),
                      AttachmentValue(std::int64_t(rate == 30.0 ? 123 : 93)));
            EXPECT_EQ(nested.at(temporalLayerKey(8)), AttachmentValue(dependedOn));
            EXPECT_EQ(nested.at(temporalLayerKey(11)), AttachmentValue(std::int64_t(dependedOn ? 0 : 1)));
            EXPECT_EQ(nested.at(temporalLayerKey(16)), AttachmentValue(std::int64_t(0x60000000)));
            // 0x90000000 is too large for a signed 32-bit integer, so the comparison is made on a
            // positive 64-bit value.
            EXPECT_EQ(nested.at(temporalLayerKey(17)), AttachmentValue(std::int64_t(0x90000000)));
            if (!dependedOn) {
                // One picture nothing refers to between two reference pictures: the odd frames,
                // counted from the last forced key frame.
                ++nonReference;
                // At 29.97 the forced key frame at 119 restarts the alternation: frame 120 is
                // even, but lies 1 after the key frame, so it counts as odd. At 30 the forced
                // frame 120 is even itself and the plain index keeps the right parity.
                std::size_t fromKey = rate == 30.0 || i < 119 ? i : i - 119;
                EXPECT_EQ(fromKey % 2, 1u) << "frame " << i << " is not referred to";
            }
        }
        // Keeps the branch above from passing because it never ran. For 123 samples at least 61 -
        // 4 = 57 must be unreferenced, and the 4 leaves room for the irregular places around key
        // frames and the end.
        EXPECT_GE(nonReference, int(shown.size()) / 2 - 4);
    }
}

// Pins the level for each size and rate without encoding anything. The two 1280 x 720 rows sit on
// either side of an edge: 25 fps gives 93 and 30 fps gives 123. The value does not simply grow
// with the picture, since 1920 x 1080 at 60 expects 156 and both 3840 x 2160 rows expect 153.
TEST_F(ReencodeTest, LevelIndicatorBands) {
    struct Case {
        std::int64_t width, height;
        double rate;
        std::int64_t level;
    };
    // One encoder serves all the rows. It needs no analysis because each row sets the width,
    // height and rate before it asks for the level.
    auto encoder = MarivoltVideoEncoder::make();
    for (const Case& c : {Case{1280, 720, 25, 93}, Case{1280, 720, 30, 123}, Case{1920, 1080, 30, 153},
                          Case{1920, 1080, 60, 156}, Case{3840, 2160, 30, 153}, Case{3840, 2160, 60, 153},
                          Case{640, 360, 60, 93}}) {
        encoder->outputInfo()->width = c.width;
        encoder->outputInfo()->height = c.height;
        encoder->outputInfo()->frameRate = c.rate;
        EXPECT_EQ(encoder->levelIndicator(), c.level) << c.width << "x" << c.height << " @ " << c.rate;
    }
}

// Follows each set of colour names through two stages: the constants the session is given, then
// the tags ffprobe reads from the finished movie.
TEST_F(ReencodeTest, ColourNamesAreMatchedLowerCasedAndReachTheStream) {
    struct Case {
        std::string primaries, transfer, matrix;
        std::string sessionPrimaries, sessionTransfer, sessionMatrix;
        std::string probedPrimaries, probedTransfer, probedMatrix; // empty: not written
    };
    // The rows mix upper and lower case and aliases on purpose. "PQ" and "SMPTE2084" must lead to
    // the same transfer constant, while an empty transfer, an "unknown" matrix and a "p3" matrix
    // must all end as ITU_R_709_2.
    const std::vector<Case> cases = {
        {"Rec2020", "PQ", "BT2020", "ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020", "bt2020", "smpte2084",
         "bt2020nc"},
        {"BT2020", "HLG", "rec2020", "ITU_R_2020", "ITU_R_2100_HLG", "ITU_R_2020", "bt2020", "arib-std-b67",
         "bt2020nc"},
        {"DisplayP3", "SMPTE2084", "p3", "P3_D65", "SMPTE_ST_2084_PQ", "ITU_R_709_2", "", "", ""},
        {"rec709", "", "unknown", "ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2", "bt709", "bt709", "bt709"},
    };
    // Five small frames are enough, since only the colour tags are examined. All the rows share
    // this one source.
    auto source = clip("small.mp4", "160x90", "10", "0.5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primaries + "/" + c.transfer + "/" + c.matrix);
        auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), fastSettings());
        runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
        // The names are set between the analysis and the session's set-up, because the session's
        // colour properties are fixed from them at set-up.
        encoder->outputInfo()->colorPrimaries = c.primaries;
        encoder->outputInfo()->transferFunction = c.transfer;
        encoder->outputInfo()->colorMatrix = c.matrix;
        encoder->setupAdaptiveVideoToolbox();
        auto session = encoder->compressionSession();
        ASSERT_TRUE(session);
        auto properties = session->properties();
        EXPECT_EQ(std::get<std::string>(properties.at(session_key::colorPrimaries)), c.sessionPrimaries);
        EXPECT_EQ(std::get<std::string>(properties.at(session_key::transferFunction)), c.sessionTransfer);
        EXPECT_EQ(std::get<std::string>(properties.at(session_key::yCbCrMatrix)), c.sessionMatrix);
        // A row without probed values stops at the session's properties. The session is open by
        // then, so it is closed here without encoding a frame.
        if (c.probedPrimaries.empty()) {
            session->invalidate();
            continue;
        }
        auto asset = assetOf(source);
        runOnMain(encoder->processInputVideoAsync(asset, asset->tracks(MediaType::video).at(0)));
        runOnMain(encoder->waitForEncodingCompletionAsync());
        // The probed transfer differs in each row that gets this far, so every movie has a name of
        // its own.
        auto movie = folder / ("colour-" + c.probedTransfer + ".mov");
        ASSERT_FALSE(write(*encoder, movie));
        EXPECT_EQ(probe(movie, "v:0", "stream=color_primaries"), c.probedPrimaries);
        EXPECT_EQ(probe(movie, "v:0", "stream=color_transfer"), c.probedTransfer);
        EXPECT_EQ(probe(movie, "v:0", "stream=color_space"), c.probedMatrix);
        // Full range is expected whatever the colour names were.
        EXPECT_EQ(probe(movie, "v:0", "stream=color_range"), "pc");
    }
}

// Checks the properties of a session that never receives a frame, then the set-up that cannot
// succeed. The expected numbers follow from the 24 fps source and from the bit rate the analysis
// planned.
TEST_F(ReencodeTest, SessionPropertiesAreKeptForReadingBack) {
    auto source = clip("small.mp4", "160x90", "24", "0.5");
    auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), fastSettings());
    runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
    encoder->setupAdaptiveVideoToolbox();
    auto session = encoder->compressionSession();
    ASSERT_TRUE(session);
    auto p = session->properties();
    // Read from the plan instead of being written as a number, so the test holds the relation
    // between target and limits and not one particular bit rate.
    std::int64_t target = encoder->outputInfo()->targetBitrate.get();
    EXPECT_EQ(p.at(session_key::realTime), SessionValue(false));
    EXPECT_EQ(p.at(session_key::profileLevel), SessionValue(std::string("HEVC_Main10_AutoLevel")));
    EXPECT_EQ(p.at(session_key::averageBitRate), SessionValue(target));
    EXPECT_EQ(p.at(session_key::dataRateLimits), SessionValue(std::vector<std::int64_t>{2 * target, 1}));
    EXPECT_EQ(p.at(session_key::expectedFrameRate), SessionValue(24.0));
    // Two seconds of frames: 2 x 24 = 48. The keyint in the x265 string below must agree with it.
    EXPECT_EQ(p.at(session_key::maxKeyFrameInterval), SessionValue(std::int64_t(48)));
    EXPECT_EQ(p.at(session_key::moreFramesBeforeStart), SessionValue(std::int64_t(3)));
    EXPECT_EQ(p.at(session_key::moreFramesAfterEnd), SessionValue(std::int64_t(3)));
    // Half of the 24 fps, as each second frame belongs to the base layer.
    EXPECT_EQ(p.at(session_key::baseLayerFrameRate), SessionValue(12.0));
    EXPECT_EQ(p.at(session_key::requireHardwareAcceleratedVideoEncoder), SessionValue(true));
    EXPECT_EQ(p.at(temporalLayerKey(1)), SessionValue(0.5));
    EXPECT_EQ(p.at(temporalLayerKey(2)), SessionValue(0.6));
    EXPECT_EQ(p.at(temporalLayerKey(4)), SessionValue(std::int64_t(2)));
    // One B frame at a time with adaptive placement off gives x265 a fixed pattern, which is what
    // makes every other frame unreferenced.
    EXPECT_NE(session->x265Parameters().find("bframes=1:b-adapt=0"), std::string::npos)
        << session->x265Parameters();
    EXPECT_NE(session->x265Parameters().find("temporal-layers=1"), std::string::npos);
    EXPECT_NE(session->x265Parameters().find("keyint=48"), std::string::npos);
    session->invalidate();

    // A size x265 cannot code: no session, and the error is logged.
    LogLines log;
    // 4:2:0 chroma has half the luma's width, so an odd width such as 161 cannot be coded.
    encoder->outputInfo()->width = 161;
    encoder->setupAdaptiveVideoToolbox();
    // After the failed set-up the accessor must be empty, not still holding the session from
    // before.
    EXPECT_FALSE(encoder->compressionSession());
    EXPECT_TRUE(log.has("Failed to create compression session: -12902"));
}
