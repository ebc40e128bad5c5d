// The editor's screens drawn on Qt's offscreen platform at one pixel per point, in the light
// appearance, against small golden PNGs (cropped to the part each state changes): the empty
// canvas's drop card, "Analyzing...", "Analysis Failed" with its text, the analysed details and
// settings with the estimate plain at 600,000,000 bytes and red with the warning symbol one byte
// over, the hint with the trim button's scissors drawn inline, the drop form of a drag over the
// empty state, and the inspector empty and with the size banner and the publish fields.
// MARIVOLT_UPDATE_GOLDEN=1 writes the pictures anew.

#include "MarivoltEditor/Views/EditorAssetView.hpp"
#include "MarivoltEditor/Views/EditorInspectorView.hpp"
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/core/Clock.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "Platform/declarative/Animation.hpp"
#include "Platform/declarative/InlineSymbols.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/ui/Dragging.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace marivolt::test {
namespace {

namespace dv = platform::declarative;
namespace graphics = platform::graphics;

graphics::Image crop(const graphics::Image& image, int x, int y, int w, int h) {
    graphics::Image part(w, h, graphics::PixelFormat::RGBA8);
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            part.setPixel(column, row, image.pixel(x + column, y + row));
    return part;
}

void expectMatchesGolden(const graphics::Image& image, const std::string& name) {
    graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltEditor/tests/golden",
                                             image, name, 10, 1.0 / 150);
}

class EditorPicturesTest : public ::testing::Test {
protected:
    void SetUp() override { editor_ = MarivoltEditor::make(); }

    // `during`, when given, acts on the shown window (a drag over it, say) before the picture;
    // the animations it starts run to their end on a manual clock.
    graphics::Image render(dv::AnyView content, dv::Size size,
                           std::function<void(dv::HostingView&)> during = nullptr) {
        dv::AnyView page =
            dv::AnyView(dv::ZStack({dv::AnyView(dv::Color::system(platform::ui::SystemColor::windowBackground)),
                                    std::move(content)}))
                .frame(size.width, size.height)
                .environment<dv::ColorSchemeKey>(dv::ColorScheme::light);
        auto window = platform::ui::Window::make({0, 0, size.width, size.height}, platform::ui::StyleMask::borderless);
        auto hosting = std::make_shared<dv::HostingView>(std::move(page));
        hosting->setFrame({0, 0, size.width, size.height});
        window->setContentView(hosting);
        window->orderFront();
        for (int i = 0; i < 6; ++i) {
            hosting->updateNow();
            platform::core::MainExecutor::shared().runUntilIdle();
        }
        if (during) {
            platform::core::ManualClock clock;
            platform::core::ScopedDefaultClock scoped(clock);
            during(*hosting);
            for (int i = 0; i < 6; ++i) {
                hosting->updateNow();
                platform::core::MainExecutor::shared().runUntilIdle();
                clock.advance(std::chrono::milliseconds(100));
                dv::stepAnimations();
            }
        }
        hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*hosting, 1);
        window->close();
        return image;
    }
    graphics::Image canvas() { return render(dv::AnyView(EditorAssetView(editor_, [] {}, 270)), {760, 620}); }
    graphics::Image inspector() {
        return render(dv::AnyView(EditorInspectorView(editor_, std::nullopt, true)), {270, 620});
    }

    // A 1080p source analysed with sound, shown in the player (a stand-in asset).
    void analysed() {
        auto& source = *editor_->videoEncoder()->sourceAsset();
        source.fileName = "dunes.mp4";
        source.width = 1920;
        source.height = 1080;
        source.frameRate = 29.97;
        source.bitrate = 15'500'000;
        source.duration = 12;
        source.fileSize = 23'400'000;
        source.codecType = "avc1";
        source.hasAudio = true;
        source.isAnalyzed = true;
        auto& output = *editor_->videoEncoder()->outputInfo();
        output.width = 1920;
        output.height = 1080;
        output.frameRate = 30;
        output.targetBitrate = 12'400'000;
        editor_->currentAsset = platform::media::URLAsset::make("file:///nonexistent/dunes.mp4");
    }

    PresenterScope dialogs_;
    std::shared_ptr<MarivoltEditor> editor_;
};

TEST_F(EditorPicturesTest, TheEmptyCanvasInvitesADropOrABrowse) {
    expectMatchesGolden(crop(canvas(), 170, 150, 420, 320), "canvas-empty");
}

// A file dragged over the empty state, as the window hands a drag to the drop target under the
// pointer (the platform's drop API): the solid blue outline, "video.fill" at 1.1, "Drop Video
// Here" in blue over the tinted background, without the explanation, "or" and the button; the
// drag leaving gives the empty card back.
TEST_F(EditorPicturesTest, ADragOverTheEmptyStateShowsTheDropForm) {
    platform::ui::DraggingInfo drag;
    drag.locationInWindow = {380, 310};
    drag.fileURLs = {"/tmp/clip.mov"};
    platform::ui::DropTargetView* target = nullptr;
    auto over = render(dv::AnyView(EditorAssetView(editor_, [] {}, 270)), {760, 620}, [&](dv::HostingView& hosting) {
        for (auto* v = hosting.hitTest(drag.locationInWindow); v && !target; v = v->superview())
            if (auto* t = dynamic_cast<platform::ui::DropTargetView*>(v); t && t->accepts(drag))
                target = t;
        ASSERT_NE(target, nullptr) << "a drop target under the card";
        EXPECT_TRUE(target->draggingEntered(drag));
    });
    expectMatchesGolden(crop(over, 170, 150, 420, 320), "canvas-drag-over");
    int blue = 0;
    const auto card = crop(over, 170, 150, 420, 320);
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            if (auto p = card.pixel(x, y); p.b > 200 && p.r < 60 && p.g < 150)
                ++blue;
    EXPECT_GT(blue, 1500) << "the solid blue outline, the icon and the heading";
    auto left = render(dv::AnyView(EditorAssetView(editor_, [] {}, 270)), {760, 620}, [&](dv::HostingView& hosting) {
        target = nullptr;
        for (auto* v = hosting.hitTest(drag.locationInWindow); v && !target; v = v->superview())
            if (auto* t = dynamic_cast<platform::ui::DropTargetView*>(v); t && t->accepts(drag))
                target = t;
        ASSERT_NE(target, nullptr);
        target->draggingEntered(drag);
        hosting.updateNow();
        target->draggingExited();
    });
    expectMatchesGolden(crop(left, 170, 150, 420, 320), "canvas-empty");
}

TEST_F(EditorPicturesTest, TheDetailsCardShowsTheAnalysisAndItsFailure) {
    analysed();
    editor_->videoEncoder()->sourceAsset()->isAnalyzed = false;
    const int top = 380;
    expectMatchesGolden(crop(canvas(), 20, top, 360, 200), "canvas-analyzing");
    auto& source = *editor_->videoEncoder()->sourceAsset();
    source.isAnalyzed = true;
    source.analysisError = std::make_exception_ptr(std::runtime_error("The file is not a movie this system can read."));
    expectMatchesGolden(crop(canvas(), 20, top, 360, 200), "canvas-analysis-failed");
    source.analysisError = nullptr;
    expectMatchesGolden(crop(canvas(), 20, top, 720, 220), "canvas-analysed");
}

TEST_F(EditorPicturesTest, TheEstimateTurnsRedOneByteOverTheLimitWhilePublishing) {
    analysed();
    editor_->shouldPublish = true;
    auto& output = *editor_->videoEncoder()->outputInfo();
    output.estimatedFileSize = 600'000'000;
    const auto plain = crop(canvas(), 390, 380, 350, 220);
    output.estimatedFileSize = 600'000'001;
    const auto over = crop(canvas(), 390, 380, 350, 220);
    expectMatchesGolden(plain, "canvas-estimate-at-limit");
    expectMatchesGolden(over, "canvas-estimate-over-limit");
    int red = 0;
    for (int y = 0; y < over.height(); ++y)
        for (int x = 0; x < over.width(); ++x)
            if (auto p = over.pixel(x, y); p.r > 180 && p.g < 90 && p.b < 90)
                ++red;
    EXPECT_GT(red, 20) << "the estimate and its warning symbol in red";
}

// The settings card's hint draws the trim button's scissors inline, in its tertiary colour.
TEST_F(EditorPicturesTest, TheHintShowsTheScissorsOfTheTrimButton) {
    analysed();
    // Tall enough for the whole card below the player.
    auto image = render(dv::AnyView(EditorAssetView(editor_, [] {}, 270)), {760, 760});
    expectMatchesGolden(crop(image, 396, 676, 340, 36), "canvas-hint");
}

TEST_F(EditorPicturesTest, TheInspectorEmptyAndWithTheSizeBannerAndThePublishFields) {
    expectMatchesGolden(crop(inspector(), 0, 0, 270, 330), "inspector-empty");
    analysed();
    editor_->shouldPublish = true;
    editor_->videoEncoder()->outputInfo()->estimatedFileSize = 612'345'678;
    expectMatchesGolden(crop(inspector(), 0, 0, 270, 620), "inspector-publishing-over-limit");
}

// Every symbol the canvas, its toolbar and the inspector name, and the categories' symbols of the
// inspector's menu, is in the symbol table and draws (an unknown name draws nothing).
TEST(EditorSymbols, EverySymbolTheEditorNamesIsInTheTableAndDraws) {
    std::vector<std::string> names{"info.circle",       "slider.horizontal.3", "exclamationmark.triangle",
                                   "exclamationmark.triangle.fill", "video.fill", "video.badge.plus",
                                   "folder",            "xmark.circle",        "scissors",
                                   "arrow.counterclockwise", "speaker.wave.2.fill", "speaker.slash.fill",
                                   "camera.fill",       "globe",               "chevron.up.chevron.down"};
    for (const auto& category : MarivoltCategory::allCases())
        names.push_back(category.symbolName());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dv::symbols::file(name)) << name << " is a symbol the editor draws";
        auto image = dv::symbols::render(name, 32, graphics::Color::black());
        ASSERT_TRUE(image);
        int covered = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                covered += image->pixel(x, y).a > 128;
        EXPECT_GT(covered, 40);
    }
    // The hint's private-use character is drawn as the trim button's symbol.
    EXPECT_EQ(dv::symbols::inlineSymbolName(U'\U00100248'), "scissors");
}

} // namespace
} // namespace marivolt::test
