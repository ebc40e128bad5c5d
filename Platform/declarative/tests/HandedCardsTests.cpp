// Cards of files' pictures coming in together (a search's grid) have their rasters made on the
// renderer's threads: the image view looks its kept decoded pixels up on the main thread first, so
// the pictures, the decodes asked for and the kept reductions reused are those of the walk making
// every raster itself, before the decodes arrive and after, with a stroked border or without.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

struct HandsOut {
    explicit HandsOut(bool on) { ui::detail::setHandsOutRasters(on); }
    ~HandsOut() { ui::detail::setHandsOutRasters(std::nullopt); }
};

void writePicture(const std::filesystem::path& path, int seed) {
    graphics::Image image(640, 400, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, {std::uint8_t(x * 3 + seed * 40), std::uint8_t(y * 5), std::uint8_t(60 + seed * 13), 255});
        }
    }
    const auto bytes = graphics::encodeJPEG(image, 0.9);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A card as the library's: the file's picture clipped to a rounded outline, the shadow of it, and
// with `border` a hairline stroked over the picture.
AnyView card(const std::shared_ptr<graphics::FileImage>& file, bool border) {
    auto face = AnyView(Image::referencing(file).resizable())
                    .frame(140.6, 87.875)
                    .clipShape(AnyShape(RoundedRectangle(9, RoundedCornerStyle::continuous)));
    if (border) {
        face = AnyView(face).overlay(
            AnyView(RoundedRectangle(9).strokeBorder(Color(graphics::Color::sRGB(1, 1, 1, 0.5)), 0.5)));
    }
    return shadow(AnyView(face), Color(graphics::Color::sRGB(0, 0, 0, 0.35)), 4, 0, 2);
}

struct Drawn {
    std::vector<graphics::Image> pictures; // before the decodes came, and after
    std::size_t decodesAsked = 0;
    std::size_t reductionsReused = 0;
    std::uint64_t handedOut = 0;
};

Drawn drawGrid(const std::vector<std::shared_ptr<graphics::FileImage>>& files, bool borders) {
    std::vector<AnyView> rows;
    for (std::size_t r = 0; r < files.size(); r += 4) {
        std::vector<AnyView> row;
        for (std::size_t k = r; k < std::min(files.size(), r + 4); ++k) {
            row.push_back(card(files[k], borders));
        }
        rows.push_back(AnyView(HStack(VerticalAlignment::center, 8.3, row)));
    }
    auto view = host(AnyView(VStack(HorizontalAlignment::leading, 11.25, rows)).padding(6.5), {640, 400});
    Drawn drawn;
    const auto asked = detail::fileImageDecodesAsked();
    const auto reused = detail::fileImageReductionsReused();
    const auto pixels = detail::fileImagePixelsDecoded();
    const auto handed = ui::detail::rendererCounters().rastersHandedOut;
    drawn.pictures.push_back(ui::Renderer::renderToImage(*view, 1));
    if (detail::fileImageDecodesAsked() > asked) {
        EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return detail::fileImagePixelsDecoded() > pixels; },
                                                          std::chrono::seconds(10)));
        core::MainExecutor::shared().runUntil(
            [&] { return detail::fileImageDecodesEnded() >= detail::fileImageDecodesAsked(); }, std::chrono::seconds(10));
        core::MainExecutor::shared().runUntilIdle();
    }
    drawn.pictures.push_back(ui::Renderer::renderToImage(*view, 1));
    drawn.decodesAsked = detail::fileImageDecodesAsked() - asked;
    drawn.reductionsReused = detail::fileImageReductionsReused() - reused;
    drawn.handedOut = ui::detail::rendererCounters().rastersHandedOut - handed;
    return drawn;
}

bool sameBytes(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            int n = 0, first = -1;
            for (int x = 0; x < a.width(); ++x) {
                if (std::memcmp(a.row(y) + 4 * x, b.row(y) + 4 * x, 4) != 0) {
                    ++n;
                    if (first < 0) {
                        first = x;
                    }
                }
            }
            ADD_FAILURE() << "row " << y << " differs at " << n << " pixels from x " << first;
            return false;
        }
    }
    return true;
}

// Each way on files of its own, so neither finds the other's kept reductions; then both again on
// files whose reductions are kept (the cards a search brings back). Cards whose border is a stroke
// are handed out too: a stroke is drawn through a raster of it whether or not it was met before on
// that thread, so its bytes at the cards' partly transparent corners are the walk's.
TEST(HandedCards, FilesCardsMadeOnTheRenderersThreadsShowWhatTheWalkShowsAndAskTheSameDecodes) {
    ui::detail::setRenderThreads(4);
    for (const bool borders : {false, true}) {
        const std::string kind = borders ? "stroked borders" : "no border";
        platform::foundation::TemporaryDirectory dir("marivolt-handed-cards");
        std::vector<std::shared_ptr<graphics::FileImage>> handedFiles, walkedFiles;
        for (int i = 0; i < 12; ++i) {
            const auto a = dir / ("handed-" + std::to_string(i) + ".jpg");
            const auto b = dir / ("walked-" + std::to_string(i) + ".jpg");
            writePicture(a, i);
            writePicture(b, i);
            handedFiles.push_back(graphics::FileImage::byReferencing(a));
            walkedFiles.push_back(graphics::FileImage::byReferencing(b));
        }
        for (const char* round : {"decoded anew", "kept reductions"}) {
            Drawn handed, walked;
            {
                HandsOut on(true);
                handed = drawGrid(handedFiles, borders);
            }
            {
                HandsOut off(false);
                walked = drawGrid(walkedFiles, borders);
            }
            const std::string where = kind + ", " + round;
            EXPECT_GT(handed.handedOut, 0u) << where;
            EXPECT_EQ(walked.handedOut, 0u) << where;
            EXPECT_EQ(handed.decodesAsked, walked.decodesAsked) << where;
            EXPECT_EQ(handed.reductionsReused, walked.reductionsReused) << where;
            ASSERT_EQ(handed.pictures.size(), walked.pictures.size());
            for (std::size_t k = 0; k < handed.pictures.size(); ++k) {
                EXPECT_TRUE(sameBytes(handed.pictures[k], walked.pictures[k])) << where << ", drawing " << k;
            }
        }
    }
    ui::detail::setRenderThreads(0);
}

} // namespace
} // namespace platform::declarative::test
