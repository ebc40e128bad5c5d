// Images written here must open in outside tools, and theirs here: Python's PIL for PNG, JPEG
// and WebP, the libheif command-line tools for HEIC.
#include "GraphicsTestSupport.hpp"

#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace platform::graphics;
using namespace graphics_test;

namespace {

// access() does not search PATH, so the tools are named by their full paths.
constexpr const char* kHeifEnc = "/usr/bin/heif-enc";
constexpr const char* kHeifConvert = "/usr/bin/heif-convert";
constexpr const char* kHeifInfo = "/usr/bin/heif-info";

// A 37x23 picture: a colour ramp with a dark square, half of it translucent when asked.
Image picture(bool translucent) {
    // The factors keep the channels within a byte: red ends at 36 * 6 = 216, green at 22 * 10 =
    // 220 and alpha at 60 + 22 * 8 = 236. The script in WeOpenWhatPilWrites builds the translucent
    // picture from the same formulas, and the two should change together.
    Image image(37, 23, PixelFormat::RGBA8);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            bool square = x > 5 && x < 15 && y > 4 && y < 12;
            Rgba8 p{std::uint8_t(x * 6), std::uint8_t(y * 10), std::uint8_t(square ? 20 : 200), 255};
            if (translucent && x >= 18) {
                p.a = std::uint8_t(60 + y * 8);
            }
            image.setPixel(x, y, p);
        }
    }
    return image;
}

// Raw RGBA bytes as PIL writes them, read back as an image of the given size.
Image rawRgba(const std::filesystem::path& path, int width, int height) {
    std::vector<std::uint8_t> bytes = readFile(path);
    // A wrong length is reported without stopping, since a function that returns a value can't use
    // ASSERT. The resize below then gives the image the byte count it needs, so the test goes on
    // to the comparison.
    EXPECT_EQ(bytes.size(), std::size_t(width) * std::size_t(height) * 4) << path;
    bytes.resize(std::size_t(width) * std::size_t(height) * 4);
    // The dump has no padding between rows, and passing 0 leaves the row length to the image.
    return Image(width, height, PixelFormat::RGBA8, 0, std::move(bytes));
}

// Averages the difference over the four channels on the 0 to 255 scale. Skipped transparent pixels
// add nothing but still count in the divisor, so a tolerance of 1 means one step per channel over
// the whole picture.
double meanAbsoluteError(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        ADD_FAILURE() << a.width() << "x" << a.height() << " vs " << b.width() << "x" << b.height();
        // Far above the tolerances used here, so the caller's own check fails too.
        return 1e9;
    }
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.a == 0 && q.a == 0) {
                continue; // the colour of a fully transparent pixel is not kept by every codec
            }
            total += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    }
    return total / (4.0 * a.width() * a.height());
}

// Gives each test its own temporary folder, where both sides exchange files, and a way to run a
// Python script against it. The skip in SetUp covers the tests that run no script as well: without
// PIL, the HEIF test doesn't run either.
class InteropTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pythonHasPil()) {
            GTEST_SKIP() << "Debian's /usr/bin/python3 with PIL is missing (scripts/setup installs it)";
        }
    }
    // Writes the script into the folder and runs it with the folder as sys.argv[1] and the extra
    // arguments from sys.argv[2] on. Each call overwrites the previous script.py. A failing script
    // is reported with its output but doesn't end the test, so missing result files can show up as
    // further failures after it.
    RunResult python(const std::string& script, const std::vector<std::string>& args = {}) {
        std::filesystem::path file = dir / "script.py";
        writeFile(file, std::vector<std::uint8_t>(script.begin(), script.end()));
        std::vector<std::string> argv = {kPython, file.string(), dir.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 0) << r.output;
        return r;
    }
    TempDir dir;
};

} // namespace

TEST_F(InteropTests, PilOpensWhatWeWrite) {
    struct Case {
        std::string file;
        std::vector<std::uint8_t> bytes;
        Image original;
        double tolerance;
    };
    Image opaque = picture(false), translucent = picture(true);
    // JPEG has no alpha, and encodeJPEG is expected to composite onto black. Premultiplied colour
    // already is that composite: red 108 at alpha 60 becomes 108 * 60 / 255, about 25.
    Image flattened = translucent.converted(PixelFormat::RGBA8Premultiplied);
    for (int y = 0; y < flattened.height(); ++y) {
        for (int x = 0; x < flattened.width(); ++x) {
            // Writes the stored alpha byte directly, so the premultiplied colour beside it stays
            // as it is. With alpha 255, pixel() then returns that colour without dividing it.
            flattened.mutableRow(y)[x * 4 + 3] = 255; // the colour composited onto black
        }
    }
    // Tolerances follow the loss on the way: none for lossless files made from straight alpha, one
    // step where premultiplying rounded the colours, and more for the lossy codecs.
    std::vector<Case> cases = {
        {"ours.png", encodePNG(translucent.converted(PixelFormat::BGRA8Premultiplied)), translucent, 1},
        {"ours-opaque.png", encodePNG(opaque), opaque, 0},
        {"ours.jpg", encodeJPEG(translucent, 0.95), flattened, 3},
        {"ours.webp", encodeWebP(translucent, 0.95), translucent, 4},
        {"ours-lossless.webp", encodeWebP(translucent, 1, true), translucent, 0},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        writeFile(dir / c.file, c.bytes);
        names.push_back(c.file);
    }
    // PIL dumps its decoded pixels as raw bytes, so the comparison doesn't depend on the decoders
    // tested elsewhere in this file.
    python(R"(
import sys
from PIL import Image
folder = sys.argv[1]
for name in sys.argv[2:]:
    image = Image.open(folder + '/' + name)
    image.load()
    image.convert('RGBA').save(folder + '/' + name + '.rgba.png')
    open(folder + '/' + name + '.rgba', 'wb').write(image.convert('RGBA').tobytes())
)",
           names);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_LE(meanAbsoluteError(rawRgba(dir / (c.file + ".rgba"), 37, 23), c.original), c.tolerance);
    }
}

TEST_F(InteropTests, WeOpenWhatPilWrites) {
    // The pixel list runs row by row, as putdata expects. Most dumps come from reopening the saved
    // file, so coding loss is on both sides and only differences between the decoders remain. The
    // animated files are compared with the base picture itself, which is their first frame and is
    // stored without loss. The .size files record the upright size, which for orientations 5 to 8
    // is 23 x 37.
    python(R"(
import sys
from PIL import Image, ImageOps
folder = sys.argv[1]
base = Image.new('RGBA', (37, 23))
base.putdata([(x * 6, y * 10, 20 if 5 < x < 15 and 4 < y < 12 else 200, 255 if x < 18 else 60 + y * 8)
              for y in range(23) for x in range(37)])
def dump(name, image):
    open(folder + '/' + name + '.rgba', 'wb').write(image.convert('RGBA').tobytes())
    open(folder + '/' + name + '.size', 'w').write('%d %d' % image.size)
files = {
    'pil.png': dict(format='PNG'),
    'pil.jpg': dict(format='JPEG', quality=95),
    'pil.webp': dict(format='WEBP', quality=95),
    'pil-lossless.webp': dict(format='WEBP', lossless=True),
}
for name, options in files.items():
    image = base.convert('RGB') if options['format'] == 'JPEG' else base
    image.save(folder + '/' + name, **options)
    dump(name, Image.open(folder + '/' + name))
# Print files: CMYK, stored with an Adobe marker.
base.convert('RGB').convert('CMYK').save(folder + '/pil-cmyk.jpg', quality=95)
dump('pil-cmyk.jpg', Image.open(folder + '/pil-cmyk.jpg'))
# Two frames: we decode the first.
second = Image.new('RGBA', (37, 23), (0, 255, 0, 255))
base.save(folder + '/pil-anim.png', save_all=True, append_images=[second])
base.save(folder + '/pil-anim.webp', save_all=True, append_images=[second], lossless=True)
dump('pil-anim.png', base)
dump('pil-anim.webp', base)
# Every orientation, upright as PIL turns it.
for orientation in range(1, 9):
    exif = Image.Exif()
    exif[0x0112] = orientation
    for ext, options in (('jpg', dict(quality=95)), ('webp', dict(lossless=True))):
        name = 'orient%d.%s' % (orientation, ext)
        source = base.convert('RGB') if ext == 'jpg' else base
        source.save(folder + '/' + name, exif=exif, **options)
        dump(name, ImageOps.exif_transpose(Image.open(folder + '/' + name)))
)");
    struct Case {
        std::string file;
        double tolerance;
        std::size_t frames;
    };
    // Lossless files must match exactly; lossy ones may differ by one step, as decoders round
    // differently.
    std::vector<Case> cases = {{"pil.png", 0, 1},      {"pil-cmyk.jpg", 1, 1},      {"pil.jpg", 1, 1},
                               {"pil.webp", 1, 1},     {"pil-lossless.webp", 0, 1}, {"pil-anim.png", 0, 2},
                               {"pil-anim.webp", 0, 2}};
    for (int o = 1; o <= 8; ++o) {
        cases.push_back({"orient" + std::to_string(o) + ".jpg", 1, 1});
        cases.push_back({"orient" + std::to_string(o) + ".webp", 0, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> sizeText = readFile(dir / (c.file + ".size"));
        int w = 0, h = 0;
        // The text from the file has no terminating zero, so it goes through a std::string before
        // sscanf. Without both numbers the checks below would have no size to compare with.
        ASSERT_EQ(std::sscanf(std::string(sizeText.begin(), sizeText.end()).c_str(), "%d %d", &w, &h), 2);
        ImageSource source = ImageSource::fromFile((dir / c.file).string());
        ASSERT_TRUE(source.isValid());
        EXPECT_EQ(source.count(), c.frames);
        // For orientation 6, PIL's size is 23 x 37 while the file stores 37 x 23, so the sides
        // must be swapped here.
        EXPECT_EQ(source.properties()->orientedWidth(), w);
        EXPECT_EQ(source.properties()->orientedHeight(), h);
        // decodeImage has to return the picture upright. A missed quarter turn fails on the size,
        // and a missed mirroring or half turn, which keeps the size, fails on the pixels.
        EXPECT_LE(meanAbsoluteError(decodeImage(source), rawRgba(dir / (c.file + ".rgba"), w, h)),
                  c.tolerance);
    }
}

TEST_F(InteropTests, HeifToolsOpenWhatWeWriteAndTheirsOpenHere) {
    // One missing tool skips the whole test, as both directions are checked in it.
    for (const char* tool : {kHeifEnc, kHeifConvert, kHeifInfo}) {
        if (access(tool, X_OK) != 0) {
            GTEST_SKIP() << tool << " is missing (package libheif-examples, scripts/setup installs it)";
        }
    }
    Image opaque = picture(false);
    // A second, larger picture gives the encoder something to make a thumbnail from.
    Image large(400, 300, PixelFormat::RGBA8);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            large.setPixel(x, y, {std::uint8_t(x * 255 / 400), std::uint8_t(y * 255 / 300), 128, 255});
        }
    }

    // Ours, through heif-convert into PNG, read back here.
    writeFile(dir / "ours.heic", encodeHEIC(opaque, 0.95));
    // The last argument asks for an embedded thumbnail, which heif-info must list further down.
    writeFile(dir / "ours-thumb.heic", encodeHEIC(large, 0.8, true));
    for (const char* name : {"ours.heic", "ours-thumb.heic"}) {
        SCOPED_TRACE(name);
        std::filesystem::path png = dir / (std::string(name) + ".png");
        // heif-convert picks the output format from the file extension, so the name has to end in
        // .png.
        RunResult converted = run({kHeifConvert, (dir / name).string(), png.string()});
        ASSERT_EQ(converted.status, 0) << converted.output;
        Image back = decodeImage(readFile(png));
        // PNG adds no loss of its own, so the tolerance is there for the HEIC coding. For the file
        // with a thumbnail, the size check also shows that the full picture was converted.
        EXPECT_LE(meanAbsoluteError(back, std::string(name) == "ours.heic" ? opaque : large), 4);
    }
    RunResult info = run({kHeifInfo, (dir / "ours-thumb.heic").string()});
    ASSERT_EQ(info.status, 0) << info.output;
    // The main image must keep its full size beside the thumbnail.
    EXPECT_NE(info.output.find("400x300"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("thumbnail"), std::string::npos) << info.output;

    // Theirs: heif-enc from a PNG written here, with alpha.
    Image translucent = picture(true);
    writeFile(dir / "source.png", encodePNG(translucent));
    RunResult encoded =
        run({kHeifEnc, "-q", "95", "-o", (dir / "theirs.heic").string(), (dir / "source.png").string()});
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    ImageSource source = ImageSource::fromFile((dir / "theirs.heic").string());
    ASSERT_TRUE(source.isValid());
    EXPECT_EQ(source.format(), ImageFormat::heic);
    EXPECT_EQ(source.properties(), (ImageProperties{37, 23, 1, true}));
    // The picture has been through lossy coding at quality 95, alpha included, so an exact match
    // can't be expected.
    EXPECT_LE(meanAbsoluteError(decodeImage(source), translucent), 5);
}

TEST_F(InteropTests, ResizeAgreesWithPilLanczos) {
    Image source = picture(false);
    // PNG is lossless, so PIL and resized() start from identical pixels.
    writeFile(dir / "source.png", encodePNG(source));
    Image big(1001, 599, PixelFormat::RGBA8);
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            // Smooth fields with some detail; hard edges would mostly measure the other side's
            // 8-bit intermediate rounding and clipping.
            double g = 128 + 100 * std::sin(x / 40.0) * std::cos(y / 30.0);
            double a = 200 + 55 * std::sin(x / 90.0 + y / 70.0);
            // The ramps divide by the last index, 1000 and 598, so they reach exactly 255 at the
            // far edges.
            big.setPixel(x, y,
                         {std::uint8_t(x * 255 / 1000), std::uint8_t(g), std::uint8_t(y * 255 / 598),
                          std::uint8_t(a)});
        }
    }
    writeFile(dir / "big.png", encodePNG(big));
    python(R"(
import sys
from PIL import Image
folder = sys.argv[1]
image = Image.open(folder + '/source.png').convert('RGBA')
for w, h in ((11, 7), (80, 50)):
    open('%s/%dx%d.rgba' % (folder, w, h), 'wb').write(image.resize((w, h), Image.LANCZOS).tobytes())
big = Image.open(folder + '/big.png').convert('RGBA')
for w, h in ((50, 30), (7, 4)):
    open('%s/big-%dx%d.rgba' % (folder, w, h), 'wb').write(big.resize((w, h), Image.LANCZOS).tobytes())
)");
    // From 37 x 23, the first size is a reduction and the second an enlargement. The sizes here
    // must match those in the script, which names its files after them.
    for (auto [w, h] : {std::pair{11, 7}, {80, 50}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image theirs = rawRgba(dir / (std::to_string(w) + "x" + std::to_string(h) + ".rgba"), w, h);
        EXPECT_LE(meanAbsoluteError(resized(source, w, h), theirs), 1.5);
    }
    // Large reductions take the block-averaging path first (odd sizes leave partial blocks).
    for (auto [w, h] : {std::pair{50, 30}, {7, 4}}) {
        // The reductions are about 20 to 1 and 145 to 1 per side.
        SCOPED_TRACE("big to " + std::to_string(w) + "x" + std::to_string(h));
        Image theirs = rawRgba(dir / ("big-" + std::to_string(w) + "x" + std::to_string(h) + ".rgba"), w, h);
        EXPECT_LE(meanAbsoluteError(resized(big, w, h), theirs), 1.5);
    }
}
