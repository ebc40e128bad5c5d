// A scroll view of a lazy grid of cards as the catalog draws them (an aspect-filled thumbnail cut
// by continuous corners, a caption of the ultra-thin material with a one-line title) in a window,
// scrolled: each caption is blurred once, when its card first shows, and a steady scroll over
// cards already drawn blurs and draws nothing anew; the picture is that of drawing it all afresh.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

std::shared_ptr<graphics::Image> thumbnail(int seed) {
    auto image = std::make_shared<graphics::Image>(240, 150, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            bool stripe = (x / 12 + seed) % 3 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 245 : x), std::uint8_t((y + seed * 29) % 256),
                             std::uint8_t(80 + seed * 17 % 150), 255});
        }
    }
    return image;
}

AnyView card(int i) {
    static const std::vector<std::shared_ptr<graphics::Image>> pictures = [] {
        std::vector<std::shared_ptr<graphics::Image>> all;
        for (int k = 0; k < 6; ++k) {
            all.push_back(thumbnail(k));
        }
        return all;
    }();
    auto caption = materialBackground(Text("Wallpaper number " + std::to_string(i) + " with a long name")
                                          .lineLimit(1)
                                          .padding(6)
                                          .frame(FlexibleFrame{.maxWidth = infinity}),
                                      Material::ultraThin);
    return ZStack(Alignment::bottom(),
                  {Image(pictures[std::size_t(i) % pictures.size()]).resizable(), caption})
        .frame(120, 75)
        .clipShape(AnyShape(RoundedRectangle(14, RoundedCornerStyle::continuous)));
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(CardGridScroll, CaptionsBlurOncePerCardAndASteadyScrollDrawsNothingAnew) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::vector<int> ids;
    for (int i = 0; i < 120; ++i) {
        ids.push_back(i);
    }
    auto grid =
        ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(120), 20, {}}}, HorizontalAlignment::center, 20,
                             {ForEach(
                                 ids, [](int i) { return i; }, [](int i) { return card(i); })}));
    auto window = ui::Window::make(Rect(0, 0, 560, 360), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(AnyView(grid));
    hosting->setFrame(Rect(0, 0, 560, 360));
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    auto& scroll = *firstNodeOf<ScrollNode>(*hosting->graph().root());
    auto scrollTo = [&](double y) {
        scroll.setContentOffset({0, y});
        hosting->updateNow();
        clock.advance(std::chrono::microseconds(16667));
        settle();
    };

    // Down by wheel notches: only cards coming in are blurred, never more than a line of them
    // (four columns) at a time.
    std::uint64_t made = 0;
    for (int notch = 1; notch <= 6; ++notch) {
        ui::Renderer::resetStatistics();
        scrollTo(40.0 * notch);
        EXPECT_LE(ui::Renderer::statistics().backdropsMade, 8u) << notch;
        made += ui::Renderer::statistics().backdropsMade;
    }
    EXPECT_GE(made, 4u) << "a line came in";

    // Back and forth over cards already drawn: nothing is blurred or drawn anew.
    for (double y : {200.0, 160.0, 200.0, 220.5, 160.0, 180.25}) {
        SCOPED_TRACE(y);
        ui::Renderer::resetStatistics();
        window->resetRepaintStatistics();
        scrollTo(y);
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        EXPECT_EQ(ui::Renderer::statistics().backdropsMade, 0u);
        EXPECT_EQ(ui::Renderer::statistics().rastersMade, 0u);
        EXPECT_GT(ui::Renderer::statistics().backdropsReused + ui::Renderer::statistics().rastersReused, 0u);
    }

    // The kept captions show what blurring everything again shows: the same tree drawn with
    // every kept raster and backdrop thrown away first.
    auto shown = window->grabScreenImage();
    std::function<void(ui::View&)> discard = [&](ui::View& v) {
        v.layer()->discardRenderCache();
        for (auto& child : v.subviews()) {
            discard(*child);
        }
    };
    discard(*window->contentView());
    auto cold = ui::Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor());
    ASSERT_EQ(shown.width(), cold.width());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            auto p = shown.pixel(x, y), q = cold.pixel(x, y);
            differing += std::abs(p.r - q.r) > 6 || std::abs(p.g - q.g) > 6 || std::abs(p.b - q.b) > 6;
        }
    }
    EXPECT_LE(differing, int(shown.width() * shown.height() * 0.002));
    window->close();
}

} // namespace
} // namespace platform::declarative::test
