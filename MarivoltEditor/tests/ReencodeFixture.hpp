#pragma once

// The re-encode route run by hand (the encode driver's steps): analysis, session, frame loop,
// completion wait and the movie writer, on clips the ffmpeg tool makes.

#include "EncoderTestSupport.hpp"

#include <gtest/gtest.h>

namespace marivolt::test {

class ReencodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediaToolsAvailable()) {
            GTEST_SKIP() << "the ffmpeg tools are not installed";
        }
    }
    static EncoderSettings fastSettings() {
        EncoderSettings settings;
        settings.compression.preset = "ultrafast";
        settings.compression.threads = 4;
        return settings;
    }
    // Analyses the source, then compresses its video into the encoder's sample list.
    std::shared_ptr<MarivoltVideoEncoder> compress(const std::filesystem::path& source,
                                                   EncoderSettings settings = fastSettings()) {
        auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), std::move(settings));
        auto asset = assetOf(source);
        runOnMain(encoder->analyzeSourceAsset(asset));
        EXPECT_FALSE(encoder->sourceAsset()->analysisError.get())
            << localizedDescription(encoder->sourceAsset()->analysisError.get());
        compressAgain(*encoder, source);
        return encoder;
    }
    static void compressAgain(MarivoltVideoEncoder& encoder, const std::filesystem::path& source) {
        auto asset = assetOf(source);
        auto track = asset->tracks(platform::media::MediaType::video).at(0);
        encoder.setupAdaptiveVideoToolbox();
        runOnMain(encoder.processInputVideoAsync(asset, track), 120);
        runOnMain(encoder.waitForEncodingCompletionAsync(), 120);
    }
    // Writes the kept samples; the error of a failed write, or null.
    std::exception_ptr write(MarivoltVideoEncoder& encoder, const std::filesystem::path& movie) {
        try {
            runOnMain(encoder.writeToFile(movie.string()), 120);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
    std::filesystem::path clip(const std::string& name, const std::string& size, const std::string& rate,
                               const std::string& seconds, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> tail = {"-t",      seconds,     "-c:v",     "libx264",
                                         "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), tail.begin(), tail.end());
        return makeMedia(folder, name, args);
    }
    TemporaryFolder folder;
};

} // namespace marivolt::test
