// The asset writer with an input that compresses the pictures it is given (output settings),
// fed by the reader's decoded pictures, against what ffprobe reads back.

#include "MediaFixtures.hpp"

#include "Platform/media/AssetReader.hpp"
#include "Platform/media/AssetWriter.hpp"

#include <gtest/gtest.h>

using namespace platform::media;
using namespace platform::media::testing;

TEST(AssetWriterTest, AnInputWithOutputSettingsCompressesPictures) {
    MEDIA_REQUIRE_FFMPEG();
    TemporaryFolder folder;
    ClipSpec spec;
    spec.seconds = 1.0;
    spec.frameRate = 20;
    auto source = makeClip(folder, "source", spec);
    auto asset = URLAsset::make(source.string());
    auto reader = AssetReader::make(asset);
    auto output = AssetReaderTrackOutput::make(
        asset->tracks(MediaType::video).at(0),
        ReaderOutputSettings{VideoOutputSettings{fourCharCode("xf20"), 160, 90}});
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());

    VideoEncodingSettings settings;
    settings.width = 160;
    settings.height = 90;
    settings.compression.preset = "ultrafast";
    settings.compressionProperties[session_key::averageBitRate] = std::int64_t(500'000);
    settings.compressionProperties[session_key::expectedFrameRate] = 20.0;
    auto input = AssetWriterInput::make(MediaType::video, settings);
    auto movie = folder / "preview.mov";
    auto writer = AssetWriter::make(movie.string(), AssetWriter::quickTimeMovie);
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(MediaTime::zero());
    int appended = 0;
    while (auto picture = output->copyNextSampleBuffer()) {
        ASSERT_TRUE(picture->imageBuffer());
        EXPECT_EQ(picture->imageBuffer()->width, 160);
        ASSERT_TRUE(input->append(*picture));
        ++appended;
    }
    EXPECT_EQ(appended, 20);
    input->markAsFinished();
    bool called = false;
    writer->finishWriting([&] { called = true; });
    EXPECT_TRUE(called);
    ASSERT_EQ(writer->status(), AssetWriter::Status::completed);
    EXPECT_EQ(ffprobeValue(movie, "stream=codec_name"), "hevc");
    EXPECT_EQ(ffprobeValue(movie, "stream=codec_tag_string"), "hvc1");
    EXPECT_EQ(ffprobeValue(movie, "stream=profile"), "Main 10");
    EXPECT_EQ(ffprobeValue(movie, "stream=nb_frames"), "20");

    // Pictures of another size, or an audio input with settings, are refused.
    EXPECT_THROW(AssetWriterInput::make(MediaType::audio, settings), MediaError);
    VideoEncodingSettings odd = settings;
    odd.width = 161;
    EXPECT_THROW(AssetWriterInput::make(MediaType::video, odd), MediaError);
    // A second writer at the same path is refused: nothing is written over.
    EXPECT_THROW(AssetWriter::make(movie.string(), AssetWriter::quickTimeMovie), MediaError);
}
