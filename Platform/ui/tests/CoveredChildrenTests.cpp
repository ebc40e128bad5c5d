// The children just before a sibling whose first drawing is an opaque fill are drawn only outside
// that fill (a window's root colour and its masked material under a page's own base colour):
// the picture is byte for byte the one drawn whole, also when a material beneath the page is made
// again over what was left out, when the cover is no cover (translucent, faded, moved, gone) and
// when kept rasters carry state from one drawing to the next.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

// The fixture's geometry in fifths of its points: a window of 400 x 300, large enough for the
// renderer to look for covers (it does not below 256 x 256 device pixels).
Rect R(double x, double y, double width, double height) {
    return Rect(5 * x, 5 * y, 5 * width, 5 * height);
}

std::shared_ptr<View> colored(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

// A window of 80 x 60 fifths: the root's colour, a masked material over the window (its mask shows the
// top 40 rows, a soft edge of 8 rows below), then a page at x 20 whose first drawing is its base
// colour, with a stripe and a material of its own above that base (reading across its left edge).
struct CoveredWindow {
    std::shared_ptr<View> root, rootFill, material, page, inner, base, stripe, pageMaterial;
    std::shared_ptr<Layer> maskShown;

    explicit CoveredWindow(Color baseColour = Color::sRGB(0.2, 0.25, 0.3)) {
        root = std::make_shared<View>(R(0, 0, 80, 60));
        rootFill = colored(R(0, 0, 80, 60), Color::sRGB(0.9, 0.85, 0.8));
        root->addSubview(rootFill);

        material = std::make_shared<View>(R(0, 0, 80, 60));
        auto mask = Layer::make();
        mask->setFrame(R(0, 0, 80, 60));
        maskShown = Layer::make();
        maskShown->setFrame(R(0, 0, 80, 40));
        maskShown->setBackgroundColor(Color::black());
        mask->addSublayer(maskShown);
        auto edge = Layer::make();
        edge->setFrame(R(0, 40, 80, 8));
        edge->setBackgroundColor(Color::sRGB(0, 0, 0, 0.5));
        mask->addSublayer(edge);
        material->layer()->setMask(mask);
        auto blur = std::make_shared<View>(R(0, 0, 80, 60));
        blur->layer()->setBackdrop(Backdrop{30, 1.6, Color::sRGB(0.3, 0.5, 1, 0.3)});
        material->addSubview(blur);
        // Something drawn over the blur, so the material's raster is more than its backdrop.
        material->addSubview(colored(R(4, 4, 10, 6), Color::sRGB(1, 0, 0, 0.6)));
        root->addSubview(material);

        // The page: plain groups down to its base colour, which is drawn first.
        page = std::make_shared<View>(R(20, 0, 60, 60));
        inner = std::make_shared<View>(R(0, 0, 60, 60));
        page->addSubview(inner);
        base = colored(R(0, 0, 60, 60), baseColour);
        inner->addSubview(base);
        stripe = colored(R(0, 30, 60, 6), Color::sRGB(0.1, 0.8, 0.3));
        inner->addSubview(stripe);
        root->addSubview(page);
        // A material over the page's left edge: it reads the base and, beside the page, the
        // window's colour and material.
        pageMaterial = std::make_shared<View>(R(12, 20, 16, 16));
        pageMaterial->layer()->setBackdrop(Backdrop{20, 1.2, Color::sRGB(1, 1, 1, 0.2)});
        root->addSubview(pageMaterial);
    }

    // The page and its base at `frame`.
    void placePage(Rect frame) {
        page->setFrame(frame);
        inner->setFrame(Rect(0, 0, frame.width(), frame.height()));
        base->setFrame(Rect(0, 0, frame.width(), frame.height()));
    }
};

// Draws `make()`'s tree with the covered children cut and whole, each time from a tree of its own
// (nothing kept), and expects the same bytes; returns the cut drawing's counters.
detail::RendererCounters compareWithWhole(const std::function<std::shared_ptr<View>()>& make, double scale) {
    detail::setDrawsCoveredChildren(true);
    const auto whole = Renderer::renderToImage(*make(), scale);
    detail::setDrawsCoveredChildren(std::nullopt);
    detail::rendererCounters() = {};
    const auto cut = Renderer::renderToImage(*make(), scale);
    const auto counters = detail::rendererCounters();
    EXPECT_TRUE(cut == whole) << "the picture differs from the one drawn whole";
    return counters;
}

TEST(CoveredChildren, AreDrawnOutsideTheCoverWithThePixelsOfTheWholeDrawing) {
    struct Case {
        std::string name;
        std::function<void(CoveredWindow&)> change;
        bool cut;         // the children beneath are cut
        bool fillsLeft;   // the root's colour is left out under the cover
    };
    const std::vector<Case> cases = {
        {"the page to the right", [](CoveredWindow&) {}, true, true},
        {"the page below", [](CoveredWindow& w) { w.placePage(R(0, 24, 80, 36)); }, true, true},
        {"the page over all of the window", [](CoveredWindow& w) { w.placePage(R(0, 0, 80, 60)); }, true, true},
        {"the page in the middle (no rectangle left)", [](CoveredWindow& w) { w.placePage(R(20, 10, 40, 40)); },
         false, false},
        {"a translucent base", [](CoveredWindow& w) { w.base->layer()->setBackgroundColor(Color::sRGB(0.2, 0.25, 0.3, 0.6)); },
         false, false},
        {"a faded page", [](CoveredWindow& w) { w.page->layer()->setOpacity(0.7); }, false, false},
        {"a base on a fraction of a pixel", [](CoveredWindow& w) { w.placePage(R(20.25, 0, 59.75, 60)); }, false, false},
        {"the base hidden", [](CoveredWindow& w) { w.base->setHidden(true); }, false, false},
        {"the window's content moved by its bounds' origin",
         [](CoveredWindow& w) {
             w.placePage(R(20, 0, 80, 60));
             w.root->setBoundsOrigin({50, 0});
         },
         true, true},
        {"the root colour hidden (the material alone is cut)", [](CoveredWindow& w) { w.rootFill->setHidden(true); }, true,
         false},
        {"a translucent root colour (the material alone is cut)",
         [](CoveredWindow& w) { w.rootFill->layer()->setBackgroundColor(Color::sRGB(0.9, 0.85, 0.8, 0.5)); }, true, false},
    };
    for (double scale : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " at scale " + std::to_string(scale));
            const auto counters = compareWithWhole(
                [&] {
                    auto w = std::make_shared<CoveredWindow>();
                    c.change(*w);
                    return w->root;
                },
                scale);
            EXPECT_EQ(counters.coveredChildrenCut > 0, c.cut);
            EXPECT_EQ(counters.coveredFillPixelsLeftOut > 0, c.fillsLeft);
        }
    }
}

TEST(CoveredChildren, AMaterialMadeOverWhatWasLeftOutReadsItAsDrawn) {
    // Made at the first drawing, the window's material reads the root's colour under the page too:
    // that part is filled before the material's capture.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const auto counters = compareWithWhole([] { return CoveredWindow().root; }, scale);
        EXPECT_GE(counters.coveredFillsDrawnForBackdrops, 1u);
    }
}

TEST(CoveredChildren, AFillHiddenByTheNextChildBesideTheRunIsDrawnAsAWholeDrawingShowsIt) {
    // Under the root's colour lies another window-wide fill, which the root's colour hides whole,
    // and the root's colour is itself cut under the page's base. Whichever of the two rules that
    // leave fills out applies, the picture is the one drawn with neither: the reference tree has
    // an empty view between the two fills (so the next child of the first fill is no cover) and
    // the covered children drawn whole.
    auto make = [](bool reference) {
        auto w = std::make_shared<CoveredWindow>();
        if (reference) {
            w->root->addSubviewPositioned(std::make_shared<View>(R(0, 0, 1, 1)), false, w->rootFill.get());
        }
        w->root->addSubviewPositioned(colored(R(0, 0, 80, 60), Color::sRGB(0.1, 0.6, 0.9)), false,
                                      w->root->subviews().front().get());
        return w->root;
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        detail::setDrawsCoveredChildren(true);
        const auto whole = Renderer::renderToImage(*make(true), scale);
        detail::setDrawsCoveredChildren(std::nullopt);
        detail::rendererCounters() = {};
        const auto cut = Renderer::renderToImage(*make(false), scale);
        const auto counters = detail::rendererCounters();
        EXPECT_TRUE(cut == whole) << "the picture differs from the one drawn with no fill left out";
        EXPECT_GT(counters.coveredChildrenCut, 0u);
    }
}

TEST(CoveredChildren, KeptRastersDrawnAgainGiveTheDrawingOfAFreshTree) {
    // One tree drawn again and again while it changes, against a fresh tree of the same state
    // drawn whole each time: the material made again over another root colour, the page moved
    // off and back, its base gone and back.
    struct Step {
        std::string name;
        std::function<void(CoveredWindow&)> change;
    };
    const std::vector<Step> steps = {
        {"as built", [](CoveredWindow&) {}},
        {"drawn again", [](CoveredWindow&) {}},
        {"another root colour", [](CoveredWindow& w) { w.rootFill->layer()->setBackgroundColor(Color::sRGB(0.2, 0.6, 0.9)); }},
        {"the page narrower", [](CoveredWindow& w) { w.placePage(R(40, 0, 40, 60)); }},
        {"the mask showing more", [](CoveredWindow& w) { w.maskShown->setFrame(R(0, 0, 80, 52)); }},
        {"the base hidden", [](CoveredWindow& w) { w.base->setHidden(true); }},
        {"the base back", [](CoveredWindow& w) { w.base->setHidden(false); }},
        {"the page back", [](CoveredWindow& w) { w.placePage(R(20, 0, 60, 60)); }},
        {"drawn again at the end", [](CoveredWindow&) {}},
    };
    for (double scale : {1.0, 2.0}) {
        CoveredWindow kept;
        std::vector<std::function<void(CoveredWindow&)>> applied;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name + " at scale " + std::to_string(scale));
            step.change(kept);
            applied.push_back(step.change);
            detail::setDrawsCoveredChildren(std::nullopt);
            const auto drawn = Renderer::renderToImage(*kept.root, scale);
            detail::setDrawsCoveredChildren(true);
            CoveredWindow fresh;
            for (const auto& change : applied) {
                change(fresh);
            }
            const auto whole = Renderer::renderToImage(*fresh.root, scale);
            detail::setDrawsCoveredChildren(std::nullopt);
            EXPECT_TRUE(drawn == whole) << "the kept tree's picture differs from a fresh one drawn whole";
        }
    }
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The fixture in a window, its paints repainting what changed (the system clip) over its kept
// rasters.
struct ShownWindow {
    std::shared_ptr<ui::Window> window = ui::Window::make({0, 0, 400, 300}, StyleMask::borderless);
    CoveredWindow tree;

    ShownWindow() {
        window->contentView()->addSubview(tree.root);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    ~ShownWindow() { window->close(); }
};

TEST(CoveredChildren, AWindowsPaintsGiveThePixelsOfAFreshWindowDrawnWhole) {
    // Paints of what changed (the page's stripe, the material over its edge) and of the whole
    // window, one after another, against a fresh window in the same state with nothing cut.
    struct Step {
        std::string name;
        std::function<void(CoveredWindow&)> change;
    };
    const std::vector<Step> steps = {
        {"the stripe recoloured", [](CoveredWindow& w) { w.stripe->layer()->setBackgroundColor(Color::sRGB(0.9, 0.2, 0.6)); }},
        {"the page's material moved", [](CoveredWindow& w) { w.pageMaterial->setFrame(R(8, 36, 16, 16)); }},
        {"another root colour", [](CoveredWindow& w) { w.rootFill->layer()->setBackgroundColor(Color::sRGB(0.3, 0.3, 0.9)); }},
        {"the page narrower", [](CoveredWindow& w) { w.placePage(R(32, 0, 48, 60)); }},
    };
    ShownWindow shown;
    std::vector<std::function<void(CoveredWindow&)>> applied;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(shown.tree);
        applied.push_back(step.change);
        detail::rendererCounters() = {};
        settle();
        EXPECT_GE(detail::rendererCounters().coveredChildrenCut, 1u);
        const auto drawn = shown.window->grabScreenImage();

        detail::setDrawsCoveredChildren(true);
        {
            ShownWindow fresh;
            for (const auto& change : applied) {
                change(fresh.tree);
            }
            fresh.window->setNeedsDisplay();
            settle();
            EXPECT_TRUE(drawn == fresh.window->grabScreenImage()) << "the window differs from a fresh one drawn whole";
        }
        detail::setDrawsCoveredChildren(std::nullopt);
    }
}

} // namespace
} // namespace platform::ui
