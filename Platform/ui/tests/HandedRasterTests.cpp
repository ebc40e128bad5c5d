// The new rasters of one drawing that may be made on any thread (a grid's cards coming in) are
// made on the renderer's threads before the walk composites them: the pictures byte for byte
// those of the walk making every raster itself and of a drawing with no kept state at all, the
// renderer's statistics the same, views that do not say they draw on any thread left to the walk.

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

struct Threads {
    explicit Threads(int n) { detail::setRenderThreads(n); }
    ~Threads() { detail::setRenderThreads(0); }
};

struct HandsOut {
    explicit HandsOut(bool on) { detail::setHandsOutRasters(on); }
    ~HandsOut() { detail::setHandsOutRasters(std::nullopt); }
};

std::shared_ptr<const graphics::Image> noiseContents(int w, int h, unsigned seed) {
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::BGRA8Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->mutableRow(y));
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(int(random() % 256), int(random() % 256), int(random() % 256), 255);
        }
    }
    return image;
}

// The threads that ran draw() for the test's views.
std::atomic<int> drawsOffTheTestThread{0};
std::thread::id testThread;

void noteThread() {
    if (std::this_thread::get_id() != testThread) {
        drawsOffTheTestThread.fetch_add(1, std::memory_order_relaxed);
    }
}

// A card's hairline border, lightened over the face, as the grid's cards draw theirs.
class BorderView final : public View {
public:
    using View::View;
    void draw(GraphicsContext& context) override {
        noteThread();
        auto& p = context.painter();
        const auto b = bounds();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 140), 0.5));
        p.drawRoundedRect(QRectF(0.25, 0.25, b.width() - 0.5, b.height() - 0.5), 9, 9);
        p.restore();
    }
    bool drawsOnAnyThread(double) override { return true; }
};

// A caption drawn with Qt's text, from a string the view holds.
class CaptionView final : public View {
public:
    CaptionView(Rect frame, std::string text, bool anyThread)
        : View(frame), text_(std::move(text)), anyThread_(anyThread) {}
    void draw(GraphicsContext& context) override {
        noteThread();
        context.drawText(text_, {2, 1}, 11, Color::sRGB(0.95, 0.9, 0.8));
    }
    bool drawsOnAnyThread(double) override { return anyThread_; }

private:
    std::string text_;
    bool anyThread_;
};

Path rounded(double w, double h, double r) {
    Path path;
    path.addRoundedRect(Rect(0, 0, w, h), CornerRadii::all(r));
    return path;
}

// A card: a shadow group holding the face (a picture clipped to a rounded outline) and its border
// (lightened at 0.6), a caption beside it, at places on fractions of a point.
std::shared_ptr<View> card(int i, bool captionAnyThread, unsigned seed = 100) {
    const double w = 140.6, h = 87.875;
    auto cell = std::make_shared<View>(Rect(8 + (i % 6) * 148.3, 6.5 + (i / 6) * 111.25, w, h + 20));
    auto shadowGroup = std::make_shared<View>(Rect(0, 0, w, h));
    shadowGroup->layer()->setShadowOpacity(0.35);
    shadowGroup->layer()->setShadowRadius(4);
    shadowGroup->layer()->setShadowOffset({0, 2});
    shadowGroup->layer()->setShadowColor(Color::black());
    auto face = std::make_shared<View>(Rect(0, 0, w, h));
    face->layer()->setClipPath(rounded(w, h, 9));
    auto picture = std::make_shared<View>(Rect(0, 0, w, h));
    picture->layer()->setContents(noiseContents(70, 44, seed + unsigned(i)));
    face->addSubview(picture);
    auto border = std::make_shared<BorderView>(Rect(0, 0, w, h));
    border->layer()->setOpacity(0.6);
    border->layer()->setBlendMode(BlendMode::plusLighter);
    shadowGroup->addSubview(face);
    shadowGroup->addSubview(border);
    cell->addSubview(shadowGroup);
    cell->addSubview(std::make_shared<CaptionView>(Rect(0, h + 2, 110, 15), "Card " + std::to_string(i),
                                                   captionAnyThread));
    return cell;
}

std::shared_ptr<View> grid(int cards, bool captionsAnyThread) {
    auto root = std::make_shared<View>(Rect(0, 0, 900, 60 + (cards / 6 + 1) * 111.25));
    root->layer()->setBackgroundColor(Color::sRGB(0.12, 0.13, 0.15));
    for (int i = 0; i < cards; ++i) {
        root->addSubview(card(i, captionsAnyThread));
    }
    return root;
}

bool sameBytes(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        ADD_FAILURE() << "sizes differ";
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            ADD_FAILURE() << "row " << y << " differs";
            return false;
        }
    }
    return true;
}

struct Drawn {
    graphics::Image picture;
    Renderer::Statistics statistics;
    std::uint64_t handedOut = 0;
};

Drawn draw(View& root, double scale, bool caches = true) {
    Renderer::resetStatistics();
    const auto before = detail::rendererCounters().rastersHandedOut;
    Renderer::Options options;
    options.usesCaches = caches;
    Drawn drawn;
    drawn.picture = Renderer::renderToImage(root, scale, Color::sRGB(0.2, 0.3, 0.4), options);
    drawn.statistics = Renderer::statistics();
    drawn.handedOut = detail::rendererCounters().rastersHandedOut - before;
    return drawn;
}

TEST(HandedRasters, ManyNewRastersMadeOnTheRenderersThreadsShowWhatTheWalkMakingThemShows) {
    testThread = std::this_thread::get_id();
    Threads threads(4);
    drawsOffTheTestThread = 0;
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const bool captionsAnyThread : {true, false}) {
            Drawn handed, walked;
            auto handedRoot = grid(36, captionsAnyThread);
            {
                HandsOut on(true);
                handed = draw(*handedRoot, scale);
            }
            {
                HandsOut off(false);
                walked = draw(*grid(36, captionsAnyThread), scale);
            }
            const std::string where = "at " + std::to_string(scale) + (captionsAnyThread ? ", captions too" : "");
            // Each card's shadow group is made ahead, and its caption when the caption says it may be.
            EXPECT_EQ(handed.handedOut, captionsAnyThread ? 72u : 36u) << where;
            EXPECT_EQ(walked.handedOut, 0u) << where;
            EXPECT_TRUE(sameBytes(handed.picture, walked.picture)) << where;
            EXPECT_EQ(handed.statistics.rastersMade, walked.statistics.rastersMade) << where;
            EXPECT_EQ(handed.statistics.rastersReused, walked.statistics.rastersReused) << where;
            EXPECT_EQ(handed.statistics.nodesDrawn, walked.statistics.nodesDrawn) << where;
            EXPECT_EQ(handed.statistics.rasterPixels, walked.statistics.rasterPixels) << where;
            EXPECT_EQ(handed.statistics.shadowsMade + handed.statistics.shadowsReused,
                      walked.statistics.shadowsMade + walked.statistics.shadowsReused)
                << where;

            // Drawn again, every raster is kept: nothing is handed out, the same picture shows.
            HandsOut on(true);
            const Drawn again = draw(*handedRoot, scale);
            EXPECT_EQ(again.handedOut, 0u) << where;
            EXPECT_EQ(again.statistics.rastersMade, 0u) << where;
            EXPECT_TRUE(sameBytes(again.picture, walked.picture)) << where;
        }
    }
    EXPECT_GT(drawsOffTheTestThread.load(), 0); // the views drew on the renderer's threads too
}

// Half the cards leave and new ones with other pictures come in at their places; one card kept from
// the first drawing changes its border's opacity.
void comeAndGo(View& root) {
    auto children = root.subviews();
    for (std::size_t i = 0; i < children.size(); i += 2) {
        children[i]->removeFromSuperview();
    }
    for (int i = 0; i < int(children.size()); i += 2) {
        root.addSubview(card(i, true, 500)); // at the place of the one that left, another picture
    }
    children[1]->subviews()[0]->subviews()[1]->layer()->setOpacity(0.3);
}

TEST(HandedRasters, CardsComingInBesideKeptOnesShowWhatADrawingWithoutKeptStateShows) {
    Threads threads(4);
    for (const double scale : {1.0, 2.0}) {
        HandsOut on(true);
        auto root = grid(24, true);
        EXPECT_EQ(draw(*root, scale).handedOut, 48u);
        comeAndGo(*root);
        const Drawn next = draw(*root, scale);
        // The new cards' shadow groups and captions; the changed card's group is made by the walk
        // (a raster kept before is made again where it is).
        EXPECT_EQ(next.handedOut, 24u);
        HandsOut off(false);
        auto fresh = grid(24, true);
        comeAndGo(*fresh);
        EXPECT_TRUE(sameBytes(next.picture, draw(*fresh, scale).picture)) << scale;
    }
}

// A scene of what the walk draws in place beside kept rasters and new ones: a large box (a leaf
// that may be drawn on any thread) whose height flips at every drawing, so the walk draws it in
// place; a strip clipped to its bounds whose lower cards lie outside the clip, culled by the walk;
// cards kept from the drawing before and new ones coming in. The rasters made ahead are exactly
// those the walk makes: as many, with as many pixels, as the walk alone makes in the same scene.
struct InPlaceScene {
    std::shared_ptr<View> root, box, strip;
    int added = 0;
};

InPlaceScene inPlaceScene() {
    InPlaceScene scene;
    scene.root = std::make_shared<View>(Rect(0, 0, 900, 800));
    scene.root->layer()->setBackgroundColor(Color::sRGB(0.12, 0.13, 0.15));
    scene.box = std::make_shared<BorderView>(Rect(10, 10, 860, 380));
    scene.root->addSubview(scene.box);
    scene.strip = std::make_shared<View>(Rect(0, 400, 900, 220));
    scene.strip->layer()->setClipPath(rounded(900, 220, 0)); // a clip along its bounds: drawn in place
    for (int i = 0; i < 18; ++i) {
        scene.strip->addSubview(card(i, true)); // rows 0 and 1 inside the clip, row 2 outside
    }
    scene.root->addSubview(scene.strip);
    return scene;
}

// The box's height flips, and four new cards come into the strip's first row over the old ones.
void nextDrawing(InPlaceScene& scene) {
    auto f = scene.box->frame();
    scene.box->setFrame(Rect(f.origin.x, f.origin.y, f.width(), f.height() == 380 ? 350 : 380));
    for (int i = 0; i < 4; ++i) {
        scene.strip->addSubview(card((scene.added + i) % 6, true, 700 + unsigned(scene.added + i)));
    }
    scene.added += 4;
}

TEST(HandedRasters, TheRastersMadeAheadAreExactlyThoseTheWalkMakes) {
    Threads threads(4);
    for (const double scale : {1.0, 2.0}) {
        auto handed = inPlaceScene(), walked = inPlaceScene();
        for (int n = 0; n < 5; ++n) {
            const std::string where = "at " + std::to_string(scale) + ", drawing " + std::to_string(n);
            Drawn a, b;
            {
                HandsOut on(true);
                a = draw(*handed.root, scale);
            }
            {
                HandsOut off(false);
                b = draw(*walked.root, scale);
            }
            EXPECT_EQ(a.statistics.rastersMade, b.statistics.rastersMade) << where;
            EXPECT_EQ(a.statistics.rasterPixels, b.statistics.rasterPixels) << where;
            EXPECT_EQ(a.statistics.rastersReused, b.statistics.rastersReused) << where;
            EXPECT_EQ(a.statistics.nodesDrawn, b.statistics.nodesDrawn) << where;
            EXPECT_TRUE(sameBytes(a.picture, b.picture)) << where;
            // The cards that came in were handed out (the first drawing: every card inside the
            // clip, its shadow group and caption).
            EXPECT_GT(a.handedOut, 0u) << where;
            nextDrawing(handed);
            nextDrawing(walked);
        }
    }
}

TEST(HandedRasters, AFewRastersOrOneThreadStayWithTheWalk) {
    HandsOut on(true);
    {
        Threads threads(4);
        EXPECT_EQ(draw(*grid(1, false), 1).handedOut, 0u); // one card's raster: not worth handing out
    }
    {
        Threads threads(1); // MARIVOLT_RENDER_THREADS=1
        const Drawn one = draw(*grid(36, true), 1);
        EXPECT_EQ(one.handedOut, 0u);
        HandsOut off(false);
        Threads four(4);
        EXPECT_TRUE(sameBytes(one.picture, draw(*grid(36, true), 1).picture));
    }
}

} // namespace
} // namespace platform::ui
