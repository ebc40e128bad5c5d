// The composition log (MARIVOLT_COMPOSE_LOG): every node drawn on the drawing thread is reported
// once with its own device rectangle, the nodes nest (a node's total holds its children's), the
// area filter keeps only large nodes, and the picture is the same with the log on as off.

#include "Platform/ui/ComposeLog.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <memory>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

struct Sink {
    explicit Sink(detail::ComposeLogThresholds thresholds) {
        detail::setComposeLogSink([this](const detail::ComposeTime& time) { times.push_back(time); }, thresholds);
    }
    ~Sink() { detail::setComposeLogSink({}); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    std::vector<detail::ComposeTime> times;
};

struct Scene {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 800, 600));
    std::shared_ptr<View> panel = std::make_shared<View>(Rect(10, 20, 300, 200));
    std::shared_ptr<View> faded = std::make_shared<View>(Rect(40, 30, 120, 90)); // inside the panel
    std::shared_ptr<View> corner = std::make_shared<View>(Rect(700, 500, 50, 40));

    Scene() {
        root->layer()->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.3));
        panel->layer()->setBackgroundColor(Color::sRGB(0.9, 0.8, 0.1));
        faded->layer()->setBackgroundColor(Color::sRGB(0.2, 0.7, 0.4));
        faded->layer()->setOpacity(0.5); // a group of its own
        corner->layer()->setBackgroundColor(Color::sRGB(0.6, 0.1, 0.5, 0.5));
        panel->addSubview(faded);
        root->addSubview(panel);
        root->addSubview(corner);
    }
};

TEST(ComposeLog, EachNodeOnceWithItsDeviceRectangleNestedInTheNodesAroundIt) {
    Scene scene;
    const graphics::Image quiet = Renderer::renderToImage(*scene.root, 2);
    Sink sink({0, 0, 0});
    const graphics::Image logged = Renderer::renderToImage(*scene.root, 2);
    EXPECT_TRUE(quiet == logged) << "the log must not change what is drawn";

    std::map<std::uint64_t, detail::ComposeTime> byLayer;
    for (const auto& time : sink.times) {
        EXPECT_TRUE(byLayer.emplace(time.layer, time).second) << "layer #" << time.layer << " reported twice";
        EXPECT_GE(time.ownMs, 0);
        EXPECT_LE(time.ownMs, time.totalMs + 1e-9);
        EXPECT_FALSE(time.ahead);
    }
    struct Expected {
        const char* name;
        View* view;
        int x, y, width, height;
        View* around;
    };
    const Expected expected[] = {
        {"root", scene.root.get(), 0, 0, 1600, 1200, nullptr},
        {"panel", scene.panel.get(), 20, 40, 600, 400, scene.root.get()},
        {"faded", scene.faded.get(), 100, 100, 240, 180, scene.panel.get()},
        {"corner", scene.corner.get(), 1400, 1000, 100, 80, scene.root.get()},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        auto found = byLayer.find(e.view->layer()->identity());
        ASSERT_NE(found, byLayer.end());
        const auto& time = found->second;
        EXPECT_EQ(time.view, "platform::ui::View");
        EXPECT_EQ(time.x, e.x);
        EXPECT_EQ(time.y, e.y);
        EXPECT_EQ(time.width, e.width);
        EXPECT_EQ(time.height, e.height);
        if (e.around) {
            const auto& outer = byLayer.at(e.around->layer()->identity());
            EXPECT_EQ(time.depth, outer.depth + 1);
            EXPECT_LE(time.totalMs, outer.totalMs - outer.ownMs + 1e-6) << "a child's time is its parent's";
        }
    }
    const auto& root = byLayer.at(scene.root->layer()->identity());
    const auto& panel = byLayer.at(scene.panel->layer()->identity());
    const auto& corner = byLayer.at(scene.corner->layer()->identity());
    EXPECT_NEAR(root.totalMs - root.ownMs, panel.totalMs + corner.totalMs, 1e-6);
}

TEST(ComposeLog, OnlyNodesOverTheAreaWhenTheirOwnTimeIsBelowItsThreshold) {
    Scene scene;
    // No own time reaches a second; the total counts from nothing, over at least 500,000 device
    // pixels: only the root (1600 x 1200 at 2 pixels a point) covers that.
    Sink sink({1000, 0, 500000});
    Renderer::renderToImage(*scene.root, 2);
    ASSERT_EQ(sink.times.size(), 1u);
    EXPECT_EQ(sink.times[0].layer, scene.root->layer()->identity());
    EXPECT_EQ(sink.times[0].depth, 0);
    EXPECT_NE(detail::composeLine(sink.times[0]).find("1600x1200+0+0 on 1600x1200"), std::string::npos)
        << detail::composeLine(sink.times[0]);
}

} // namespace
} // namespace platform::ui
