// Two faults of the re-encode, mended: a turned source is turned before it is scaled (never
// squeezed into the swapped size), and an HDR source is tone-mapped to the BT.709 its movie is
// tagged with (never left HDR under a BT.709 tag, washed out in every player).

#include "ReencodeFixture.hpp"

#include <cmath>

using namespace marivolt;
using namespace marivolt::test;

namespace {

// The first picture of a file as 8-bit grey at a size; ffmpeg turns pictures by their display
// matrix unless told not to.
std::string grey(const std::filesystem::path& file, int width, int height, bool autorotate = true,
                 const std::string& filter = "") {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
    if (!autorotate) {
        argv.push_back("-noautorotate");
    }
    std::string chain = (filter.empty() ? "" : filter + ",") + "scale=" + std::to_string(width) + ":" +
                        std::to_string(height) + ",format=gray";
    std::vector<std::string> rest = {"-i",  file.string(), "-frames:v", "1", "-vf",
                                     chain, "-f",          "rawvideo",  "-"};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return runTool(argv).value_or("");
}

double meanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) {
        return 1e9;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
    }
    return sum / double(a.size());
}

} // namespace

TEST_F(ReencodeTest, ATurnedSourceIsTurnedBeforeScaling) {
    auto landscape = clip("landscape.mp4", "320x180", "10", "0.5");
    auto portrait = folder / "portrait.mp4";
    ASSERT_TRUE(runTool({"ffmpeg", "-v", "error", "-y", "-i", landscape.string(), "-c", "copy",
                         "-metadata:s:v:0", "rotate=90", portrait.string()}));
    auto encoder = compress(portrait);
    EXPECT_EQ(encoder->outputInfo()->width.get(), 180);
    EXPECT_EQ(encoder->outputInfo()->height.get(), 320);
    auto movie = folder / "turned.mov";
    ASSERT_FALSE(write(*encoder, movie));
    auto ours = grey(movie, 180, 320);
    double upright = meanDifference(ours, grey(portrait, 180, 320));
    double squeezed = meanDifference(ours, grey(portrait, 180, 320, false));
    EXPECT_LT(upright, 12.0);
    EXPECT_GT(squeezed, 3 * upright + 10);
}

TEST_F(ReencodeTest, HDRSourcesAreToneMappedToTheBT709TheyAreTaggedWith) {
    for (std::string transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        auto source = makeMedia(folder, "hdr-" + transfer + ".mov",
                                {"-f",
                                 "lavfi",
                                 "-i",
                                 "color=c=0xB0B0B0:size=320x180:rate=10",
                                 "-t",
                                 "0.5",
                                 "-c:v",
                                 "libx265",
                                 "-preset",
                                 "ultrafast",
                                 "-pix_fmt",
                                 "yuv420p10le",
                                 "-x265-params",
                                 "log-level=error",
                                 "-color_primaries",
                                 "bt2020",
                                 "-color_trc",
                                 transfer,
                                 "-colorspace",
                                 "bt2020nc"});
        auto encoder = compress(source);
        auto movie = folder / ("sdr-" + transfer + ".mov");
        ASSERT_FALSE(write(*encoder, movie));
        EXPECT_EQ(probe(movie, "v:0", "stream=color_primaries"), "bt709");
        EXPECT_EQ(probe(movie, "v:0", "stream=color_transfer"), "bt709");
        auto ours = grey(movie, 320, 180);
        // The same mapping done by the tool, and the pixels left as they were.
        auto mapped =
            grey(source, 320, 180, true,
                 "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                 "zscale=t=bt709:m=bt709:r=full");
        auto unmapped = grey(source, 320, 180);
        ASSERT_EQ(ours.size(), mapped.size());
        ASSERT_EQ(ours.size(), unmapped.size());
        // A bright HDR grey: its brightness is that of the tone-mapped picture, not the dull one the
        // unmapped pixels give under a BT.709 tag.
        auto mean = [](const std::string& a) {
            double sum = 0;
            for (char c : a) {
                sum += static_cast<unsigned char>(c);
            }
            return sum / double(a.size());
        };
        double offMapped = std::abs(mean(ours) - mean(mapped));
        double offUnmapped = std::abs(mean(ours) - mean(unmapped));
        EXPECT_LT(offMapped, 4.0);
        // HLG is made to look nearly right on SDR screens; PQ's grey is far too dull unmapped.
        if (transfer == "smpte2084") {
            EXPECT_GT(offUnmapped, 20.0);
        }
    }
}
