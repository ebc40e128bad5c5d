// The preview encoder: the time ranges, frame rates, bit rates and fill geometry it chooses, and
// whole previews rendered from clips the ffmpeg tool makes, read back with ffprobe and compared
// with Pillow's scale-and-crop of the same frame.

#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"
#include "MarivoltEditor/tests/EncoderTestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace marivolt;
using namespace marivolt::test;
using platform::graphics::Size;

namespace {

// One row of the range table, all in seconds: the source's length, the chosen thumbnail time, the
// kind of preview, and the start and end that must come out.
struct RangeCase {
    double duration, thumbnail;
    bool large;
    double start, end;
};

// A small preview lasts 5 seconds and a large one 8, or the whole source when that is shorter.
// With T = 60 and a thumbnail at 58, a large one would end at 66, so it starts at 60 - 8 = 52
// instead.
TEST(PreviewEncoderChoices, TimeRangesStartAtTheThumbnailAndMoveBackOnlyToEndAtTheEnd) {
    const RangeCase cases[] = {
        {60, 10, false, 10, 15}, {60, 10, true, 10, 18}, // inside the video
        {60, 58, false, 55, 60}, {60, 58, true, 52, 60}, // moved back to end at the end
        {60, 55, false, 55, 60},                         // exactly T - D: not moved (strict test)
        {3, 0, false, 0, 3},     {3, 1, true, 0, 3},     // a source shorter than the preview
        {60, 90, false, 55, 60}, {4, 90, true, 0, 4},    // a thumbnail past the end
    };
    for (const auto& c : cases) {
        auto range = ThumbnailPreviewEncoder::previewTimeRange(c.duration, c.thumbnail, c.large);
        // Times are held in thousandths of a second. The whole seconds of the table are exact in
        // that scale, which is why the ends can be compared without a tolerance.
        EXPECT_EQ(range.start.timescale(), 1000);
        EXPECT_DOUBLE_EQ(range.start.seconds(), c.start) << c.duration << " s at " << c.thumbnail << " s";
        EXPECT_DOUBLE_EQ(range.end().seconds(), c.end) << c.duration << " s at " << c.thumbnail << " s";
    }
}

TEST(PreviewEncoderChoices, FrameRatesFallInTheSmallAndLargeBands) {
    // Results stay between 12 and 15, so a slow source is raised: 10 gives 12. It is not plain
    // halving: 25, 50 and 100 all give 13, while 48 gives 15 and not the 12 of 24.
    const std::pair<float, int> small[] = {{10, 12},  {24, 12},  {23.976f, 12}, {25, 13}, {29.97f, 15},
                                           {30, 15},  {36, 15},  {48, 15},      {50, 13}, {60, 15},
                                           {100, 13}, {120, 15}, {240, 15}};
    for (auto [rate, expected] : small) {
        EXPECT_EQ(int(ThumbnailPreviewEncoder::previewFrameRate(rate, false)), expected) << "small, " << rate;
    }
    // The timescale is the whole part: 29.97 gives 29.
    const std::pair<float, int> large[] = {{15, 24}, {23.976f, 24}, {24, 24},  {25, 25}, {29.97f, 29},
                                           {30, 30}, {36, 24},      {48, 24},  {50, 25}, {59.94f, 30},
                                           {60, 30}, {100, 25},     {200, 25}, {250, 30}};
    for (auto [rate, expected] : large) {
        EXPECT_EQ(int(ThumbnailPreviewEncoder::previewFrameRate(rate, true)), expected) << "large, " << rate;
    }
}

TEST(PreviewEncoderChoices, BitRatesAreFortyPercentOfTheSourceUnderTheCaps) {
    // 40% of 10,000,000 is 4,000,000, above both caps, so each kind gets its cap. 40% of 2,000,000
    // is 800,000: over the small cap of 400,000 but under the large one. The caps take over from
    // 1,000,000 and 9,600,000.
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(10'000'000, false), 400'000);
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(10'000'000, true), 3'840'000);
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(2'000'000, false), 400'000);
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(2'000'000, true), 800'000);
    // No data rate: the cap, never 0 (x265 would run without rate control).
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(0, false), 400'000);
    EXPECT_EQ(ThumbnailPreviewEncoder::averageBitRate(0, true), 3'840'000);

    namespace key = platform::media::session_key;
    auto properties = ThumbnailPreviewEncoder::compressionProperties(800'000, 29.0);
    // `at` throws when a key is absent and `std::get` when the value has another type, so these
    // lines check the type stored under each key as well as its value.
    EXPECT_EQ(std::get<std::int64_t>(properties.at(key::averageBitRate)), 800'000);
    // The first number of the limit is twice the average: 2 x 800,000 = 1,600,000.
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(properties.at(key::dataRateLimits)),
              (std::vector<std::int64_t>{1'600'000, 1}));
    // The key frame interval is 30 although the frame rate passed in is 29.
    EXPECT_EQ(std::get<std::int64_t>(properties.at(key::maxKeyFrameInterval)), 30);
    EXPECT_EQ(std::get<std::string>(properties.at(key::profileLevel)), "HEVC_Main10_AutoLevel");
    EXPECT_DOUBLE_EQ(std::get<double>(properties.at(key::expectedFrameRate)), 29.0);
    EXPECT_TRUE(std::get<bool>(properties.at(key::allowFrameReordering)));
}

TEST(PreviewEncoderChoices, AspectFillScalesToCoverAndCentres) {
    // The larger of the two ratios wins: 640/1920 = 0.333 against 400/1080 = 0.370. The scaled
    // picture is 711.1 wide, so tx = (640 - 711.1) / 2 = -35.6 cuts both sides alike, and the
    // height fits exactly.
    auto landscape = ThumbnailPreviewEncoder::aspectFill({1920, 1080}, 640, 400);
    EXPECT_DOUBLE_EQ(landscape.scale, 400.0 / 1080.0);
    EXPECT_NEAR(1920 * landscape.scale, 711.1, 0.05);
    EXPECT_NEAR(landscape.tx, -35.6, 0.05);
    EXPECT_DOUBLE_EQ(landscape.ty, 0);
    // Here the width decides: 640/1080 = 0.593 against 400/1920 = 0.208. The height becomes 1137.8
    // and ty = (400 - 1137.8) / 2 = -368.9.
    auto portrait = ThumbnailPreviewEncoder::aspectFill({1080, 1920}, 640, 400);
    EXPECT_DOUBLE_EQ(portrait.scale, 640.0 / 1080.0);
    EXPECT_DOUBLE_EQ(portrait.tx, 0);
    EXPECT_NEAR(portrait.ty, -368.9, 0.05);
}

class PreviewEncoderTest : public ::testing::Test {
protected:
    // The macro skips by returning from the function it is used in, so it has to stand in SetUp
    // itself; the test body then does not run. The tests of the choices above need no tools and
    // use no fixture.
    void SetUp() override { ENCODER_REQUIRE_FFMPEG(); }

    std::filesystem::path clip(const std::string& name, const std::string& size, const std::string& rate,
                               double seconds, std::vector<std::string> extra = {}) {
        // `extra` goes after the codec options and before the file name that `makeMedia` adds, so
        // it acts on the output. The rate is text so that a fraction such as 30000/1001 reaches
        // the tool unrounded.
        std::vector<std::string> args{
            "-f",       "lavfi",
            "-i",       "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds),
            "-pix_fmt", "yuv420p",
            "-c:v",     "libx264",
            "-preset",  "ultrafast"};
        args.insert(args.end(), extra.begin(), extra.end());
        return makeMedia(folder_, name, args);
    }

    // One whole run; the events in the order they came.
    std::exception_ptr render(const std::filesystem::path& source, const std::filesystem::path& output,
                              double thumbnail, Size size) {
        // Only exactly 1920x1200 counts as a large preview; other sizes get the small length,
        // frame rates and bit rate cap.
        bool large = size.width == 1920 && size.height == 1200;
        // Events are added to the fixture's list and never cleared, so after several runs in one
        // test the last event is that of the latest run.
        auto task = encoder_.encodePreview(assetOf(source), output.string(), thumbnail, size, large,
                                           [this](const EncodingEvent& event) { events_.push_back(event); });
        // Turns a thrown error into a returned value, null for success, so that tests can look at
        // it. The task comes in as a parameter because a coroutine keeps its parameters in its own
        // frame, while a lambda's captures stay in the lambda object.
        auto wrapped =
            [](ThumbnailPreviewEncoder::Task<void> inner) -> platform::core::Task<std::exception_ptr> {
            try {
                co_await std::move(inner);
            } catch (...) {
                co_return std::current_exception();
            }
            co_return nullptr;
        };
        return runOnMain(wrapped(std::move(task)), 120);
    }

    // Mean difference (0...255) of the preview's first frame against Pillow's fit of the source's
    // first frame, with the reference moved `dx`, `dy` pixels.
    double differenceFromPillow(const std::filesystem::path& source, const std::filesystem::path& preview,
                                int width, int height, int dx, int dy) {
        // Both names are used again by each call, and `-y` lets the tool write over the pictures
        // of the call before.
        auto a = folder_ / "a.png";
        auto b = folder_ / "b.png";
        // The tool applies a track's rotation when it decodes, so the reference picture of a clip
        // stored lying is upright too.
        EXPECT_TRUE(
            runTool({"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-frames:v", "1", a.string()}));
        EXPECT_TRUE(
            runTool({"ffmpeg", "-v", "error", "-y", "-i", preview.string(), "-frames:v", "1", b.string()}));
        // `fit` scales to cover and crops around the centre. `offset` wraps pixels round to the
        // opposite edge, and the 16-pixel border cut off afterwards removes that band for the
        // 6-pixel moves used here. The histogram has 256 entries for each of three channels, so `i
        // % 256` is the difference itself and the sum over 3 x pixels is the mean.
        std::string script =
            "from PIL import Image, ImageOps, ImageChops\n"
            "ref = ImageOps.fit(Image.open('" +
            a.string() + "').convert('RGB'), (" + std::to_string(width) + ", " + std::to_string(height) +
            "), Image.LANCZOS)\n"
            "out = Image.open('" +
            b.string() +
            "').convert('RGB')\n"
            "ref = ImageChops.offset(ref, " +
            std::to_string(dx) + ", " + std::to_string(dy) +
            ")\n"
            "d = ImageChops.difference(ref, out).crop((16, 16, " +
            std::to_string(width - 16) + ", " + std::to_string(height - 16) +
            "))\n"
            "h = d.histogram()\n"
            "print(sum(i % 256 * n for i, n in enumerate(h)) / (3 * d.size[0] * d.size[1]))\n";
        auto out = runTool({"/usr/bin/python3", "-c", script});
        EXPECT_TRUE(out) << "python3-pil is needed (scripts/setup installs it)";
        // A real mean is at most 255, so 1e9 cannot pass for a good match; the expectation above
        // has already failed the test by then.
        return out ? std::stod(*out) : 1e9;
    }

    // Each test gets a new fixture, so its encoder starts unused. Members go in reverse order: the
    // encoder is destroyed before the folder that its files lie in.
    TemporaryFolder folder_;
    ThumbnailPreviewEncoder encoder_;
    std::vector<EncodingEvent> events_;
};

TEST_F(PreviewEncoderTest, ASmallPreviewIsOneHevcMain10TrackFilledAndCentredAtTheSmallRate) {
    auto source = clip("landscape.mp4", "1920x1080", "60", 2);
    // The output path is taken on purpose: a preview replaces what is there, unlike the movie
    // writer, which refuses such a path. The inner block closes the older file before the run
    // starts.
    auto output = folder_ / "small.mov";
    { std::ofstream(output) << "an older file"; }
    ASSERT_FALSE(render(source, output, 0, {640, 400}));
    EXPECT_FALSE(encoder_.isEncoding.get());
    EXPECT_FALSE(encoder_.error.get());
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().kind, EncodingEvent::Kind::completed);

    auto streams = runTool(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", output.string()});
    // The tool prints one line per stream, so comparing the whole text also rules out a second
    // track.
    EXPECT_EQ(streams.value_or(""), "video\n") << "one track, video (the older file replaced)";
    EXPECT_EQ(probe(output, "v:0", "stream=codec_name"), "hevc");
    EXPECT_EQ(probe(output, "v:0", "stream=profile"), "Main 10");
    EXPECT_EQ(probe(output, "v:0", "stream=width"), "640");
    EXPECT_EQ(probe(output, "v:0", "stream=height"), "400");
    EXPECT_EQ(probe(output, "v:0", "stream=r_frame_rate"), "15/1") << "60 fps gives 15 for a small preview";

    double centred = differenceFromPillow(source, output, 640, 400, 0, 0);
    // Not 0 even for a perfect crop: the preview is scaled by other code than Pillow's and then
    // goes through a lossy encode.
    EXPECT_LT(centred, 14.0);
    // An uneven crop would match a moved reference better.
    EXPECT_LT(centred, differenceFromPillow(source, output, 640, 400, 6, 0));
    EXPECT_LT(centred, differenceFromPillow(source, output, 640, 400, -6, 0));
}

TEST_F(PreviewEncoderTest, APortraitSourceFillsTheWidthAndIsCutTopAndBottom) {
    // Stored upright, and stored lying with a quarter turn in its track header: the preview turns
    // the second upright through its layer's transform, so both fill the width alike.
    auto upright = clip("portrait.mp4", "1080x1920", "30", 1);
    // `-c copy` leaves the coded pictures at 1920x1080, and only the track's rotation says that
    // they are to be shown as portrait.
    auto lying = makeMedia(folder_, "lying.mp4",
                           {"-i", clip("landscape.mp4", "1920x1080", "30", 1).string(), "-c", "copy",
                            "-metadata:s:v:0", "rotate=90"});
    for (const auto& source : {upright, lying}) {
        SCOPED_TRACE(source.filename().string());
        auto output = folder_ / ("preview-" + source.stem().string() + ".mov");
        ASSERT_FALSE(render(source, output, 0, {640, 400}));
        double centred = differenceFromPillow(source, output, 640, 400, 0, 0);
        EXPECT_LT(centred, 14.0);
        // A portrait source is cut at the top and bottom, so here the reference is moved along y.
        EXPECT_LT(centred, differenceFromPillow(source, output, 640, 400, 0, 6));
        EXPECT_LT(centred, differenceFromPillow(source, output, 640, 400, 0, -6));
    }
}

TEST_F(PreviewEncoderTest, ALargePreviewOfA2997Source) {
    auto source = clip("ntsc.mp4", "960x540", "30000/1001", 3);
    auto output = folder_ / "large.mov";
    // The thumbnail is at 1 second, but the source is shorter than the 8 seconds of a large
    // preview, so the range moves back to 0 and covers all 3 seconds.
    ASSERT_FALSE(render(source, output, 1, {1920, 1200}));
    EXPECT_EQ(probe(output, "v:0", "stream=width"), "1920");
    EXPECT_EQ(probe(output, "v:0", "stream=height"), "1200");
    EXPECT_EQ(probe(output, "v:0", "stream=r_frame_rate"), "29/1") << "the timescale of 29.97 is 29";
    double duration = std::stod(probe(output, "v:0", "stream=duration"));
    EXPECT_NEAR(duration, 3.0, 0.05) << "a 3-second source gives the whole source";
    // Progress rose over the frames and stopped short of 1 (the last frame's start).
    std::vector<double> progress;
    for (const auto& event : events_) {
        if (event.kind == EncodingEvent::Kind::progress) {
            progress.push_back(event.value);
        }
    }
    // 3 seconds at 29 frames a second are about 87 frames, so more than 80 events means that
    // progress comes nearly frame by frame.
    ASSERT_GT(progress.size(), 80u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Progress is a frame's start over the whole length: with 87 frames the last one gives 86/87,
    // about 0.99.
    EXPECT_LT(progress.back(), 1.0);
    EXPECT_DOUBLE_EQ(encoder_.progress.get(), progress.back());
}

// A movie whose sound runs on after its last picture (its duration the sound's): the preview is
// the pictures' part, where it used to fail asking the picture track for time past its end.
TEST_F(PreviewEncoderTest, SoundLongerThanThePicturesEndsThePreviewWithThePictures) {
    auto source = makeMedia(folder_, "longer-sound.mov",
                            {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2.5", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                             "ultrafast", "-c:a", "aac"});
    // Makes sure that the clip really has the overhang; without it the test would pass and prove
    // nothing.
    ASSERT_GT(std::stod(probe(source, "a:0", "stream=duration")), std::stod(probe(source, "v:0", "stream=duration")) + 0.3);
    // Both lengths, 5 and 8 seconds, are longer than the clip, so both previews run up to the end,
    // where pictures and sound part.
    for (const auto& [name, size] : {std::pair{"small", Size{640, 400}}, std::pair{"large", Size{1920, 1200}}}) {
        SCOPED_TRACE(name);
        auto output = folder_ / (std::string(name) + ".mov");
        auto failure = render(source, output, 0, size);
        ASSERT_FALSE(failure) << localizedDescription(failure);
        // A tolerance of 0.1 keeps the pictures' 2.0 seconds well apart from the sound's 2.5.
        EXPECT_NEAR(std::stod(probe(output, "v:0", "stream=duration")), 2.0, 0.1) << "the pictures' two seconds";
    }
}

TEST_F(PreviewEncoderTest, ATrimmedVideoIsCutFromTheSpanItShows) {
    auto source = clip("long.mp4", "640x360", "25", 6);
    auto file = assetOf(source);
    auto trimmed = platform::media::MutableComposition::make();
    auto track = trimmed->addMutableTrack(platform::media::MediaType::video);
    auto fileTracks = runOnMain(file->loadTracks(platform::media::MediaType::video));
    ASSERT_FALSE(fileTracks.empty());
    // The range is a start and a duration, not a start and an end: seconds 2 to 5 of the file are
    // placed at 0, which makes the composition 3 seconds long.
    track->insertTimeRange({platform::media::MediaTime(2, 1), platform::media::MediaTime(3, 1)},
                           *fileTracks.front(), platform::media::MediaTime::zero());
    auto output = folder_ / "trimmed.mov";
    // The coroutine reaches its captures through the lambda object, so `run` is a named local that
    // lives until `runOnMain` has returned.
    auto run = [&]() -> platform::core::Task<std::exception_ptr> {
        try {
            co_await encoder_.encodePreview(trimmed, output.string(), 0, {640, 400}, false, nullptr);
        } catch (...) {
            co_return std::current_exception();
        }
        co_return nullptr;
    };
    auto error = runOnMain(run(), 120);
    ASSERT_FALSE(error) << localizedDescription(error);
    EXPECT_NEAR(std::stod(probe(output, "v:0", "stream=duration")), 3.0, 0.1) << "the trim's three seconds";
    // Its first frame is the source's at 2 s (testsrc2 changes every frame).
    auto atTwo = folder_ / "two.png";
    auto first = folder_ / "first.png";
    ASSERT_TRUE(
        runTool({"ffmpeg", "-v", "error", "-y", "-ss", "2", "-i", source.string(), "-frames:v", "1", "-vf",
                 "scale=640:400:force_original_aspect_ratio=increase,crop=640:400", atTwo.string()}));
    ASSERT_TRUE(
        runTool({"ffmpeg", "-v", "error", "-y", "-i", output.string(), "-frames:v", "1", first.string()}));
    // The counterexample: the frame that the preview would open with if it ignored the trim and
    // began at the file's start.
    auto atZero = folder_ / "zero.png";
    ASSERT_TRUE(
        runTool({"ffmpeg", "-v", "error", "-y", "-i", source.string(), "-frames:v", "1", "-vf",
                 "scale=640:400:force_original_aspect_ratio=increase,crop=640:400", atZero.string()}));
    auto mean = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        auto out = runTool({"/usr/bin/python3", "-c",
                            "from PIL import Image, ImageChops\n"
                            "d = ImageChops.difference(Image.open('" +
                                a.string() + "').convert('RGB'), Image.open('" + b.string() +
                                "').convert('RGB'))\n"
                                "h = d.histogram()\n"
                                "print(sum(i % 256 * n for i, n in enumerate(h)) / (3 * 640 * 400))\n"});
        return out ? std::stod(*out) : 1e9;
    };
    // The two means are compared with each other, so the loss from scaling and encoding, which is
    // in both, needs no fixed limit.
    EXPECT_LT(mean(first, atTwo), mean(first, atZero));
}

TEST_F(PreviewEncoderTest, ATrimOfTwoFilesShowsEachSpanInTurn) {
    // Two seconds of one file, then two of another (the first one's negative): the preview runs
    // across the join, each frame from the span it falls in.
    auto one = clip("one.mp4", "640x360", "25", 3);
    // Inverting the colours makes the same moment of the two files differ strongly, so a frame
    // taken from the wrong file cannot pass for the right one.
    auto other = makeMedia(folder_, "other.mp4",
                           {"-i", one.string(), "-vf", "negate", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p"});
    auto trimmed = platform::media::MutableComposition::make();
    auto track = trimmed->addMutableTrack(platform::media::MediaType::video);
    auto firstTracks = runOnMain(assetOf(one)->loadTracks(platform::media::MediaType::video));
    auto secondTracks = runOnMain(assetOf(other)->loadTracks(platform::media::MediaType::video));
    ASSERT_FALSE(firstTracks.empty() || secondTracks.empty());
    using platform::media::MediaTime;
    // The first span fills seconds 0 to 2 of the composition and the second 2 to 4, so from the
    // join on the time in the other file is the preview's time minus 2.
    track->insertTimeRange({MediaTime::zero(), MediaTime(2, 1)}, *firstTracks.front(), MediaTime::zero());
    track->insertTimeRange({MediaTime::zero(), MediaTime(2, 1)}, *secondTracks.front(), MediaTime(2, 1));
    auto output = folder_ / "joined.mov";
    auto run = [&]() -> platform::core::Task<std::exception_ptr> {
        try {
            co_await encoder_.encodePreview(trimmed, output.string(), 0, {640, 400}, false, nullptr);
        } catch (...) {
            co_return std::current_exception();
        }
        co_return nullptr;
    };
    auto error = runOnMain(run(), 120);
    ASSERT_FALSE(error) << localizedDescription(error);
    // Four seconds are less than the 5 of a small preview, so the whole composition is rendered,
    // the join included.
    EXPECT_NEAR(std::stod(probe(output, "v:0", "stream=duration")), 4.0, 0.1);

    // Each call needs a `name` of its own, because the pictures are compared later and must all
    // still be there.
    auto frameOf = [&](const std::filesystem::path& movie, const std::string& at, const std::string& name) {
        auto png = folder_ / name;
        EXPECT_TRUE(
            runTool({"ffmpeg", "-v", "error", "-y", "-ss", at, "-i", movie.string(), "-frames:v", "1", "-vf",
                     "scale=640:400:force_original_aspect_ratio=increase,crop=640:400", png.string()}));
        return png;
    };
    auto mean = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
        auto out = runTool({"/usr/bin/python3", "-c",
                            "from PIL import Image, ImageChops\n"
                            "d = ImageChops.difference(Image.open('" +
                                a.string() + "').convert('RGB'), Image.open('" + b.string() +
                                "').convert('RGB'))\n"
                                "h = d.histogram()\n"
                                "print(sum(i % 256 * n for i, n in enumerate(h)) / (3 * 640 * 400))\n"});
        return out ? std::stod(*out) : 1e9;
    };
    // One second into the preview is second 1 of the first file; three seconds in is second 3 - 2
    // = 1 of the other.
    auto early = frameOf(output, "1", "early.png"), late = frameOf(output, "3", "late.png");
    auto oneAtOne = frameOf(one, "1", "one-1.png"), otherAtOne = frameOf(other, "1", "other-1.png");
    // 2.96 is the start of the last frame of a 3-second clip at 25 a second (74 / 25); at 3 there
    // is no picture left to take.
    auto oneAtThree = frameOf(one, "2.96", "one-3.png");
    EXPECT_LT(mean(early, oneAtOne), 14.0) << "the first span: the first file";
    EXPECT_LT(mean(late, otherAtOne), 14.0) << "the second span: the other file from its start";
    // Being closer is not enough here: the wrong file has to be more than three times as far off.
    EXPECT_LT(mean(late, otherAtOne) * 3, mean(late, oneAtThree)) << "not the first file played on";
}

TEST_F(PreviewEncoderTest, FailuresAreTheEncodersOwnTexts) {
    // A fresh encoder has nothing to export: no event at all.
    auto missing = [this]() -> platform::core::Task<std::string> {
        try {
            co_await encoder_.exportPreview({640, 400}, false,
                                            [this](const EncodingEvent& e) { events_.push_back(e); });
        } catch (const PreviewEncoderError& error) {
            co_return error.localizedDescription();
        }
        co_return "no error";
    };
    EXPECT_EQ(runOnMain(missing()), "Missing required components");
    // The condition is never true, so this drives the main executor for the full 50 ms and gives
    // an event still queued there the time to arrive before the list is checked.
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(events_.empty());

    auto sound = makeMedia(folder_, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    auto error = render(sound, folder_ / "none.mov", 0, {640, 400});
    ASSERT_TRUE(error);
    EXPECT_EQ(localizedDescription(error), "No video track found");
    EXPECT_FALSE(encoder_.isEncoding.get());
    // Exception pointers are equal when they refer to the same exception object, so the error kept
    // by the encoder is the very one that was thrown, not another with the same text.
    EXPECT_EQ(encoder_.error.get(), error);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().kind, EncodingEvent::Kind::failed);
}

TEST_F(PreviewEncoderTest, ASourceCutShortPartWayFailsInsteadOfFinishing) {
    // The index (at the front) describes two seconds whose samples end half way.
    auto whole = clip("whole.mp4", "640x360", "30", 2, {"-movflags", "+faststart"});
    auto cut = folder_ / "cut.mp4";
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    auto error = render(cut, folder_ / "cut.mov", 0, {640, 400});
    // Half the samples can still be read, so the run can get well under way; the early end of the
    // data has to come out as an error and not as a shorter movie.
    ASSERT_TRUE(error) << "a truncated source must not give a finished preview";
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().kind, EncodingEvent::Kind::failed);
}

} // namespace
