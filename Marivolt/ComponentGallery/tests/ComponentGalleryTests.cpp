// The component gallery: its link, its catalog of wallpapers with their thumbnails, and the
// "Components" window with its pages over a divider-less split view.

#include "Marivolt/ComponentGallery/ComponentGalleryLink.hpp"
#include "Marivolt/ComponentGallery/ComponentGalleryWindow.hpp"
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <QAccessible>

using namespace marivolt;
namespace core = platform::core;
namespace graphics = platform::graphics;
using platform::foundation::URL;
using Picture = std::shared_ptr<const graphics::Image>;

namespace {

TEST(ComponentGalleryLink, OnlyTheDebugSchemesComponentsHostWithAnOptionalPage) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"marivolt-debug://components", ""},
        {"marivolt-debug://components/", ""},
        {"marivolt-debug://components/capabilities", "capabilities"},
        {"marivolt-debug://components/capabilities/more?x=1#top", "capabilities"},
        {"marivolt-debug://components/cap%61bilities", "capabilities"},
        {"marivolt-debug://components/no-such-page", "no-such-page"},
        {"marivolt-debug://components?page=capabilities", ""},
        {"marivolt://components/capabilities", std::nullopt},
        {"marivolt-debug://settings/displays", std::nullopt},
        {"marivolt-debug://component/capabilities", std::nullopt},
        {"marivolt-debug:components", std::nullopt},
        {"https://components/capabilities", std::nullopt},
    };
    for (const auto& [text, page] : cases) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        auto link = ComponentGalleryLink::fromURL(*url);
        EXPECT_EQ(link ? std::optional<std::string>(link->page) : std::nullopt, page) << text;
    }
}

Picture solid(graphics::Rgba8 colour) {
    auto image = std::make_shared<graphics::Image>(64, 40, graphics::PixelFormat::RGBA8Premultiplied);
    image->fill(colour);
    return image;
}

// A catalog whose list the test changes, with pictures handed out as the test says.
struct FakeCatalog {
    std::vector<GalleryWallpaper> listed;
    std::function<void()> changed;
    std::map<std::string, Picture> pictures;
    std::vector<std::string> asked;

    GalleryCatalog::Source source() {
        GalleryCatalog::Source s;
        s.wallpapers = [this] { return listed; };
        s.changes = [this](std::function<void()> f) {
            changed = std::move(f);
            changed(); // as a current-value publisher does
            return platform::reactive::AnyCancellable([this] { changed = nullptr; });
        };
        s.thumbnail = [this](std::string id) -> core::Task<Picture> {
            asked.push_back(id);
            auto it = pictures.find(id);
            co_return it == pictures.end() ? nullptr : it->second;
        };
        return s;
    }
};

TEST(GalleryCatalog, ListsAtMostEightAndLoadsEachPictureOnce) {
    FakeCatalog fake;
    for (int i = 0; i < 10; ++i)
        fake.listed.push_back({"w" + std::to_string(i), "Wallpaper " + std::to_string(i), "", nullptr});
    fake.pictures["w0"] = solid({255, 128, 0, 255});
    auto catalog = GalleryCatalog::make(fake.source());
    core::MainExecutor::shared().runUntilIdle();
    auto shown = catalog->wallpapers();
    ASSERT_EQ(shown.size(), GalleryCatalog::limit);
    EXPECT_EQ(shown[0].thumbnail, fake.pictures["w0"]);
    EXPECT_EQ(shown[1].thumbnail, nullptr); // none to be had: the page draws a placeholder
    EXPECT_EQ(fake.asked.size(), 8u);
    EXPECT_EQ(catalog->pendingLoads(), 0u);

    // The feed changes: a new first wallpaper is loaded, the picture already there is kept.
    fake.listed.insert(fake.listed.begin(), {"new", "New", "new-thumbnail", nullptr});
    fake.pictures["new-thumbnail"] = solid({0, 0, 255, 255}); // by its media record
    fake.asked.clear();
    fake.changed();
    core::MainExecutor::shared().runUntilIdle();
    shown = catalog->wallpapers();
    EXPECT_EQ(shown[0].thumbnail, fake.pictures["new-thumbnail"]);
    EXPECT_EQ(fake.asked.front(), "new-thumbnail");
    EXPECT_EQ(shown[1].thumbnail, fake.pictures["w0"]);
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "w0"), 0);
    // The same list again changes nothing and asks for nothing.
    fake.asked.clear();
    fake.changed();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(fake.asked.empty());
}

TEST(ComponentGalleryWindow, ShowsTheAskedPageBesideTheListAndTheFirstForAnUnknownOne) {
    ASSERT_FALSE(ComponentGalleryWindow::pages().empty());
    EXPECT_EQ(ComponentGalleryWindow::pages().front().name, "capabilities");
    EXPECT_EQ(&ComponentGalleryWindow::page("no-such-page"), &ComponentGalleryWindow::pages().front());
    EXPECT_EQ(&ComponentGalleryWindow::page(""), &ComponentGalleryWindow::pages().front());

    FakeCatalog fake;
    const graphics::Rgba8 orange{255, 128, 0, 255};
    fake.listed = {{"a", "A", "", nullptr}, {"b", "B", "", nullptr}};
    fake.pictures["a"] = solid(orange);
    fake.pictures["b"] = solid(orange);
    auto gallery = ComponentGalleryWindow::make(GalleryCatalog::make(fake.source()));
    platform::ui::exposeAccessibility(gallery->window()); // before Qt makes the window's own
    gallery->show("no-such-page");
    core::MainExecutor::shared().runUntilIdle();
    gallery->pageView().updateNow();
    EXPECT_TRUE(gallery->isOpen());
    EXPECT_EQ(gallery->window().title(), "Components");
    EXPECT_EQ(gallery->currentPage(), "capabilities");

    // The list and the page meet edge to edge.
    auto& split = gallery->splitView();
    split.layout();
    EXPECT_EQ(split.dividerThickness(), 0);
    ASSERT_EQ(split.subviews().size(), 2u);
    EXPECT_EQ(split.subviews()[0]->frame().width(), ComponentGalleryWindow::listWidth);
    EXPECT_EQ(split.subviews()[1]->frame().minX(), ComponentGalleryWindow::listWidth);

    // The page draws the catalog's thumbnails, each with its capability badge.
    auto picture = platform::ui::Renderer::renderToImage(gallery->pageView(), 1);
    int thumbnailPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            thumbnailPixels += picture.pixel(x, y) == orange ? 1 : 0;
    EXPECT_GT(thumbnailPixels, 8 * 150 * 100); // eight cards of 200 x 125, badges and corners aside
    std::vector<std::string> badges;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; node && i < node->childCount(); ++i) {
            auto* child = node->child(i);
            if (!child->text(QAccessible::Help).isEmpty())
                badges.push_back(child->text(QAccessible::Help).toStdString());
            walk(child);
        }
    };
    walk(platform::ui::accessibleInterface(gallery->window()));
    EXPECT_GE(badges.size(), 7u); // four single capabilities and three named combinations
    EXPECT_NE(std::find(badges.begin(), badges.end(), "Interactive"), badges.end());

    // Showing again keeps the one window and its page.
    auto* window = &gallery->window();
    gallery->show("capabilities");
    EXPECT_EQ(&gallery->window(), window);
    gallery->window().close();
    EXPECT_FALSE(gallery->isOpen());
}

} // namespace
