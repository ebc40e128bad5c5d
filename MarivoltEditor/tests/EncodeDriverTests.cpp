// The encode driver and the passthrough remux, end to end on clips the ffmpeg tool makes: the
// sequence of states, figures and events the editor sees (with the thread each arrives on), the
// route choice, the failures and the byte-exact remux.

#include "ReencodeFixture.hpp"
#include "StandInMedia.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <fstream>
#include <sstream>

using namespace marivolt;
using namespace marivolt::test;
using namespace platform::media;
using platform::core::MainExecutor;

namespace {

// Turns an event into one line that can be compared with an expected list. Completed and failed
// are the two events that end a job.
std::string eventText(const EncodingEvent& event) {
    switch (event.kind) {
    case EncodingEvent::Kind::progress: {
        // A stream prints the shortest usual form, so the expected lists can say "0" and "0.95";
        // std::to_string would give "0.950000".
        std::ostringstream text;
        text << "event progress " << event.value;
        return text.str();
    }
    case EncodingEvent::Kind::completed:
        return "event completed";
    case EncodingEvent::Kind::failed:
        return "event failed " + errorText(event.error);
    }
    return {};
}

// One job, recorded: the states, the output figures and the events, each with "(off main)"
// appended when it arrives off the main thread; the progress values apart.
struct Recording {
    std::vector<std::string> lines;
    // Kept out of `lines` because the number of pipeline fractions is not fixed, while `lines` is
    // compared as an exact sequence.
    std::vector<double> progress;
    // Taken from the event that ended the job.
    std::exception_ptr error;
};

// Subscribes to the encoder's published values, starts the job and runs the main executor until a
// completed or failed event has come, for at most 120 seconds. Subscribing comes first, so the
// job's first state change is not missed.
Recording encode(MarivoltVideoEncoder& encoder, std::shared_ptr<const Asset> asset,
                 const std::filesystem::path& url) {
    Recording r;
    // The thread is checked at the moment of arrival. A value delivered on the wrong thread gets a
    // different text, so comparing `lines` with an expected list also checks the threads.
    auto note = [&r](std::string line) {
        if (!MainExecutor::isMainThread()) {
            line += " (off main)";
        }
        r.lines.push_back(std::move(line));
    };
    // Declared after `r` and `note`, which the sinks use by reference, so the subscriptions are
    // destroyed before the things they write to.
    platform::reactive::Cancellables watches;
    // dropFirst skips the value already held at subscription, which leaves only the changes made
    // during the job.
    watches.push_back(encoder.encodingState.publisher().dropFirst().sink(
        [&](const EncodingState& state) { note("state " + toString(state)); }));
    watches.push_back(encoder.outputInfo()->actualFileSize.publisher().dropFirst().sink(
        [&](const std::int64_t&) { note("actualFileSize"); }));
    watches.push_back(encoder.outputInfo()->actualCompressionRatio.publisher().dropFirst().sink(
        [&](const double&) { note("actualCompressionRatio"); }));
    watches.push_back(encoder.progress.publisher().dropFirst().sink([&](const double& value) {
        r.progress.push_back(value);
        // A progress value enters `lines` only when it arrives off the main thread, where it then
        // breaks the expected sequence.
        if (!MainExecutor::isMainThread()) {
            note("progress (off main)");
        }
    }));
    bool done = false;
    encoder.encodeVideo(asset, url.string(), [&](const EncodingEvent& event) {
        note(eventText(event));
        if (event.kind != EncodingEvent::Kind::progress) {
            done = true;
            r.error = event.error;
        }
    });
    // Main-thread deliveries need this thread to run the executor's queue. The check is not a
    // fatal one because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(MainExecutor::shared().runUntil([&] { return done; }, std::chrono::seconds(120)));
    // Progress updates posted before the terminal event still arrive.
    MainExecutor::shared().runUntilIdle();
    return r;
}

// Hands back an encoder whose analysis has finished, so a test can read or change the plan
// (quality, audio, expected frame count) before it starts a job.
std::shared_ptr<MarivoltVideoEncoder> analysed(const std::filesystem::path& source,
                                               EncoderSettings settings) {
    auto encoder = MarivoltVideoEncoder::make(platform::core::defaultClock(), std::move(settings));
    runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
    return encoder;
}

// The hash of every video packet, in order.
std::string packetHashes(const std::filesystem::path& file) {
    // The hash covers each packet's data and not the container around it. Two movies with
    // different headers or sound still give equal text when the video samples were copied byte for
    // byte.
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=data_hash", "-show_data_hash", "sha256", "-of", "csv=p=0", file.string()});
    return out.value_or("");
}

// Whatever the tracks of an asset report, the loads fail.
class UnloadableAsset : public Asset {
public:
    platform::core::Task<MediaTime> loadDuration() const override { co_return MediaTime(1, 1); }
    platform::core::Task<AssetTrackList> loadTracks(MediaType) const override {
        // The co_return that is never reached makes this function a coroutine. The error therefore
        // travels through the task to whoever awaits it, instead of being thrown by the call
        // itself.
        throw MediaError(MediaError::Code::cannotOpen, "the tracks cannot be read");
        co_return AssetTrackList{};
    }
    MediaTime duration() const override { return MediaTime(1, 1); }
    // Gives an empty list without an error, so the load above is the only place its error text can
    // come from.
    AssetTrackList tracks(MediaType) const override { return {}; }
    std::optional<MediaTime> durationIfLoaded() const override { return MediaTime(1, 1); }
    PlaybackSource playbackSource() const override {
        throw MediaError(MediaError::Code::noVideoTrack, "a stand-in");
    }
};

// Whether a movie's bytes hold a 'colr' atom ("nclx" or "nclc") saying BT.709 primaries, transfer
// and matrix (code 1 each).
bool hasBT709ColourAtom(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 14 bytes are needed from the match on: 4 for "colr", 4 for the kind and 6 for the three
    // codes. The same four letters can also turn up by chance in the media data, so the search
    // goes on past a match whose kind is neither of the two.
    for (auto at = bytes.find("colr"); at != std::string::npos && at + 14 <= bytes.size();
         at = bytes.find("colr", at + 1)) {
        const auto kind = bytes.substr(at + 4, 4);
        if (kind == "nclx" || kind == "nclc") {
            // Each code is a big-endian 16-bit 1. The length 6 is given explicitly because the
            // text contains zero bytes, and a plain C string would end at the first of them. The
            // first atom of either kind decides the answer.
            return bytes.compare(at + 8, 6, std::string("\0\1\0\1\0\1", 6)) == 0;
        }
    }
    return false;
}

// Output options only, kept apart from the inputs so that they can be appended after them.
const std::vector<std::string> kLayeredHevc = {
    "-c:v",     "libx265",     "-preset",      "ultrafast",
    "-pix_fmt", "yuv420p10le", "-x265-params", "temporal-layers=1:log-level=error",
    "-tag:v",   "hvc1"};

} // namespace

// Adds the passthrough source to the re-encode fixture. Its frame count is an argument because the
// remux tests depend on how that number relates to 30, the step between progress reports.
class EncodeDriverTest : public ReencodeTest {
protected:
    // An 'hvc1' 10-bit 4:2:0 clip with two temporal layers: a passthrough source.
    // With `bt709`, the stream and the movie's 'colr' atom describe BT.709 colour.
    std::filesystem::path layeredClip(const std::string& name, const std::string& frames, bool audio = true,
                                      bool bt709 = false) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30"};
        if (audio) {
            // ffmpeg applies options to the file named after them, so the second input must come
            // before any output option. The sine source has no end of its own, and -shortest stops
            // the sound with the video.
            args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2",
                                     "-c:a", "aac", "-shortest"});
        }
        args.insert(args.end(), {"-frames:v", frames});
        if (bt709) {
            args.insert(args.end(),
                        {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"});
        }
        // The codec options go last, directly before the output that makeMedia adds for `name`.
        args.insert(args.end(), kLayeredHevc.begin(), kLayeredHevc.end());
        return makeMedia(folder, name, args);
    }
};

// Pins the complete order of states, figures and events for a successful re-encode. Each state and
// figure must be in place before the event that announces it, so a listener that reads the encoder
// inside the callback sees current values.
TEST_F(EncodeDriverTest, AReencodeSetsItsStateAndFiguresBeforeEachEventOnTheMainThread) {
    // 30 video frames with AAC sound, which the checks at the end expect to find as 30 frames and
    // PCM sound.
    auto source = clip("source.mp4", "320x180", "30", "1",
                       {"-f", "lavfi", "-i", "sine=frequency=440", "-c:a", "aac", "-ac", "2"});
    auto encoder = analysed(source, fastSettings());
    auto movie = folder / "wallpaper.mov";
    LogLines log;
    auto run = encode(*encoder, assetOf(source), movie);
    // encodeVideo sets encoding, the finished analysis sets it again.
    std::vector<std::string> expected = {"state encoding",         "state encoding",      "event progress 0",
                                         "state writing",          "event progress 0.95", "actualFileSize",
                                         "actualCompressionRatio", "state completed",     "event completed"};
    EXPECT_EQ(run.lines, expected);
    // The pipeline's fractions come between 0 and the end, never forced to 1.0 by the driver.
    ASSERT_FALSE(run.progress.empty());
    // More than the starting 0 and one other value, so at least one fraction was reported in
    // between.
    EXPECT_GT(run.progress.size(), 2u);
    EXPECT_EQ(run.progress.front(), 0.0);
    for (double p : run.progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
    std::int64_t written = std::int64_t(std::filesystem::file_size(movie));
    EXPECT_EQ(encoder->outputInfo()->actualFileSize.get(), written);
    // Source size over written size: a source of 200,000 bytes and a movie of 100,000 give 2.0.
    EXPECT_DOUBLE_EQ(encoder->outputInfo()->actualCompressionRatio.get(),
                     double(std::filesystem::file_size(source)) / double(written));
    EXPECT_TRUE(log.has("Marivolt encoding completed!"));
    EXPECT_EQ(probe(movie, "v:0", "stream=codec_tag_string"), "hvc1");
    EXPECT_EQ(probe(movie, "v:0", "stream=nb_frames"), "30");
    EXPECT_EQ(probe(movie, "a:0", "stream=codec_name"), "pcm_s16le");
}

// Covers the failures that come before any frame is encoded. Each must give exactly one state
// change and one event with the same error text, write a log line, and leave no file behind.
TEST_F(EncodeDriverTest, JobsThatFailBeforeEncodingSendOneFailedEventAfterTheState) {
    platform::media::TrackInfo info;
    info.naturalSize = {640, 360};
    info.nominalFrameRate = 30;
    info.formatDescriptions = {{MediaType::video, fourCharCode("avc1"), std::nullopt}};
    auto withFailures = [&](StandInTrack::Failures failures) {
        auto asset = StandInAsset::make(MediaTime(10, 1));
        asset->addVideoTrack(info, failures);
        return std::shared_ptr<const Asset>(asset);
    };
    auto soundOnly =
        makeMedia(folder, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac"});
    // `failure` is the complete error text and is compared exactly. `logged` only has to occur
    // somewhere in a log line, since one row gives no more than the start of the message.
    struct Case {
        const char* what;
        std::shared_ptr<const Asset> asset;
        std::string failure;
        std::string logged;
    };
    // The encoder's own errors print their domain and code (1, 2 and 3 here), while the error
    // thrown by the asset's load keeps its bare message.
    std::vector<Case> cases = {
        {"only audio", assetOf(soundOnly), "Error Domain=MarivoltEncoder Code=1 \"No video track found\"",
         "No video track found"},
        {"tracks cannot be loaded", std::make_shared<UnloadableAsset>(), "the tracks cannot be read",
         "Error loading video tracks: "},
        {"no size", withFailures({true, false, false}),
         "Error Domain=MarivoltEncoder Code=2 \"Unsupported or unreadable video format. Could not read track "
         "properties.\"",
         "Video analysis failed: Unsupported or unreadable video format. Could not read track properties."},
        {"no descriptions", withFailures({false, true, false}),
         "Error Domain=MarivoltEncoder Code=3 \"Unsupported video format. Could not read codec "
         "information.\"",
         "Video analysis failed: Unsupported video format. Could not read codec information."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No analysis is run beforehand, and the one inside the job does not succeed. That is why
        // "state encoding" appears once here and twice in the tests that get further.
        auto encoder = MarivoltVideoEncoder::make();
        LogLines log;
        auto run = encode(*encoder, c.asset, folder / "never.mov");
        std::vector<std::string> expected = {"state encoding", "state failed(" + c.failure + ")",
                                             "event failed " + c.failure};
        EXPECT_EQ(run.lines, expected);
        EXPECT_EQ(run.progress, std::vector<double>{0.0}); // the start's reset, no more
        bool logged = false;
        for (const auto& line : log.lines()) {
            logged = logged || line.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(logged) << c.logged;
        EXPECT_FALSE(std::filesystem::exists(folder / "never.mov"));
    }
}

// The encode itself succeeds and the failure comes only when the movie is written, so the job
// passes through "state writing" before it fails.
TEST_F(EncodeDriverTest, AWriterFailureEndsTheJobWithTheWritersOwnError) {
    auto source = clip("source.mp4", "160x90", "30", "0.5");
    auto encoder = analysed(source, fastSettings());
    auto movie = folder / "taken.mov";
    // The temporary stream is closed at the end of this statement, so the 12 bytes are on disk
    // before the job begins.
    std::ofstream(movie) << "already here";
    LogLines log;
    auto run = encode(*encoder, assetOf(source), movie);
    // Fatal because the lines are indexed next. The seven are two "state encoding", progress 0,
    // "state writing", progress 0.95, and the failed state and event.
    ASSERT_EQ(run.lines.size(), 7u);
    EXPECT_EQ(run.lines[3], "state writing");
    EXPECT_EQ(run.lines[4], "event progress 0.95");
    // rfind with position 0 tests for a prefix. Only the prefix is compared, because the rest of
    // the text is the platform's.
    EXPECT_EQ(run.lines[5].rfind("state failed(", 0), 0u) << run.lines[5];
    EXPECT_EQ(run.lines[6].rfind("event failed ", 0), 0u) << run.lines[6];
    EXPECT_FALSE(encoderErrorCode(run.error)); // the platform's error, not one of the encoder's
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged = logged || line.find("Write error: ") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(std::filesystem::file_size(movie), 12u); // not written over
}

// Loses frames in two ways, all of them and just one, and expects the job to stop with the counts
// in its message instead of writing an incomplete movie.
TEST_F(EncodeDriverTest, AReencodeMissingFramesFailsBeforeTheWriterRuns) {
    auto source = clip("source.mp4", "160x90", "30", "1");
    struct Case {
        const char* what;
        EncoderSettings settings;
        std::string message;
    };
    EncoderSettings refused = fastSettings();
    refused.compression.preset = "no-such-preset"; // x265 refuses to open: no frame comes back
    // The missing frames never arrive, so the job waits for them until this bound runs out. 300 ms
    // keeps the test short.
    refused.completionWaitBound = std::chrono::milliseconds(300);
    EncoderSettings dropping = fastSettings();
    dropping.completionWaitBound = std::chrono::milliseconds(300);
    // Puts a filter between the compression session and the encoder's own callback: whatever is
    // not passed on to `inner` never reaches the encoder.
    dropping.wrapCompressionOutput = [](CompressionSession::OutputCallback inner) {
        // The callback object may be copied, so the count sits behind a shared pointer and all
        // copies use the same one. It is atomic because samples may be delivered from other
        // threads.
        auto seen = std::make_shared<std::atomic<int>>(0);
        return CompressionSession::OutputCallback(
            [inner, seen](int status, std::optional<SampleBuffer> sample) {
                // Only the seventh call is swallowed, which leaves 29 of the 30 frames.
                if (++*seen == 7) {
                    return; // one sample lost
                }
                inner(status, std::move(sample));
            });
    };
    std::vector<Case> cases = {{"x265 refuses its parameters", refused, "Encoded 0 of 30 frames"},
                               {"a dropped frame", dropping, "Encoded 29 of 30 frames"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto encoder = analysed(source, c.settings);
        auto movie = folder / (std::string(c.what) + ".mov");
        auto run = encode(*encoder, assetOf(source), movie);
        std::string failure = "Error Domain=MarivoltEncoder Code=21 \"" + c.message + "\"";
        // Both jobs get through the analysis, hence the second "state encoding". There is no
        // "state writing", because the count is checked before the writer starts.
        std::vector<std::string> expected = {"state encoding", "state encoding", "event progress 0",
                                             "state failed(" + failure + ")", "event failed " + failure};
        EXPECT_EQ(run.lines, expected);
        EXPECT_FALSE(std::filesystem::exists(movie)); // the writer never ran
    }
}

// Sends the same passthrough source through the driver twice, with only the quality changed. At
// 99.9 it has to take the re-encode route, and at 100 the samples have to be copied unchanged.
TEST_F(EncodeDriverTest, APassthroughSourceIsReencodedBelowFullQualityAndRemuxedAtIt) {
    auto source = layeredClip("layered.mov", "90", true, true);
    ASSERT_TRUE(hasBT709ColourAtom(source));
    struct Case {
        double quality;
        bool remuxed;
    };
    for (auto c : {Case{99.9, false}, Case{100.0, true}}) {
        SCOPED_TRACE(c.quality);
        auto encoder = analysed(source, fastSettings());
        // Holds for both qualities: passthrough describes the source, and the quality then decides
        // whether it is used.
        ASSERT_TRUE(encoder->isPassthrough.get());
        encoder->setQualityPercentage(c.quality);
        auto movie = folder / ("out-" + std::to_string(c.quality) + ".mov");
        auto run = encode(*encoder, assetOf(source), movie);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), "event completed");
        bool wrote = std::find(run.lines.begin(), run.lines.end(), "state writing") != run.lines.end();
        EXPECT_EQ(wrote, !c.remuxed); // the remux never enters writing
        // One comparison covers both routes: the packet data must be equal after a remux and must
        // differ after a re-encode.
        EXPECT_EQ(packetHashes(movie) == packetHashes(source), c.remuxed);
        if (c.remuxed) {
            std::vector<std::string> expected = {
                "state encoding",         "state encoding",  "event progress 0", "actualFileSize",
                "actualCompressionRatio", "state completed", "event completed"};
            EXPECT_EQ(run.lines, expected);
            // Every 30th of the 90 samples, then 1.0 at success.
            std::vector<double> tail(run.progress.end() - std::min<std::size_t>(4, run.progress.size()),
                                     run.progress.end());
            ASSERT_EQ(tail.size(), 4u);
            EXPECT_NEAR(tail[0], 1.0 / 3.0, 1e-12);
            EXPECT_NEAR(tail[1], 2.0 / 3.0, 1e-12);
            EXPECT_EQ(tail[2], 1.0);
            EXPECT_EQ(tail[3], 1.0);
            EXPECT_EQ(probe(movie, "v:0", "stream=codec_tag_string"), "hvc1");
            EXPECT_EQ(probe(movie, "a:0", "stream=codec_name"), "pcm_s16le");
            // The source's colour description is carried into the copy's sample entry.
            EXPECT_TRUE(hasBT709ColourAtom(movie));
            for (const char* entry :
                 {"stream=color_primaries", "stream=color_transfer", "stream=color_space"}) {
                EXPECT_EQ(probe(movie, "v:0", entry), "bt709") << entry;
            }
            EXPECT_EQ(encoder->outputInfo()->actualFileSize.get(),
                      std::int64_t(std::filesystem::file_size(movie)));
            // The sample entry's record is the source's: the copy is itself a passthrough source.
            auto again = analysed(movie, fastSettings());
            // Analysing the copy shows that what marks the source as passthrough has survived the
            // remux.
            EXPECT_TRUE(again->isPassthrough.get());
        }
    }
}

// Variations of the remux in four blocks: a frame count that is no multiple of 30, a missing
// source URL, an expected count of 0 and a track without format descriptions.
TEST_F(EncodeDriverTest, RemuxProgressAudioAndMissingFormat) {
    // With 89 samples the last report at a multiple of 30 is at 60, so the final 1.0 comes from
    // the success alone.
    auto source = layeredClip("layered-89.mov", "89");
    {
        SCOPED_TRACE("89 samples, audio dropped");
        auto encoder = analysed(source, fastSettings());
        encoder->setQualityPercentage(100);
        encoder->parameters()->includeAudio = false;
        auto movie = folder / "no-audio.mov";
        auto run = encode(*encoder, assetOf(source), movie);
        EXPECT_EQ(run.lines.back(), "event completed");
        // The encoder's own expected count is the divisor, so the fractions are compared exactly
        // with the same division.
        double expected = double(encoder->expectedFrameCount());
        std::vector<double> wanted = {0.0, 30 / expected, 60 / expected, 1.0};
        EXPECT_EQ(run.progress, wanted);
        EXPECT_EQ(packetHashes(movie), packetHashes(source));
        EXPECT_EQ(probe(movie, "a:0", "stream=codec_name"), "");
    }
    {
        SCOPED_TRACE("audio wanted, no source URL");
        auto encoder = analysed(source, fastSettings());
        encoder->setQualityPercentage(100);
        ASSERT_TRUE(encoder->sourceAsset()->hasAudio.get());
        // Cleared after the analysis, so the track still counts as having sound while there is no
        // URL to read it from. The job must complete with the video alone.
        encoder->sourceAsset()->url = std::nullopt;
        auto movie = folder / "no-url.mov";
        auto run = encode(*encoder, assetOf(source), movie);
        EXPECT_EQ(run.lines.back(), "event completed");
        EXPECT_EQ(packetHashes(movie), packetHashes(source));
        EXPECT_EQ(probe(movie, "a:0", "stream=codec_name"), "");
    }
    {
        SCOPED_TRACE("an expected count of 0");
        auto encoder = analysed(source, fastSettings());
        encoder->setQualityPercentage(100);
        auto asset = assetOf(source);
        auto track = asset->tracks(MediaType::video).at(0);
        // The remux is started directly below, without encodeVideo and its own analysis, so this 0
        // is what it divides by.
        encoder->setExpectedFrameCount(0);
        std::vector<double> seen;
        auto watch =
            encoder->progress.publisher().dropFirst().sink([&](const double& p) { seen.push_back(p); });
        bool done = false;
        auto callback = [&](const EncodingEvent& e) { done = e.kind != EncodingEvent::Kind::progress; };
        // Runs on the pool, which leaves this thread free to run the main executor, where the
        // published values and the callback arrive.
        auto handle = platform::core::spawn(
            platform::core::ThreadPool::shared(),
            encoder->passthroughVideo(asset, track, (folder / "zero.mov").string(), callback));
        EXPECT_TRUE(MainExecutor::shared().runUntil([&] { return done; }, std::chrono::seconds(60)));
        MainExecutor::shared().runUntilIdle();
        // The reports at 30 and 60 samples become 0.0 instead of a division by zero, and success
        // still sets 1.0.
        EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 1.0}));
    }
    {
        SCOPED_TRACE("no format descriptions: the first sample is refused");
        auto encoder = analysed(source, fastSettings());
        auto asset = assetOf(source);
        auto real = asset->tracks(MediaType::video).at(0);
        // Carries the real track's figures but fails to give its format descriptions. The remux
        // therefore starts as usual and is stopped by the writer input at frame 0.
        auto track =
            std::make_shared<StandInTrack>(asset, real->info(), StandInTrack::Failures{false, true, false});
        std::exception_ptr error;
        bool done = false;
        // Each event overwrites both variables, so after the wait they describe the event that
        // ended the job.
        auto callback = [&](const EncodingEvent& e) {
            done = e.kind != EncodingEvent::Kind::progress;
            error = e.error;
        };
        LogLines log;
        auto handle = platform::core::spawn(
            platform::core::ThreadPool::shared(),
            encoder->passthroughVideo(asset, track, (folder / "refused.mov").string(), callback));
        EXPECT_TRUE(MainExecutor::shared().runUntil([&] { return done; }, std::chrono::seconds(60)));
        EXPECT_EQ(errorText(error),
                  "Error Domain=MarivoltEncoder Code=12 \"Passthrough: failed to append frame 0\"");
        // The published state must carry the same error text as the event.
        EXPECT_EQ(toString(encoder->encodingState.get()), "failed(" + errorText(error) + ")");
        EXPECT_TRUE(log.has("Passthrough error: Passthrough: failed to append frame 0"));
    }
}

// The remux's failures that real files cannot produce on purpose, through the encoder's step
// seams: a reader that will not start without saying why, a sample refused midway, an audio copy
// that hangs past its time, and a written size that cannot be read.
TEST_F(EncodeDriverTest, RemuxFailuresOfTheReaderTheWriterTheAudioCopyAndTheSize) {
    auto source = layeredClip("layered-90.mov", "90");
    using Steps = MarivoltVideoEncoder::PassthroughSteps;
    // Prepares an encoder that will take the remux route, with the given steps put in place of the
    // real ones. Each test sets only the step it wants to disturb, and the others run as usual.
    auto remuxer = [&](Steps steps, bool audio) {
        auto encoder = analysed(source, fastSettings());
        encoder->setQualityPercentage(100);
        encoder->parameters()->includeAudio = audio;
        encoder->setPassthroughSteps(std::move(steps));
        return encoder;
    };
    {
        SCOPED_TRACE("a reader that does not start and has no error of its own");
        Steps steps;
        // The reader is never started, so it has no error to report, and the message has to fall
        // back to "Unknown error".
        steps.startReading = [](AssetReader&) { return false; };
        auto encoder = remuxer(steps, false);
        LogLines log;
        auto run = encode(*encoder, assetOf(source), folder / "unstarted.mov");
        const std::string error =
            "Error Domain=MarivoltEncoder Code=10 \"Passthrough: AVAssetReader failed to "
            "start \u2014 Unknown error\"";
        EXPECT_EQ(run.lines.back(), "event failed " + error);
        EXPECT_EQ(toString(encoder->encodingState.get()), "failed(" + error + ")");
        EXPECT_FALSE(std::filesystem::exists(folder / "unstarted.mov"));
        EXPECT_TRUE(
            log.has("Passthrough error: Passthrough: AVAssetReader failed to start \u2014 Unknown error"));
    }
    {
        SCOPED_TRACE("the 46th sample refused: the 45 before it stay in the file");
        int offered = 0;
        Steps steps;
        // The count goes up before it is tested, so it includes the refused sample. The && keeps
        // that 46th sample from reaching the real input.
        steps.append = [&offered](AssetWriterInput& input, const SampleBuffer& sample) {
            return ++offered <= 45 && input.append(sample);
        };
        auto encoder = remuxer(steps, false);
        auto movie = folder / "refused-46.mov";
        auto run = encode(*encoder, assetOf(source), movie);
        // The message numbers frames from 0, so the 46th sample is frame 45.
        EXPECT_EQ(
            run.lines.back(),
            "event failed Error Domain=MarivoltEncoder Code=12 \"Passthrough: failed to append frame 45\"");
        EXPECT_EQ(offered, 46); // the copy stops at the refusal
        // The unfinished movie is left in place with the samples written so far: a file type box and
        // the media data's header before them, no movie header after them.
        std::int64_t first45 = 0, first46 = 0;
        // Measures the source's packets: `first45` becomes the sum of packets 0 to 44, and
        // `first46` the size of packet 45 alone.
        std::istringstream sizes(runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=size", "-of", "csv=p=0", source.string()})
                                     .value_or(""));
        int index = 0;
        for (std::string line; std::getline(sizes, line) && index < 46; ++index) {
            (index < 45 ? first45 : first46) += std::stoll(line);
        }
        ASSERT_EQ(index, 46);
        ASSERT_TRUE(std::filesystem::exists(movie));
        const auto size = std::int64_t(std::filesystem::file_size(movie));
        EXPECT_GE(size, first45);
        // The margin is the smaller of 256 bytes and the refused sample, so the file has room for
        // short headers but not for that sample. With 20,000 bytes in the first 45 and 900 in the
        // next, the size must be from 20,000 to 20,255.
        EXPECT_LT(size, first45 + std::min<std::int64_t>(first46, 256));
    }
    {
        SCOPED_TRACE("an audio copy held past 30 seconds: a warning, and the movie completes without it");
        // Declared first in the block, so it outlives the encoder and the step that refers to it.
        Gate gate;
        platform::core::ManualClock clock;
        // The clock is advanced below from inside runUntil's own condition, where the main
        // executor is already being run, so it must not drain that executor itself.
        clock.setDrainsMainExecutor(false);
        // Made here and not through `analysed`, which would give the encoder the default clock.
        auto encoder = MarivoltVideoEncoder::make(clock, fastSettings());
        runOnMain(encoder->analyzeSourceAsset(assetOf(source)));
        encoder->setQualityPercentage(100);
        Steps steps;
        // Receives the real copy as a task that has not been awaited and wraps it. While the
        // wrapper waits at the gate, its coroutine frame keeps the task, and the copying begins
        // only once the gate opens.
        steps.audioCopy = [&gate](platform::core::Task<void> copy) -> platform::core::Task<void> {
            co_await gate.pass();
            co_await std::move(copy);
        };
        encoder->setPassthroughSteps(steps);
        LogLines log;
        std::vector<std::string> events;
        bool done = false;
        auto movie = folder / "held-audio.mov";
        encoder->encodeVideo(assetOf(source), movie.string(), [&](const EncodingEvent& event) {
            events.push_back(eventText(event));
            done = event.kind != EncodingEvent::Kind::progress;
        });
        // Once the copy waits at the gate, the encoder's clock moves a second at a time, so the
        // remux's 30-second wait for the audio ends whenever it began.
        EXPECT_TRUE(MainExecutor::shared().runUntil(
            [&] {
                // Time stands still until the copy has reached the gate, so the time limit cannot
                // run out before there is a copy to wait for. After that each check moves it one
                // second, and some thirty checks are enough.
                if (gate.reached() && !done) {
                    clock.advance(std::chrono::seconds(1));
                }
                return done;
            },
            std::chrono::seconds(60)));
        MainExecutor::shared().runUntilIdle();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "event completed");
        EXPECT_TRUE(log.has("Passthrough audio copying timed out"));
        EXPECT_FALSE(log.has("Passthrough audio copying completed"));
        // The late sound must not cost any video: every source packet is in the movie.
        EXPECT_EQ(packetHashes(movie), packetHashes(source));
        gate.open(); // the held copy resumes into a finished input and ends
    }
    {
        SCOPED_TRACE("a written size read as 0: the ratio divides by 1");
        Steps steps;
        // Replaces only the reading of the size. The movie itself is written as usual, so the job
        // still completes.
        steps.writtenSize = [](const std::string&) { return std::int64_t(0); };
        auto encoder = remuxer(steps, false);
        auto run = encode(*encoder, assetOf(source), folder / "unsized.mov");
        EXPECT_EQ(run.lines.back(), "event completed");
        EXPECT_EQ(encoder->outputInfo()->actualFileSize.get(), 0);
        // With 1 as the divisor the ratio is the source's size itself: a source of 50,000 bytes
        // gives 50000.0.
        EXPECT_EQ(encoder->outputInfo()->actualCompressionRatio.get(),
                  double(encoder->sourceAsset()->fileSize.get()));
        // Makes sure the comparison above was not merely 0 with 0.
        EXPECT_GT(encoder->sourceAsset()->fileSize.get(), 0);
    }
}
