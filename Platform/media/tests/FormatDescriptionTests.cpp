// Format descriptions and data rates of real files, against what ffprobe reads from the same files.

#include "MediaFixtures.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/media/Asset.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace platform::media;
using namespace platform::media::testing;

namespace {

// Runs the task on the thread pool while the test's thread waits for it. An error in the task
// comes out of this call as an exception, and a timeout is recorded before the result is asked
// for.
template <class T> T await(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(std::chrono::seconds(30)));
    return handle.result();
}

// Gives one field of one stream as ffprobe prints it, without its key. Output is cut at the first
// line break; with no line break, find gives npos and the whole text is kept. A failed run gives
// an empty string.
std::string probeStream(const std::filesystem::path& file, const std::string& stream,
                        const std::string& entry) {
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                        "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string value = out.value_or("");
    return value.substr(0, value.find('\n'));
}

// The extradata ffprobe prints with -show_data: lines of "offset: hex groups  text".
std::vector<std::uint8_t> probeExtradata(const std::filesystem::path& file, const std::string& stream) {
    auto out = runTool(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_data", "-show_streams", file.string()});
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(out.value_or(""));
    std::string line;
    // Set once the extradata heading has been seen; the lines before it describe other fields and
    // are skipped.
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == "extradata=") {
            inside = true;
            continue;
        }
        if (!inside) {
            continue;
        }
        // A row starts with eight offset digits and a colon, as in "00000000: 0164 001f ...". The
        // first line of another shape ends the dump. The length test comes first because line[8]
        // and substr(10) need it.
        if (line.size() < 10 || line[8] != ':') {
            break;
        }
        // Sixteen bytes are printed as eight groups of four digits, each with a space: 8 x 5 = 40
        // columns. The text column after them must stay out, since its letters a to f would pass
        // for hex digits.
        std::string hex = line.substr(10, 40);
        std::string digits;
        for (char c : hex) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += c;
            }
        }
        // Two digits make a byte, so "0164" gives 0x01 and 0x64. The bound i + 1 keeps a lone last
        // digit from being read as a pair.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

// Makes a file in the folder from the given ffmpeg arguments and returns its path. The output name
// goes last, since ffmpeg applies options to the file named after them. A failed run throws, which
// ends the test instead of letting it go on without its file.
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

} // namespace

TEST(FormatDescriptionTest, SampleEntriesAndConfigurationRecordsMatchFfprobe) {
    MEDIA_REQUIRE_FFMPEG();
    TemporaryFolder folder;
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25", "-t", "1"};
    // Adds to a copy, so the shared input arguments stay the same for the next case.
    auto with = [&](std::vector<std::string> more) {
        auto all = video;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        std::string file;
        std::vector<std::string> args;
        std::string code;
        std::string atom; // empty: no configuration atom
    };
    const std::vector<Case> cases = {
        {"h264.mp4", with({"-c:v", "libx264", "-pix_fmt", "yuv420p"}), "avc1", "avcC"},
        {"hvc1.mov", with({"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"}), "hvc1",
         "hvcC"},
        {"hev1.mp4", with({"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hev1"}), "hev1",
         "hvcC"},
        // WebM names no sample entry: VP9 gets the code a movie gives it, and no atom.
        {"vp9.webm", with({"-c:v", "libvpx-vp9", "-deadline", "realtime"}), "vp09", ""},
        // A raw stream's extradata is parameter sets, not a configuration record; its code is the
        // one a movie gives HEVC with parameter sets in the stream.
        {"raw.hevc", with({"-c:v", "libx265", "-x265-params", "log-level=error"}), "hev1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto file = encode(folder, c.file, c.args);
        auto asset = URLAsset::make(file.string());
        auto tracks = await(asset->loadTracks(MediaType::video));
        ASSERT_EQ(tracks.size(), 1u);
        auto descriptions = await(tracks[0]->loadFormatDescriptions());
        ASSERT_EQ(descriptions.size(), 1u);
        const FormatDescription& d = descriptions[0];
        EXPECT_EQ(d.mediaType, MediaType::video);
        EXPECT_EQ(fourCharCodeString(d.mediaSubType), c.code);
        std::string tag = probeStream(file, "v:0", "codec_tag_string");
        // ffprobe prints this for a tag of zero, when the container names no sample entry. There
        // is then nothing to compare with, and the expected code in the table is the sole check.
        if (tag != "[0][0][0][0]") {
            EXPECT_EQ(fourCharCodeString(d.mediaSubType), tag);
        }
        if (c.atom.empty()) {
            EXPECT_FALSE(d.extensions.has_value());
            continue;
        }
        // Both optionals must be set before the line below dereferences them.
        ASSERT_TRUE(d.extensions && d.extensions->sampleDescriptionExtensionAtoms);
        const auto& atoms = *d.extensions->sampleDescriptionExtensionAtoms;
        // One atom and no other, so an extra entry fails even when the expected one is right.
        ASSERT_EQ(atoms.size(), 1u);
        ASSERT_TRUE(atoms.count(c.atom));
        // An atom's value is a variant; get_if gives null when it holds something other than
        // bytes.
        const auto* record = std::get_if<std::vector<std::uint8_t>>(&atoms.at(c.atom));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(*record, probeExtradata(file, "v:0"));
        // The size is a separate field in ffprobe's output, so a dump that was read short by
        // probeExtradata cannot pass unnoticed.
        EXPECT_EQ(std::to_string(record->size()), probeStream(file, "v:0", "extradata_size"));
    }
}

TEST(FormatDescriptionTest, DataRateComesFromTheIndexAndMatchesFfprobe) {
    MEDIA_REQUIRE_FFMPEG();
    TemporaryFolder folder;
    // Sound and picture share one file, so each track's rate has to be counted from its own
    // samples and not from the file's size.
    auto movie = encode(folder, "av.mov",
                        {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-b:v", "400k",
                         "-c:a", "aac", "-b:a", "96k"});
    auto asset = URLAsset::make(movie.string());
    // ffprobe divides by the media's whole length; an AAC track's length counts the encoder's
    // 1024 priming samples, which its edit list (the track's duration here) leaves out.
    for (auto [type, stream, tolerance] :
         {std::tuple{MediaType::video, "v:0", 1e-4}, std::tuple{MediaType::audio, "a:0", 0.02}}) {
        SCOPED_TRACE(stream);
        auto tracks = await(asset->loadTracks(type));
        ASSERT_EQ(tracks.size(), 1u);
        double expected = std::stod(probeStream(movie, stream, "bit_rate"));
        // The margin is relative, plus 1 for rounding: at 400000 bits a second the video may be
        // off by 41. For the sound, 1024 priming samples against 2 s at 48 kHz (96000 samples) are
        // about 1.1 percent, within the 2 percent allowed.
        EXPECT_NEAR(await(tracks[0]->loadEstimatedDataRate()), expected, expected * tolerance + 1);
    }
    auto audio = await(asset->loadTracks(MediaType::audio));
    auto descriptions = await(audio[0]->loadFormatDescriptions());
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(fourCharCodeString(descriptions[0].mediaSubType), "mp4a");
    EXPECT_EQ(descriptions[0].mediaType, MediaType::audio);
}
