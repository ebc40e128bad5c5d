// The movie writer on real encodes: what ffprobe and the agent's decoder read back, the audio
// copy and its rules, an empty sample list, the spill of samples past the memory budget and the
// bounded completion wait.

#include "ReencodeFixture.hpp"

#include "Platform/media/VideoDecoder.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

using namespace marivolt;
using namespace marivolt::test;
using namespace platform::media;

namespace {

// A file that cannot be opened gives an empty vector, because the iterator of a failed stream
// equals the end iterator at once.
std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the enabled flag or the volume in the track header of the `n`th track (0 first).
void patchTrackHeader(const std::filesystem::path& file, int n, std::optional<bool> enabled,
                      std::optional<float> volume) {
    auto bytes = bytesOf(file);
    std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        // Starting at `at + 1` steps past the previous match, so n = 1 stops at the second header.
        // The first search may start at 1 because a box's four size bytes come before its type.
        at = text.find("tkhd", at + 1);
        // A fatal assertion returns from the function it stands in and needs that function to be
        // void, so this helper hands nothing back.
        ASSERT_NE(at, std::string::npos);
    }
    std::size_t payload = at + 4; // version and flags, then the version-0 fields
    // Version 1 stores its two times and the duration in 64 bits, which would move the volume 12
    // bytes further on, so the fixed offsets below hold for version 0 only.
    ASSERT_EQ(bytes[payload], 0);
    if (enabled) {
        // The flags are the three bytes after the version, highest byte first; bit 0 of the last
        // one means enabled. The other bits are kept as they were.
        bytes[payload + 3] = char(*enabled ? (bytes[payload + 3] | 1) : (bytes[payload + 3] & ~1));
    }
    if (volume) {
        // The volume is 8.8 fixed point, high byte first: 1.0 becomes 256 and is stored as 01 00,
        // 0.25 becomes 64 and is stored as 00 40.
        int fixed = int(*volume * 256);
        bytes[payload + 36] = char(fixed >> 8);
        bytes[payload + 37] = char(fixed & 0xff);
    }
    // The file keeps its length, so the sample offsets stored in it stay right. The temporary
    // stream closes at the end of the statement, before a test opens the file again.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// Looks only at the top level of the system's temporary folder; `rfind(prefix, 0) == 0` matches a
// name that starts with the prefix. The folder is shared, so files of other running processes
// would be found too.
std::vector<std::filesystem::path> spillFiles() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().rfind("marivolt-encoded-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

} // namespace

TEST_F(ReencodeTest, TheMovieIsMain10Hvc1WithTheSourcesAudio) {
    // 24 frames a second for 1.5 seconds give the 36 frames expected below. The sound is made at
    // 44.1 kHz so that the copy has to resample it to 48 kHz.
    auto source =
        clip("source.mov", "320x180", "24", "1.5",
             {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:a", "aac", "-ac", "2"});
    auto encoder = compress(source);
    ASSERT_TRUE(encoder->sourceAsset()->hasAudio.get());
    auto movie = folder / "wallpaper.mov";
    // Opened after the compression, so the lines checked below come from the write alone.
    LogLines log;
    ASSERT_FALSE(write(*encoder, movie));
    EXPECT_TRUE(log.has("Adding audio track to output..."));
    EXPECT_TRUE(log.has("Writing 36 frames with TSCL..."));
    EXPECT_TRUE(log.has("Marivolt video created successfully!"));

    EXPECT_EQ(probe(movie, "v:0", "stream=profile"), "Main 10");
    EXPECT_EQ(probe(movie, "v:0", "stream=pix_fmt"), "yuv420p10le");
    EXPECT_EQ(probe(movie, "v:0", "stream=codec_tag_string"), "hvc1");
    EXPECT_EQ(probe(movie, "v:0", "stream=color_range"), "pc");
    EXPECT_EQ(probe(movie, "v:0", "stream=nb_frames"), "36");
    EXPECT_NEAR(std::stod(probe(movie, "v:0", "stream=duration")), 1.5, 0.001);
    EXPECT_EQ(probe(movie, "v:0", "stream=width") + "x" + probe(movie, "v:0", "stream=height"), "320x180");

    // The agent's decoder reads every frame.
    VideoDecoder decoder(movie);
    // The frame count of the container and the number of frames that decode are separate facts;
    // both must be 36.
    int decoded = 0;
    while (decoder.next()) {
        ++decoded;
    }
    EXPECT_EQ(decoded, 36);

    // The written movie is itself a passthrough source.
    auto check = MarivoltVideoEncoder::make();
    runOnMain(check->analyzeSourceAsset(assetOf(movie)));
    EXPECT_TRUE(check->isPassthrough.get());

    // The audio: 16-bit 48 kHz stereo, the samples of the tool's conversion of the source.
    EXPECT_EQ(probe(movie, "a:0", "stream=codec_name"), "pcm_s16le");
    EXPECT_EQ(probe(movie, "a:0", "stream=sample_rate"), "48000");
    EXPECT_EQ(probe(movie, "a:0", "stream=channels"), "2");
    // No rate or channel options here: the movie's sound is already 48 kHz stereo and is dumped as
    // it is, while the source is converted by the tool.
    auto ours = runTool({"ffmpeg", "-v", "error", "-i", movie.string(), "-vn", "-f", "s16le", "-"});
    auto theirs = runTool({"ffmpeg", "-v", "error", "-i", source.string(), "-vn", "-f", "s16le", "-ar",
                           "48000", "-ac", "2", "-"});
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(ours->size(), theirs->size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers, about 288,000
    // bytes each (1.5 s x 48,000 x 4).
    EXPECT_TRUE(*ours == *theirs);
}

TEST_F(ReencodeTest, AudioRowsOfTheCopy) {
    auto withAudio = clip("audio.mov", "160x90", "10", "1",
                          {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000", "-c:a", "aac"});
    auto muted = folder / "muted.mov";
    auto disabled = folder / "disabled.mov";
    std::filesystem::copy_file(withAudio, muted);
    std::filesystem::copy_file(withAudio, disabled);
    // Index 1 is the sound, since the picture track's header comes first in these clips. Only the
    // copies are patched, so `withAudio` stays intact for the other cases.
    patchTrackHeader(muted, 1, std::nullopt, 0.0f);
    patchTrackHeader(disabled, 1, false, std::nullopt);
    auto silentFile = clip("video-only.mov", "160x90", "10", "1");

    // One row of the audio copy: the source, what is changed on the encoder before the write, and
    // what must come out. An empty `line` means that no particular log line is looked for.
    struct Case {
        std::string name;
        std::filesystem::path source;
        bool includeAudio;
        bool dropURL;
        bool forceHasAudio;
        std::string line; // a log line the case writes
        bool audioTrack;  // the movie has an audio track
    };
    for (const Case& c : {
             Case{"kept", withAudio, true, false, false, "Audio copying completed", true},
             Case{"switched off", withAudio, false, false, false, "", false},
             Case{"muted", muted, true, false, false,
                  "Skipping silent/disabled audio track (dataRate: ", false},
             Case{"disabled", disabled, true, false, false,
                  "Skipping silent/disabled audio track (dataRate: ", false},
             Case{"no audio track", silentFile, true, false, true, "No audio track found in source", false},
             Case{"no URL", withAudio, true, true, false, "Adding audio track to output...", false},
         }) {
        SCOPED_TRACE(c.name);
        auto encoder = compress(c.source);
        encoder->parameters()->includeAudio = c.includeAudio;
        if (c.forceHasAudio) {
            // Claims sound for a clip that has none, so the writer gets past the flag and has to
            // notice by itself that the track is absent.
            encoder->sourceAsset()->hasAudio = true;
        }
        if (c.dropURL) {
            encoder->sourceAsset()->url = std::nullopt;
        }
        LogLines log;
        // Each case needs a path of its own, because the writer refuses one that is taken; the
        // hash turns a name with spaces into a plain number.
        auto movie = folder / ("rows-" + std::to_string(std::hash<std::string>{}(c.name)) + ".mov");
        auto error = write(*encoder, movie);
        ASSERT_FALSE(error) << localizedDescription(error);
        // The line depends on the switch alone: it is also logged for the muted, disabled,
        // trackless and URL-less cases, which end without an audio track.
        EXPECT_EQ(log.has("Adding audio track to output..."), c.includeAudio);
        if (!c.line.empty()) {
            bool found = false;
            for (const auto& line : log.lines()) {
                // A search inside the line rather than `has`, which matches line ends: the skip
                // message goes on with a data rate that depends on the encode.
                found = found || line.find(c.line) != std::string::npos;
            }
            EXPECT_TRUE(found) << c.line;
        }
        EXPECT_EQ(probe(movie, "a:0", "stream=codec_name").empty(), !c.audioTrack);
        EXPECT_EQ(probe(movie, "v:0", "stream=nb_frames"), "10");
    }

    // The data-rate edge of the rule.
    struct Rule {
        // A track is copied when it is enabled, its volume is above 0 and its rate is at least
        // 1000: 999 is refused, 1000 passes, and a volume of 0.25 is enough.
        bool enabled;
        float volume;
        float rate;
        bool copies;
    };
    for (const Rule& r :
         {Rule{true, 1.0f, 999.0f, false}, Rule{true, 1.0f, 1000.0f, true}, Rule{true, 0.0f, 1e5f, false},
          Rule{false, 1.0f, 1e5f, false}, Rule{true, 0.25f, 1e5f, true}}) {
        EXPECT_EQ(MarivoltVideoEncoder::shouldCopyAudioTrack(r.enabled, r.volume, r.rate), r.copies)
            << r.enabled << " " << r.volume << " " << r.rate;
    }
}

TEST_F(ReencodeTest, AnEmptySampleListWritesAMovieWithoutVideoSamples) {
    // No source is analyzed and nothing is compressed, so the sample list is empty when the write
    // starts.
    auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), fastSettings());
    encoder->parameters()->includeAudio = false;
    auto movie = folder / "empty.mov";
    auto error = write(*encoder, movie);
    ASSERT_FALSE(error) << localizedDescription(error);
    ASSERT_TRUE(std::filesystem::exists(movie));
    auto streams = runTool({"ffprobe", "-v", "error", "-show_entries", "format=nb_streams", "-of",
                            "default=noprint_wrappers=1:nokey=1", movie.string()});
    ASSERT_TRUE(streams) << "ffprobe cannot read the movie";
    // The tool prints the count and a newline; a first character of 0 means that the movie lists
    // no stream at all, not even an empty video track.
    EXPECT_EQ(streams->substr(0, 1), "0");

    // A movie already at the path is never written over: the platform's error, unchanged.
    auto again = write(*encoder, movie);
    ASSERT_TRUE(again);
    EXPECT_FALSE(encoderErrorCode(again));
}

TEST_F(ReencodeTest, SamplesPastTheMemoryBudgetSpillAndTheMovieIsTheSame) {
    auto source = clip("source.mp4", "320x180", "30", "1");
    // One encoding thread: x265's threads make its output depend on timing, and the two movies
    // are compared byte for byte.
    auto oneThread = fastSettings();
    oneThread.compression.threads = 1;
    auto inMemory = compress(source, oneThread);
    auto budget = oneThread;
    // Far less than this clip takes up once encoded, so samples must leave memory; the check on
    // `bytesSpilled` proves that they did and that the comparison below means something.
    budget.memoryBudgetBytes = 20'000;
    auto spilling = compress(source, budget);
    EXPECT_GT(spilling->encodedFrames().bytesSpilled(), 0u);
    EXPECT_EQ(inMemory->encodedFrames().bytesSpilled(), 0u);
    EXPECT_EQ(spilling->encodedFrames().count(), inMemory->encodedFrames().count());
    EXPECT_TRUE(spillFiles().empty()) << "the spill file is unlinked from the start";

    auto a = folder / "memory.mov";
    auto b = folder / "spilled.mov";
    ASSERT_FALSE(write(*inMemory, a));
    ASSERT_FALSE(write(*spilling, b));
    EXPECT_TRUE(bytesOf(a) == bytesOf(b));
    spilling.reset();
    EXPECT_TRUE(spillFiles().empty());
}

TEST_F(ReencodeTest, TheCompletionWaitIsBoundedWhenASampleNeverComes) {
    auto source = clip("source.mp4", "160x90", "10", "1");
    auto settings = fastSettings();
    settings.completionWaitBound = std::chrono::milliseconds(300);
    // A stand-in around the session's callback that swallows the fifth sample.
    settings.wrapCompressionOutput = [](CompressionSession::OutputCallback inner) {
        // The count is shared through a pointer, so copies of the callback go on counting
        // together, and the lambda can raise it without being mutable.
        auto seen = std::make_shared<int>(0);
        return [inner, seen](int status, std::optional<SampleBuffer> sample) {
            // Calls 1 to 4 and 6 to 10 go through, so 9 of the 10 samples arrive and the wait can
            // never see the full count.
            if (++*seen == 5) {
                return;
            }
            inner(status, std::move(sample));
        };
    };
    auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), settings);
    // The steps are called one by one instead of through `compress`, so that only the wait falls
    // between the two clock readings.
    runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
    auto asset = assetOf(source);
    encoder->setupAdaptiveVideoToolbox();
    runOnMain(encoder->processInputVideoAsync(asset, asset->tracks(MediaType::video).at(0)));
    LogLines log;
    auto started = std::chrono::steady_clock::now();
    runOnMain(encoder->waitForEncodingCompletionAsync());
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(3));
    // Both limits matter: less than 300 ms would mean that the wait gave up before its bound, 3
    // seconds or more that the bound did not hold.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(encoder->expectedFrameCount(), 10);
    EXPECT_EQ(encoder->encodedFrameCount(), 9);
    // The session is let go even when the wait ends at its bound with a sample still owed.
    EXPECT_FALSE(encoder->compressionSession());
    EXPECT_TRUE(log.has("All 9 frames encoded with TSCL"));
    EXPECT_TRUE(log.has("The encoder delivered 9 of 10 frames"));
}

TEST_F(ReencodeTest, AWriterThatFailsMidWayReportsItsOwnErrorAndIsCancelled) {
    // Noise compresses badly, so the encoded movie grows large enough for the write to fail before
    // its two seconds are in the file.
    auto source = clip("source.mp4", "320x180", "30", "2", {"-vf", "noise=alls=60:allf=t"});
    auto movie = folder / "limited.mov";
    // The write happens in a separate program that reports in key=value text. It has to exit with
    // 0 even though the write fails, since `runTool` gives nothing for another exit code.
    auto out = runTool(
        {std::string(MARIVOLT_TEST_HELPER_DIR) + "/write_limited", source.string(), movie.string(), "60000"});
    ASSERT_TRUE(out) << "the helper did not run";
    // The writer's own error, not one of the loop's messages; the unfinished movie is gone.
    EXPECT_NE(out->find("error=Cannot write the movie: File too large"), std::string::npos) << *out;
    EXPECT_NE(out->find("encoderCode=none"), std::string::npos) << *out;
    EXPECT_NE(out->find("movieExists=0"), std::string::npos) << *out;
    EXPECT_TRUE(spillFiles().empty());
}
