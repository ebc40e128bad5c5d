// What a view puts beneath a material is known from the tree: a view class that says it draws
// nothing of its own (its pixels are its layer's and its subviews') adds nothing to the key of
// the backdrop above it, so resizing it (a completion list shrinking and growing back) keeps the
// blur; a view class with drawing of its own may have drawn anything anew and blurs again.

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

class Arranging final : public View {
public:
    using View::View;
    bool drawsOwnContent() const override { return false; }
};

class Drawing final : public View {
public:
    using View::View;
    void draw(GraphicsContext& context) override { context.fillRect({2, 2, 4, 4}, Color::sRGB(0, 0, 1)); }
};

TEST(BackdropKeys, AResizeOfAViewThatDrawsNothingKeepsTheBlurAbove) {
    struct Case {
        std::string name;
        bool drawsOwnContent;
    };
    for (const auto& c : {Case{"a view that draws nothing", false}, Case{"a view with its own drawing", true}}) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<View>(Rect(0, 0, 60, 60));
        root->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
        auto stripe = std::make_shared<View>(Rect(0, 20, 60, 10));
        stripe->layer()->setBackgroundColor(Color::sRGB(0, 1, 0));
        root->addSubview(stripe);
        std::shared_ptr<View> list = c.drawsOwnContent ? std::shared_ptr<View>(std::make_shared<Drawing>())
                                                       : std::shared_ptr<View>(std::make_shared<Arranging>());
        list->setFrame(Rect(0, 0, 60, 60));
        root->addSubview(list);
        auto material = std::make_shared<View>(Rect(0, 0, 60, 60));
        material->layer()->setBackdrop(Backdrop{16, 1.5, Color::sRGB(1, 1, 1, 0.2)});
        list->addSubview(material);
        const auto first = Renderer::renderToImage(*root, 2);

        Renderer::resetStatistics();
        list->setFrame(Rect(0, 0, 60, 10));
        list->setFrame(Rect(0, 0, 60, 60));
        const auto again = Renderer::renderToImage(*root, 2);
        EXPECT_EQ(Renderer::statistics().backdropsMade, c.drawsOwnContent ? 1u : 0u);
        EXPECT_EQ(Renderer::statistics().backdropsReused, c.drawsOwnContent ? 0u : 1u);
        for (auto [x, y] : {std::pair{10, 10}, std::pair{60, 50}, std::pair{100, 110}}) {
            EXPECT_EQ(again.pixel(x, y).r, first.pixel(x, y).r);
            EXPECT_EQ(again.pixel(x, y).g, first.pixel(x, y).g);
            EXPECT_EQ(again.pixel(x, y).b, first.pixel(x, y).b);
        }
    }
}

} // namespace
} // namespace platform::ui
