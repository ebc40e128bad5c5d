// A group whose one drawing is a rectangle under a vertical gradient: Qt's fill gives each of its
// device rows one value, so the renderer draws it from two columns of its raster, tiled, in place
// of the raster (MARIVOLT_ROW_GROUPS_AS_RASTERS=1 draws the raster). The pictures must be the
// raster's byte for byte.

// At -O1 (the test sources' level) GCC 12 warns that the disengaged optional colour pair of a
// gradient stop's `Color` "may be used uninitialized" where `Color::opacity` is inlined; it reads
// the pair only when engaged.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

namespace platform::declarative::test {
namespace {

// The band as pages draw one behind their shelves: faint white from the vertical centre down.
LinearGradient faintBand() {
    return LinearGradient{Gradient({{Color::white().opacity(0.18), 0}, {Color::white().opacity(0.28), 1}}),
                          UnitPoint::center(), UnitPoint::bottom()};
}
// An opaque top over a translucent bottom, from edge to edge: both ways a pixel blends.
LinearGradient opaqueToTranslucent() {
    return LinearGradient{Gradient({{Color(graphics::Color::sRGB(0.9, 0.2, 0.1)), 0},
                                    {Color(graphics::Color::sRGB(0.1, 0.3, 0.9, 0.5)), 1}}),
                          UnitPoint::top(), UnitPoint::bottom()};
}
// Its position changes along both axes: rows are not of one value.
LinearGradient diagonal() {
    return LinearGradient{Gradient({{Color(graphics::Color::sRGB(0.9, 0.2, 0.1)), 0},
                                    {Color(graphics::Color::sRGB(0.1, 0.3, 0.9, 0.5)), 1}}),
                          UnitPoint::topLeading(), UnitPoint::bottomTrailing()};
}

struct Placement {
    double width, height, x, y;
};

// The group alone at `p` in a picture of `size`, over `beneath` when given.
graphics::Image picture(const LinearGradient& gradient, const Placement& p, double scale, Size size,
                        std::optional<AnyView> beneath, bool asRaster, double opacity = 1) {
    if (asRaster) {
        ::setenv("MARIVOLT_ROW_GROUPS_AS_RASTERS", "1", 1);
    } else {
        ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
    }
    std::vector<AnyView> layers;
    if (beneath) {
        layers.push_back(*beneath);
    }
    AnyView group = compositingGroup(styleView(gradient)).frame(p.width, p.height);
    layers.push_back((opacity < 1 ? group.opacity(opacity) : group).offset(p.x, p.y));
    auto view = host(AnyView(ZStack(Alignment::topLeading(), std::move(layers))).frame(size.width, size.height,
                                                                                     Alignment::topLeading()),
                     size);
    // Drawn twice: a fading group of one raster draws it straight onto the parent from its
    // second drawing on.
    ui::Renderer::renderToImage(*view, scale);
    auto image = ui::Renderer::renderToImage(*view, scale);
    ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
    return image;
}

// The first differing pixel of two pictures, or empty when every byte is the same.
std::string firstDifference(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return "sizes differ";
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            for (int x = 0; x < a.width(); ++x) {
                if (std::memcmp(a.row(y) + x * 4, b.row(y) + x * 4, 4) != 0) {
                    return "pixel " + std::to_string(x) + ", " + std::to_string(y);
                }
            }
        }
    }
    return {};
}

// How many device rows of the group at `p` hold, between its first column and its last, a pixel
// unlike the first column's.
int rowsNotAlike(const graphics::Image& image, const Placement& p, double scale) {
    const int left = int(std::floor(p.x * scale)), right = int(std::ceil((p.x + p.width) * scale)) - 1;
    const int top = int(std::floor(p.y * scale)), bottom = int(std::ceil((p.y + p.height) * scale));
    int differing = 0;
    for (int y = top; y < bottom && y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = left + 1; x < right; ++x) {
            if (std::memcmp(row + x * 4, row + left * 4, 4) != 0) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

const Placement kPlacements[] = {
    {121, 40, 0, 0},           // whole points
    {120.3, 40.25, 0, 0},      // ends on fractions of a pixel
    {64.0004, 33.5, 10.5, 7.5}, // a hair past a whole pixel, away from the corner
    {57.7, 21.3, 0.5, 0.25},   // a fractional top
};
const double kScales[] = {1, 1.5, 2};

// The renderer's premise, shown on the rasters it stands in for: a vertical gradient's fill gives
// every device row one value between the first and last columns, at any size, scale and place
// whose left edge is on a whole pixel; not a diagonal one, and not a fill whose left edge is on a
// fraction of a pixel (there the first column is only partly covered).
TEST(RowsAlikeGroups, VerticalGradientRastersHoldRowsOfOneValue) {
    for (double scale : kScales) {
        for (const auto& p : kPlacements) {
            std::ostringstream where;
            where << p.width << " x " << p.height << " at " << p.x << ", " << p.y << ", scale " << scale;
            const bool wholeLeft = p.x * scale == std::round(p.x * scale);
            for (const auto& gradient : {faintBand(), opaqueToTranslucent()}) {
                const auto image = picture(gradient, p, scale, {140, 60}, std::nullopt, true);
                if (wholeLeft) {
                    EXPECT_EQ(rowsNotAlike(image, p, scale), 0) << where.str();
                } else {
                    EXPECT_GT(rowsNotAlike(image, p, scale), 0) << where.str() << ": a partly covered first column";
                }
            }
            const auto slanted = picture(diagonal(), p, scale, {140, 60}, std::nullopt, true);
            EXPECT_GT(rowsNotAlike(slanted, p, scale), 0) << where.str() << ": a diagonal gradient";
        }
    }
}

// Over a picture beneath that changes along the rows (so every blend shows), the group drawn from
// its columns gives the raster's bytes; it is drawn so only where it lands pixel for pixel on
// whole device pixels (a translation, or the scale of 2), and never for a diagonal gradient.
TEST(RowsAlikeGroups, DrawnFromColumnsWithTheRastersBytes) {
    const AnyView beneath = styleView(LinearGradient{
        Gradient({{Color(graphics::Color::sRGB(0.1, 0.6, 0.2)), 0}, {Color(graphics::Color::sRGB(0.8, 0.1, 0.7, 0.6)), 1}}),
        UnitPoint::leading(), UnitPoint::trailing()});
    for (double scale : kScales) {
        for (const auto& p : kPlacements) {
            std::ostringstream where;
            where << p.width << " x " << p.height << " at " << p.x << ", " << p.y << ", scale " << scale;
            auto whole = [&](double v) { return v * scale == std::round(v * scale); };
            const bool pixelForPixel = (scale == 1 || scale == 2) && whole(p.x) && whole(p.y);
            for (const auto& gradient : {faintBand(), opaqueToTranslucent(), diagonal()}) {
                // Faded: a group for its opacity around it, which draws its one raster straight
                // onto the parent at that opacity.
                for (double opacity : {1.0, 0.47}) {
                    const bool vertical = gradient.startPoint.x == gradient.endPoint.x;
                    const auto raster = picture(gradient, p, scale, {140, 60}, beneath, true, opacity);
                    const auto before = ui::detail::rendererCounters().rowColumnGroups;
                    const auto columns = picture(gradient, p, scale, {140, 60}, beneath, false, opacity);
                    const auto drawn = ui::detail::rendererCounters().rowColumnGroups - before;
                    // Faded, the group around draws the band straight onto the parent at its
                    // opacity from its second drawing on where all of it lies on whole device
                    // pixels, or unscaled where its origin does (its size any); elsewhere it
                    // makes a raster of its own, in which the band lies on whole pixels, drawn
                    // once and then kept.
                    const bool onWholePixels = whole(p.x) && whole(p.y) && whole(p.x + p.width) && whole(p.y + p.height);
                    const bool straight = onWholePixels || (scale == 1 && whole(p.x) && whole(p.y));
                    const bool placed = opacity < 1 ? scale == 1 || scale == 2 : pixelForPixel;
                    const unsigned times = opacity < 1 && !straight ? 1u : 2u;
                    EXPECT_EQ(drawn, placed && vertical ? times : 0u) << where.str() << ", opacity " << opacity;
                    EXPECT_EQ(firstDifference(raster, columns), "") << where.str() << ", opacity " << opacity;
                }
            }
        }
    }
}

// What lies beneath a material over the group is known by the group's columns: a second picture
// of the same scene makes no backdrop again, and new colours in the group make it again (a key
// that missed them would show the old blur over the new band).
TEST(RowsAlikeGroups, MaterialAboveKeepsItsBackdropUntilTheColumnsChange) {
    auto scene = [](double opacity) {
        auto gradient = LinearGradient{Gradient({{Color::white().opacity(opacity), 0}, {Color::black(), 1}}),
                                       UnitPoint::top(), UnitPoint::bottom()};
        return AnyView(ZStack(Alignment::topLeading(),
                              {compositingGroup(styleView(gradient)).frame(120, 60),
                               materialBackground(Color::clear().frame(60, 30), Material::regular).offset(20, 10)}))
            .frame(120, 60, Alignment::topLeading());
    };
    ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
    auto view = host(scene(0.2), {120, 60});
    const auto columnsBefore = ui::detail::rendererCounters().rowColumnGroups;
    ui::Renderer::renderToImage(*view, 2);
    ui::Renderer::resetStatistics();
    const auto first = ui::Renderer::renderToImage(*view, 2);
    EXPECT_EQ(ui::Renderer::statistics().backdropsMade, 0u) << "nothing changed beneath the material";
    EXPECT_GE(ui::Renderer::statistics().backdropsReused, 1u);

    view->setRootView(scene(0.9));
    view->updateNow();
    ui::Renderer::resetStatistics();
    const auto kept = ui::Renderer::renderToImage(*view, 2);
    EXPECT_GE(ui::Renderer::statistics().backdropsMade, 1u) << "the band beneath changed colour";
    EXPECT_GE(ui::detail::rendererCounters().rowColumnGroups - columnsBefore, 3u);
    ui::Renderer::Options fresh;
    fresh.usesCaches = false;
    EXPECT_EQ(firstDifference(kept, ui::Renderer::renderToImage(*view, 2, std::nullopt, fresh)), "");
    // Beneath the material too (its middle).
    EXPECT_NE(std::memcmp(kept.row(40) + 100 * 4, first.row(40) + 100 * 4, 4), 0);
}

// New colours in the group make its columns again, and its tile with them, in memory the raster
// pool hands back (the old tile's, whose pixels it still holds): every pixel of the new tile is
// written, so the picture is the raster's of the new band, with no pixel of the old tile or of the
// poison the pool fills its memory with under MARIVOLT_POISON_RASTERS. Back to the first colours
// likewise, for a band as wide and tall as tiles come (the widest tile, 256 pixels) and a tall
// one (a page's, whose tile is narrower).
TEST(RowsAlikeGroups, ColumnsMadeAgainForNewColoursShowTheNewBandWholeInTheTileTheyTakeFromThePool) {
    ui::detail::setPoisonsRasters(true);
    auto band = [](double top, double bottom) {
        return LinearGradient{Gradient({{Color::white().opacity(top), 0}, {Color::white().opacity(bottom), 1}}),
                              UnitPoint::center(), UnitPoint::bottom()};
    };
    auto scene = [&](double top, double bottom, Size size) {
        return AnyView(ZStack(Alignment::topLeading(),
                              {AnyView(Color(graphics::Color::sRGB(0.1, 0.2, 0.3))).frame(size.width, size.height),
                               compositingGroup(styleView(band(top, bottom))).frame(size.width, size.height)}))
            .frame(size.width, size.height, Alignment::topLeading());
    };
    for (const Size size : {Size{300, 200}, Size{300, 2100}}) {
        std::ostringstream where;
        where << size.width << " x " << size.height;
        ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
        auto view = host(scene(0.03, 0.10, size), size);
        ui::Renderer::renderToImage(*view, 2);
        for (const auto& [top, bottom] : {std::pair{0.18, 0.28}, std::pair{0.03, 0.10}}) {
            view->setRootView(scene(top, bottom, size));
            view->updateNow();
            const auto before = ui::detail::rendererCounters().rowColumnGroups;
            const auto columns = ui::Renderer::renderToImage(*view, 2);
            EXPECT_EQ(ui::detail::rendererCounters().rowColumnGroups - before, 1u) << where.str();
            ::setenv("MARIVOLT_ROW_GROUPS_AS_RASTERS", "1", 1);
            ui::Renderer::Options fresh;
            fresh.usesCaches = false;
            const auto raster = ui::Renderer::renderToImage(*view, 2, std::nullopt, fresh);
            ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
            EXPECT_EQ(firstDifference(raster, columns), "") << where.str() << ", opacities " << top << " to " << bottom;
        }
    }
    ui::detail::setPoisonsRasters(std::nullopt);
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// A page as the Discover frame fades one: cards and a material over its band, the band the
// first thing its group's raster draws, the group at an opacity (so it is a raster of its own),
// over a base colour that can change beneath it.
struct BandedPage {
    Size band;       // the band's size, from the page's corner (the page is 300 x 200)
    double y = 0;    // where the page lies in the 300 x 160 picture (below 0 part of it is cut)
    bool material = false;
};

AnyView bandedPage(const BandedPage& page, double baseRed) {
    std::vector<AnyView> cards;
    for (int c = 0; c < 3; ++c) {
        cards.push_back(AnyView(RoundedRectangle(6)).foregroundColor(Color(graphics::Color::sRGB(0.2, 0.3 + 0.2 * c, 0.8, 0.7)))
                            .frame(70, 90));
    }
    std::vector<AnyView> rows{AnyView(HStack(VerticalAlignment::top, 12, std::move(cards)))};
    if (page.material) {
        rows.push_back(materialBackground(Color::clear().frame(90, 30), Material::regular));
    }
    AnyView content = AnyView(VStack(HorizontalAlignment::leading, 10, std::move(rows))).padding(17.25);
    AnyView banded = content.frame(300, 200, Alignment::topLeading())
                         .background(compositingGroup(styleView(faintBand())).frame(page.band.width, page.band.height),
                                     Alignment::topLeading())
                         .opacity(0.63);
    return AnyView(ZStack(Alignment::topLeading(), {AnyView(Color(graphics::Color::sRGB(baseRed, 0.25, 0.4))).frame(300, 160),
                                                    banded.offset(0, page.y)}))
        .frame(300, 160, Alignment::topLeading());
}

// The band is the first drawing of the page's raster, so the raster is not cleared under it and
// the band's columns are copied there in place of over the clear. Three pictures of the page (the
// base colour beneath changing from one to the next) are those of the same pictures drawn with
// the raster cleared first, byte for byte, with no pixel of the poison the raster pool fills its
// memory with: made whole, kept, drawn over the part that shows (a material in the page reads
// what changed beneath it, and part of the page is outside the picture), or with the band drawn
// as a raster after all (then what was left is cleared before it is drawn). A band smaller than
// the page leaves the rest to the clear. A page drawn afresh without kept rasters gives the same
// pictures too, but where a material over what changed is brought up to date (there its kept
// backdrop's rows differ from a fresh one's a little, with the clear or without).
TEST(RowsAlikeGroups, ABandDrawnFirstIsCopiedInPlaceOfItsRastersClear) {
    ui::detail::setPoisonsRasters(true);
    struct Case {
        const char* what;
        BandedPage page;
        double scale;
        bool bandAsRaster;
        unsigned copied; // of the three pictures, those whose page raster copied its band
    };
    const Case cases[] = {
        {"the band over all of the page", {{300, 200}, 0, false}, 2, false, 1},
        {"at one pixel a point", {{300, 200}, 0, false}, 1, false, 1},
        {"a band ending on a fraction of a pixel", {{240.3, 150.25}, 0, false}, 2, false, 1},
        {"part of the page above the picture, a material over what changes", {{300, 200}, -60, true}, 2, false, 3},
        {"the same at one pixel a point", {{300, 200}, -60.5, true}, 1, false, 3},
        {"the band drawn as a raster", {{300, 200}, -60, true}, 2, true, 0},
    };
    static constexpr double reds[] = {0.1, 0.7, 0.3};
    auto pictures = [](const Case& c, bool clearsFirst) {
        ui::detail::setClearsUnderRowGroups(clearsFirst);
        auto view = host(bandedPage(c.page, reds[0]), {300, 160});
        std::vector<graphics::Image> drawn;
        for (double red : reds) {
            view->setRootView(bandedPage(c.page, red));
            view->updateNow();
            drawn.push_back(ui::Renderer::renderToImage(*view, c.scale));
        }
        ui::detail::setClearsUnderRowGroups(std::nullopt);
        return drawn;
    };
    for (const auto& c : cases) {
        if (c.bandAsRaster) {
            ::setenv("MARIVOLT_ROW_GROUPS_AS_RASTERS", "1", 1);
        }
        const auto copiedBefore = ui::detail::rendererCounters().rowGroupsCopiedOverClear;
        const auto leftBefore = ui::detail::rendererCounters().rowGroupPixelsLeftUncleared;
        const auto copying = pictures(c, false);
        EXPECT_EQ(ui::detail::rendererCounters().rowGroupsCopiedOverClear - copiedBefore, c.copied) << c.what;
        EXPECT_GT(ui::detail::rendererCounters().rowGroupPixelsLeftUncleared - leftBefore, 0u) << c.what;
        const auto clearing = pictures(c, true);
        ui::detail::setClearsUnderRowGroups(true);
        ui::Renderer::Options fresh;
        fresh.usesCaches = false;
        for (std::size_t k = 0; k < copying.size(); ++k) {
            EXPECT_EQ(firstDifference(copying[k], clearing[k]), "") << c.what << ", picture " << k;
            const auto& picture = copying[k];
            const QImage drawn(picture.row(0), picture.width(), picture.height(), qsizetype(picture.bytesPerRow()),
                               QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(ui::detail::poisonedPixels(drawn, drawn.rect()), 0u) << c.what << ", picture " << k;
            if (k == 0 || !c.page.material) {
                auto afresh = host(bandedPage(c.page, reds[k]), {300, 160});
                EXPECT_EQ(firstDifference(picture, ui::Renderer::renderToImage(*afresh, c.scale, std::nullopt, fresh)), "")
                    << c.what << ", picture " << k << " against one drawn afresh";
            }
        }
        ui::detail::setClearsUnderRowGroups(std::nullopt);
        ::unsetenv("MARIVOLT_ROW_GROUPS_AS_RASTERS");
    }
    ui::detail::setPoisonsRasters(std::nullopt);
}

} // namespace
} // namespace platform::declarative::test
