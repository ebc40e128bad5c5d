// The encoder object: its records, the quality rule, the size estimate, the codec factors and the
// small shared operations.

#include "EncoderTestSupport.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace marivolt;
using namespace marivolt::test;

// The tests below set only the fields they need and rely on these defaults for the rest, such as
// includeAudio being true and the numeric output fields being 0.
TEST(EncoderModelTest, ANewEncoderStartsIdleWithDefaultParameters) {
    auto encoder = MarivoltVideoEncoder::make();
    EXPECT_EQ(encoder->encodingState.get(), EncodingState::idle());
    EXPECT_EQ(encoder->progress.get(), 0.0);
    EXPECT_FALSE(encoder->isPassthrough.get());
    EXPECT_EQ(encoder->parameters()->compressionPercentage.get(), 100.0);
    EXPECT_TRUE(encoder->parameters()->includeAudio.get());
    EXPECT_EQ(encoder->parameters()->gopSize.get(), 60);
    const auto& out = *encoder->outputInfo();
    EXPECT_EQ(out.colorPrimaries.get(), "rec709");
    EXPECT_EQ(out.transferFunction.get(), "rec709");
    EXPECT_EQ(out.colorMatrix.get(), "rec709");
    // Five numeric fields share one check, so a failure reports their total and not which field
    // changed.
    EXPECT_EQ(out.width.get() + out.height.get() + out.targetBitrate.get() + out.estimatedFileSize.get() +
                  out.actualFileSize.get(),
              0);
    EXPECT_EQ(encoder->sourceAsset()->fileName.get(), "");
    EXPECT_FALSE(encoder->sourceAsset()->url.get());
    // With no source facts set, the count comes out as 0 rather than as an error.
    EXPECT_EQ(encoder->expectedFrameCount(), 0);
}

// The target is the source bitrate times percentage / 100, held between 1'000'000 and 200'000'000.
// So 150'000'000 at 100 % passes unchanged, 300'000'000 at 100 % is cut to the upper bound, and
// 20'000'000 at 0 % gives 0, which is raised to the lower bound.
TEST(EncoderModelTest, QualityDerivesTheTargetBitrateWithinItsBounds) {
    struct Case {
        double sourceBitrate;
        double percentage;
        std::int64_t target;
    };
    // 10'000'001 at 50 % is 5'000'000.5, and the half bit is dropped. The rows at exactly
    // 1'000'000 and 200'000'000 show that the bounds themselves are valid targets. In the last row
    // the product overflows a double to infinity, so the limit has to apply before the conversion
    // to an integer, which is undefined for an infinite value.
    for (const Case& c : {Case{150'000'000, 100.0, 150'000'000}, Case{300'000'000, 100.0, 200'000'000},
                          Case{500'000, 100.0, 1'000'000}, Case{10'000'001, 50.0, 5'000'000},
                          Case{20'000'000, 0.0, 1'000'000}, Case{200'000'000, 100.0, 200'000'000},
                          Case{1'000'000, 100.0, 1'000'000},
                          // An unbounded product is cut at the bound, it does not stop the program.
                          Case{1e300, 1e300, 200'000'000}}) {
        SCOPED_TRACE(std::to_string(c.sourceBitrate) + " at " + std::to_string(c.percentage));
        auto encoder = MarivoltVideoEncoder::make();
        encoder->sourceAsset()->bitrate = c.sourceBitrate;
        encoder->setQualityPercentage(c.percentage);
        // The percentage is kept as given and only the target is bounded: 0.0 stays 0.0 although
        // its target rises to 1'000'000.
        EXPECT_EQ(encoder->parameters()->compressionPercentage.get(), c.percentage);
        EXPECT_EQ(encoder->outputInfo()->targetBitrate.get(), c.target);
    }
}

TEST(EncoderModelTest, QualityLogsItsSteps) {
    // The capture has to exist before the encoder logs, because it records only during its own
    // lifetime.
    LogLines log;
    auto encoder = MarivoltVideoEncoder::make();
    encoder->sourceAsset()->bitrate = 150'000'000;
    encoder->sourceAsset()->duration = 10.0;
    encoder->sourceAsset()->codecType = std::string("hvc1");
    encoder->setQualityPercentage(100);
    EXPECT_TRUE(log.has("setQualityPercentage: 100.0%"));
    EXPECT_TRUE(log.has("Quality 100.0% -> target bitrate: 150Mbps"));
    // 150'000'000 bit/s * 10 s / 8 is 187'500'000 bytes, and the hvc1 factor of 1.0 leaves it
    // unchanged. No audio share is added because hasAudio was not set. The log counts a megabyte
    // as 1'000'000 bytes and cuts 187.5 to 187.
    EXPECT_TRUE(log.has("🔍 Quality changed -> estimated file size: 187500000 bytes (187MB)"));
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), 187'500'000);
    auto lines = log.lines();
    // An ASSERT rather than an EXPECT, since calling front() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // Every line names the encoder as its source, whichever of its files logs it.
    EXPECT_NE(lines.front().find("[MarivoltVideoEncoder:"), std::string::npos) << lines.front();
}

// A source bitrate of 0 gives the quality rule nothing to scale. The target must then keep its
// earlier value and not fall to the lower bound of 1'000'000.
TEST(EncoderModelTest, WithoutASourceBitrateOnlyThePercentageIsStored) {
    LogLines log;
    auto encoder = MarivoltVideoEncoder::make();
    // Both values differ from 0, so a reset to the default would be noticed.
    encoder->outputInfo()->targetBitrate = 7'000'000;
    encoder->outputInfo()->estimatedFileSize = 1234;
    encoder->setQualityPercentage(55.5);
    EXPECT_EQ(encoder->parameters()->compressionPercentage.get(), 55.5);
    EXPECT_EQ(encoder->outputInfo()->targetBitrate.get(), 7'000'000);
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), 1234);
    EXPECT_TRUE(log.has("setQualityPercentage: 55.5%"));
    EXPECT_TRUE(log.has("🔍 sourceAsset.bitrate is 0, cannot calculate estimated size"));
}

// The estimate is (target + 256'000 bit/s of audio) * duration / 8 * codec factor. For the first
// row that is 10'256'000 * 60 / 8 = 76'920'000, times 0.7 for avc1 = 53'844'000. The factor
// applies to the audio share too: the unknown codec's 0.8 turns the same sum into 61'536'000.
TEST(EncoderModelTest, SizeEstimateFollowsTargetDurationCodecAndAudio) {
    struct Case {
        const char* name;
        std::int64_t target;
        double duration;
        std::string codec;
        bool hasAudio;
        bool includeAudio;
        bool passthrough;
        std::int64_t expected;
    };
    // Audio counts only when the source has it and the user includes it; otherwise 10'000'000 * 60
    // / 8 * 0.7 = 52'500'000. A target of 0 gives 0 even with audio on, not the size of the audio
    // alone. Passthrough returns the source file size, 777, and takes precedence over the zero
    // checks, as the last row shows.
    for (const Case& c : {
             Case{"example", 10'000'000, 60.0, "avc1", true, true, false, 53'844'000},
             Case{"unknown codec", 10'000'000, 60.0, "xyz9", true, true, false, 61'536'000},
             Case{"audio switched off", 10'000'000, 60.0, "avc1", true, false, false, 52'500'000},
             Case{"no audible audio", 10'000'000, 60.0, "avc1", false, true, false, 52'500'000},
             Case{"zero duration", 10'000'000, 0.0, "avc1", true, true, false, 0},
             Case{"zero target", 0, 60.0, "avc1", true, true, false, 0},
             Case{"passthrough", 10'000'000, 60.0, "avc1", true, true, true, 777},
             Case{"passthrough without facts", 0, 0.0, "", false, false, true, 777},
         }) {
        SCOPED_TRACE(c.name);
        auto encoder = MarivoltVideoEncoder::make();
        encoder->outputInfo()->targetBitrate = c.target;
        encoder->sourceAsset()->duration = c.duration;
        encoder->sourceAsset()->codecType = c.codec;
        encoder->sourceAsset()->hasAudio = c.hasAudio;
        encoder->sourceAsset()->fileSize = 777;
        encoder->parameters()->includeAudio = c.includeAudio;
        encoder->isPassthrough = c.passthrough;
        EXPECT_EQ(encoder->calculateEstimatedFileSize(), c.expected);
    }
}

// Codes that are not recognised get 0.8, as "apcn" and the empty string do. Case is ignored but
// white space is not trimmed, so " avc1" also falls to 0.8 instead of 0.7.
TEST(EncoderModelTest, CodecFactorsAreMatchedLowerCased) {
    struct Case {
        const char* codec;
        double factor;
    };
    for (const Case& c :
         {Case{"avc1", 0.7}, Case{"H264", 0.7}, Case{"h.264", 0.7}, Case{"mp4v", 0.6}, Case{"XviD", 0.6},
          Case{"divx", 0.6}, Case{"HVC1", 1.0}, Case{"hev1", 1.0}, Case{"h265", 1.0}, Case{"H.265", 1.0},
          Case{"hevc", 1.0}, Case{"vp8", 0.75}, Case{"vp9", 0.95},
          // A VP9 track's four-character code is "vp09": it gets VP9's factor.
          Case{"vp09", 0.95}, Case{"VP09", 0.95}, Case{"av01", 0.95}, Case{"apcn", 0.8}, Case{"", 0.8},
          Case{" avc1", 0.8}}) {
        // The quotes in the failure message make the empty code and the leading space visible.
        EXPECT_EQ(MarivoltVideoEncoder::codecFactor(c.codec), c.factor) << '"' << c.codec << '"';
    }
}

// A change of includeAudio alone refreshes the stored estimate, without a call to
// calculateEstimatedFileSize() here. Setting the target or the source facts does not: the estimate
// is still 0 when the sink is attached.
TEST(EncoderModelTest, TheEstimateFollowsTheAudioChoiceWhileTheEncoderLives) {
    auto encoder = MarivoltVideoEncoder::make();
    encoder->outputInfo()->targetBitrate = 10'000'000;
    encoder->sourceAsset()->duration = 60.0;
    encoder->sourceAsset()->codecType = std::string("avc1");
    encoder->sourceAsset()->hasAudio = true;
    std::vector<std::int64_t> seen;
    // The sink receives the current value on subscribing, which is the leading 0 in the expected
    // list. After that it gets one value for each change of the audio choice.
    auto watch = encoder->outputInfo()->estimatedFileSize.publisher().sink(
        [&](const std::int64_t& v) { seen.push_back(v); });
    encoder->parameters()->includeAudio = false;
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), 52'500'000);
    encoder->parameters()->includeAudio = true;
    EXPECT_EQ(encoder->outputInfo()->estimatedFileSize.get(), 53'844'000);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 52'500'000, 53'844'000}));

    // The records outlive the encoder in a view; the observation then does nothing.
    auto parameters = encoder->parameters();
    auto output = encoder->outputInfo();
    encoder.reset();
    // Had the observation still worked, the estimate would drop to 52'500'000, so the unchanged
    // 53'844'000 proves that it is inactive.
    parameters->includeAudio = false;
    EXPECT_EQ(output->estimatedFileSize.get(), 53'844'000);
}

TEST(EncoderModelTest, FileSizeOfAFileURL) {
    TemporaryFolder folder;
    auto file = folder / "movie name.mov";
    // The stream is a temporary that is closed at the end of this statement, so all 1234 bytes are
    // in the file before its size is read.
    std::ofstream(file) << std::string(1234, 'x');
    EXPECT_EQ(MarivoltVideoEncoder::fileSize(file.string()), 1234);
    // The same file given as a URL: the scheme is removed and %20 is decoded to the space in the
    // name.
    EXPECT_EQ(MarivoltVideoEncoder::fileSize("file://" + folder.path().string() + "/movie%20name.mov"), 1234);
    EXPECT_EQ(MarivoltVideoEncoder::fileSize((folder / "missing.mov").string()), 0);
    // A URL that is not a file has the size 0, just like a file that does not exist.
    EXPECT_EQ(MarivoltVideoEncoder::fileSize("https://example.invalid/movie.mov"), 0);
}

// writerError() returns the reader's own error if there is one, and otherwise wraps the given
// message in an encoder error with code 20.
TEST(EncoderModelTest, WriterErrorPrefersTheReadersOwnError) {
    ENCODER_REQUIRE_FFMPEG();
    TemporaryFolder folder;
    auto movie = makeMedia(folder, "a.mov", {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac"});
    auto asset = assetOf(movie);
    auto track = asset->tracks(platform::media::MediaType::audio).at(0);

    // A reader that has not failed: a code-20 error with the message.
    auto healthy = platform::media::AssetReader::make(asset);
    auto plain = MarivoltVideoEncoder::writerError("Reader step failed", *healthy);
    EXPECT_EQ(encoderErrorCode(plain), 20);
    EXPECT_EQ(localizedDescription(plain), "Reader step failed");
    EXPECT_EQ(toString(EncodingState::failed(plain)),
              "failed(Error Domain=MarivoltEncoder Code=20 \"Reader step failed\")");

    // A reader that failed on its own: that very error.
    auto failing = platform::media::AssetReader::make(asset);
    failing->addOutput(platform::media::AssetReaderTrackOutput::make(track, std::nullopt));
    // Cutting the movie to 10 bytes makes startReading() fail. This has to come after the asset,
    // its track and the output have been set up from the intact file.
    std::filesystem::resize_file(movie, 10);
    ASSERT_FALSE(failing->startReading());
    auto own = MarivoltVideoEncoder::writerError("Reader step failed", *failing);
    EXPECT_EQ(own, failing->error());
    // The reader's error does not belong to the encoder, so it yields no encoder code.
    EXPECT_FALSE(encoderErrorCode(own));
}

// The codes and the domain are fixed here because callers can tell errors apart by them. Code 4
// has no text of its own and passes its argument through.
TEST(EncoderModelTest, ErrorsCarryTheDomainCodesAndBundleTexts) {
    struct Case {
        MarivoltEncoderError error;
        int code;
        std::string text;
    };
    for (const Case& c : {
             Case{MarivoltEncoderError::noVideoTrack(), 1, "No video track found"},
             Case{MarivoltEncoderError::unreadableTrackProperties(), 2,
                  "Unsupported or unreadable video format. Could not read track properties."},
             Case{MarivoltEncoderError::unreadableCodecInformation(), 3,
                  "Unsupported video format. Could not read codec information."},
             Case{MarivoltEncoderError::videoTrackAnalysisFailed("why"), 4, "why"},
             Case{MarivoltEncoderError::analysisTimedOut(), 999, "Analysis timed out after 30 seconds"},
         }) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.domain(), "MarivoltEncoder");
        EXPECT_EQ(c.error.localizedDescription(), c.text);
    }
    EXPECT_EQ(toString(EncodingState::writing()), "writing");
}

// The search takes the candidates in order and skips those without the bundle.
TEST(EditorResourcesTest, TheFirstCandidateThatOpensIsUsed) {
    TemporaryFolder folder;
    auto resources = folder / "Contents/Resources";
    auto beside = folder / "beside";
    std::filesystem::create_directories(resources);
    // The folders must exist first, as an ofstream does not create them.
    std::filesystem::create_directories(beside / editorModuleResourceBundleName / "en.lproj");
    std::ofstream(beside / editorModuleResourceBundleName / "en.lproj/Localizable.strings")
        << "\"Composition\" = \"Montage\";\n";
    // The first folder holds no bundle: the second one serves.
    auto found = findEditorModuleResources({resources, beside, folder.path()});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), beside / editorModuleResourceBundleName);
    EXPECT_EQ(found->localizedString("Composition", "Localizable", "en"), "Montage");
    // The bundle does lie below folder.path(), in "beside", yet it is not found: a candidate must
    // hold it directly, and subfolders are not searched.
    EXPECT_FALSE(findEditorModuleResources({resources, folder.path()}));

    // The built bundle beside the tests, and its "%lld" texts.
    EXPECT_EQ(editorLocalizedString("Composition"), "Composition");
    EXPECT_EQ(editorLocalizedFormat("Analysis timed out after %lld seconds", 30),
              "Analysis timed out after 30 seconds");
    EXPECT_EQ(substituteNumber("frame %lld of", 12), "frame 12 of");
}

TEST(EditorResourcesDeathTest, AMissingBundleStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the changed main bundle path does not reach the other
    // tests. The text is matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            pelwarn::Bundle::setMainBundlePathForTesting(std::filesystem::temp_directory_path() /
                                                         "no-such-bundle");
            editorModuleResources();
        },
        "unable to find bundle named MarivoltKit_MarivoltEditor");
}
