#include "Platform/scene/tests/SceneRuntimeTestSupport.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

using namespace platform;
using namespace platform::scene::testing;

namespace {

// The agent's side end to end: the runtime's context hosted in a LayerHost, drawn by the
// toolkit's renderer on Qt's offscreen platform.
TEST(LayerHostRuntime, ALayerHostShowsTheRuntimesFrame) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "PlatformSceneTests";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static auto& application = ui::Application::make(argc, argv);

    // Left half orange, right half a teal that depends on nothing but the position.
    const char* shader = R"(#version 300 es
precision highp float;
uniform vec2 u_resolution;
out vec4 color;
void main() {
    color = gl_FragCoord.x < u_resolution.x * 0.5 ? vec4(1.0, 0.5, 0.0, 1.0) : vec4(0.0, 0.5, 0.5, 1.0);
}
)";
    RuntimeSession session;
    auto opened = session.start(
        writeArchive({{"manifest.json", manifest()}, {"scene.metal", ""}, {"scene.frag", shader}}),
        {60, 30, 2, 0, 0});
    ASSERT_EQ(opened.error, "");
    // The agent keeps the low 32 bits of the context and hosts the surface the reply carried.
    const auto context = std::uint32_t(opened.context);
    ASSERT_TRUE(opened.surface);
    session.tick();
    ASSERT_TRUE(session.waitFor("frame"));

    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, 60, 30));
    auto host = ui::LayerHost::make();
    host->setFrame(graphics::Rect(0, 0, 60, 30));
    root->layer()->addSublayer(host);
    host->setContextId(context);
    EXPECT_EQ(ui::Renderer::renderToImage(*root).pixel(10, 10).a, 0); // not offered yet

    ASSERT_TRUE(ui::RemoteLayerContexts::shared().add(context, opened.surfaceDescriptor.get()));
    const auto image = ui::Renderer::renderToImage(*root, 2);
    ASSERT_EQ(image.width(), 120);
    const auto left = image.pixel(20, 30), right = image.pixel(100, 30);
    EXPECT_EQ(left.r, 255);
    EXPECT_NEAR(left.g, 128, 1);
    EXPECT_EQ(left.b, 0);
    EXPECT_EQ(right.r, 0);
    EXPECT_NEAR(right.b, 128, 1);
    ui::RemoteLayerContexts::shared().remove(context);
    EXPECT_EQ(ui::Renderer::renderToImage(*root).pixel(10, 10).a, 0);
}

} // namespace
