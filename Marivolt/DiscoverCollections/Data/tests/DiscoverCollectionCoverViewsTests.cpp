// The cover views drawn on Qt's offscreen platform at 2 pixels per point against small goldens
// (MARIVOLT_UPDATE_GOLDEN=1 writes them anew): the neutral fill until the snapshot shows the
// request's key, the photo once it does.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverViews.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;
namespace declarative = platform::declarative;
using Variant = DiscoverCollectionArtworkVariant;

// Decoded pixels, so the picture draws in the first frame.
CardImage photo() {
    static auto pixels = platform::graphics::FileImage::byReferencing(
                             MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg")
                             ->image();
    return CardImage(pixels);
}

void expectGolden(declarative::HostingView& view, const std::string& name) {
    view.updateNow();
    platform::graphics::testing::expectMatchesGoldenIn(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DiscoverCollections/Data/tests/golden",
        platform::ui::Renderer::renderToImage(view, 2), name, 6, 0.002);
}

TEST(DiscoverCollectionCoverViews, TheFillShowsUntilTheSnapshotShowsTheRequestsKey) {
    core::ManualClock clock;
    int loads = 0;
    auto cache = DiscoverCollectionCoverCache::make(
        [&](DiscoverCollectionCoverCache::Request) -> core::Task<CardImage> {
            ++loads;
            co_await core::sleepFor(1s, clock);
            co_return photo();
        },
        clock);
    auto sources = DiscoverCollectionArtworkSources::make(60, clock);
    auto member = collectionOf({"m"}, false);
    auto state = sources->state("");
    auto cover = [&](bool blocking) {
        return DiscoverCollectionCover{
            {},
            member,
            Variant::card,
            false,
            false,
            blocking,
            {"sea"},
            declarative::ObservedObject<DiscoverCollectionArtworkSourceState>(state),
            cache,
            sources};
    };
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 48, 27));
    auto view = std::make_shared<declarative::HostingView>(declarative::AnyView(cover(false)).frame(48, 27));
    view->setFrame(platform::graphics::Rect(0, 0, 48, 27));
    window->setContentView(view);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(loads, 1);
    expectGolden(*view, "cover-placeholder");

    clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    expectGolden(*view, "cover-image");

    // Another key (tag blocking switched on): the fill again until its own load ends.
    view->setRootView(declarative::AnyView(cover(true)).frame(48, 27));
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(loads, 2);
    expectGolden(*view, "cover-placeholder");
    clock.advance(1s);
    core::MainExecutor::shared().runUntilIdle();
    expectGolden(*view, "cover-image");
    window->close();
}

TEST(DiscoverCollectionCoverViews, APreviewShowsOnlyWhenActiveWithAnID) {
    // Nothing to draw without an id, or while inactive: the overlay is an empty view.
    for (auto preview : {DiscoverCollectionPreview(std::nullopt, true), DiscoverCollectionPreview("", true),
                         DiscoverCollectionPreview("p", false)}) {
        auto view = std::make_shared<declarative::HostingView>(declarative::AnyView(preview).frame(20, 20));
        view->setFrame(platform::graphics::Rect(0, 0, 20, 20));
        view->updateNow();
        EXPECT_TRUE(view->subviews().empty());
    }
}

} // namespace
} // namespace marivolt
