// The screen's pictures in light and dark against small committed PNGs (tests/golden), through
// the shared comparison: grid cards with one selected and with two selected, each empty state and
// the capability chip row. MARIVOLT_UPDATE_GOLDEN=1 writes them anew after an intended change.
#include "Marivolt/BrowseScreen/FilterChip.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryItemViewWrapper.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"
#include "Marivolt/LibraryScreen/Screen/tests/LibraryScreenFixture.hpp"
#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace marivolt::testing {
namespace {

namespace dv = platform::declarative;
namespace graphics = platform::graphics;

void expectMatchesGolden(const graphics::Image& image, const std::string& name) {
    graphics::testing::expectMatchesGoldenIn(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/LibraryScreen/Screen/tests/golden", image, name, 8,
        1.0 / 200);
}

// A thumbnail of two colours side by side, written where the library keeps the item's.
void writeThumbnail(const std::filesystem::path& file, graphics::Rgba8 left, graphics::Rgba8 right) {
    graphics::Image image(64, 36, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < image.width() / 2 ? left : right);
    std::filesystem::create_directories(file.parent_path());
    const auto bytes = graphics::encodeJPEG(image);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class LibraryPicturesTest : public LibraryScreenTest {
protected:
    // The content on the window background of the appearance, drawn at one pixel per point.
    graphics::Image render(dv::AnyView content, dv::Size size, bool dark, bool awaitsThumbnails = false) {
        dv::AnyView page =
            dv::AnyView(dv::ZStack({dv::AnyView(dv::Color::system(platform::ui::SystemColor::windowBackground)),
                                    std::move(content)}))
                .frame(size.width, size.height)
                .environment<dv::ColorSchemeKey>(dark ? dv::ColorScheme::dark : dv::ColorScheme::light);
        auto window = platform::ui::Window::make({0, 0, size.width, size.height}, platform::ui::StyleMask::borderless);
        auto hosting = std::make_shared<dv::HostingView>(std::move(page));
        hosting->setFrame({0, 0, size.width, size.height});
        window->setContentView(hosting);
        window->orderFront();
        // The cards look their thumbnails up and decode them on later turns.
        for (int i = 0; i < 10; ++i) {
            hosting->updateNow();
            idle();
        }
        hosting->updateNow();
        auto image = platform::ui::Renderer::renderToImage(*hosting, 1);
        // Drawing a thumbnail asks for its decode, which redraws it once done: waited for (up to
        // two seconds) until every card's middle shows its colours.
        auto coloured = [&](const graphics::Image& shot) {
            for (int x : {70, 202, 334}) {
                const auto p = shot.pixel(x, 40);
                if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 40)
                    return false;
            }
            return true;
        };
        for (int i = 0; awaitsThumbnails && i < 200 && !coloured(image); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            image = platform::ui::Renderer::renderToImage(*hosting, 1);
        }
        if (awaitsThumbnails) {
            EXPECT_TRUE(coloured(image)) << "the thumbnails are drawn";
        }
        window->close();
        return image;
    }

    // Three cards of the grid; `selected` says which show the selection.
    dv::AnyView cards(const std::vector<bool>& selected) {
        auto library = std::make_shared<Library>(store_);
        LibraryScreenServices s = services();
        s.library = library;
        const graphics::Rgba8 colours[][2] = {{{230, 120, 150, 255}, {250, 190, 120, 255}},
                                              {{90, 140, 220, 255}, {120, 210, 200, 255}},
                                              {{150, 110, 210, 255}, {240, 150, 170, 255}}};
        const char* titles[] = {"Dunes", "Glacier", "Petals"};
        int count = 0;
        for (bool on : selected)
            count += on;
        std::vector<dv::AnyView> cells;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string id = "P" + std::to_string(i);
            auto entity = addLocal(id, 100.0 - double(i), titles[i]);
            // The library's thumbnails are HEIC or JPEG files of the item's name.
            writeThumbnail(std::filesystem::path(library->thumbnailURL(id).path()).replace_extension(".jpg"),
                           colours[i][0], colours[i][1]);
            LibraryItemViewWrapper cell(LibraryItem::local(entity), {}, selected[i], selected[i] && count > 1,
                                        {}, {}, s);
            cells.push_back(dv::AnyView(std::move(cell)).frame(120, 90));
        }
        return dv::AnyView(dv::HStack(dv::VerticalAlignment::top, 12, std::move(cells))).padding(10);
    }
};

TEST_F(LibraryPicturesTest, GridCardsWithOneAndWithTwoSelected) {
    for (bool dark : {false, true}) {
        const std::string look = dark ? "-dark" : "-light";
        {
            SCOPED_TRACE("one selected");
            expectMatchesGolden(render(cards({false, true, false}), {404, 110}, dark, true), "grid-selection" + look);
        }
        {
            SCOPED_TRACE("two selected");
            expectMatchesGolden(render(cards({true, false, true}), {404, 110}, dark, true),
                                "grid-multi-selection" + look);
        }
    }
}

TEST_F(LibraryPicturesTest, EachEmptyStateAndTheChipRow) {
    const struct {
        const char* name;
        const char* search;
        SceneCapabilities filter;
        LibrarySection section;
    } states[] = {{"empty-library", "", {}, LibrarySection::all},
                  {"empty-favorites", "", {}, LibrarySection::favorites},
                  {"empty-no-results", "glacier", {}, LibrarySection::favorites},
                  {"empty-filters", "", SceneCapabilities::sound, LibrarySection::all}};
    for (bool dark : {false, true}) {
        const std::string look = dark ? "-dark" : "-light";
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            const auto empty = libraryEmptyState(state.search, state.filter, state.section);
            EXPECT_TRUE(dv::symbols::file(empty.icon)) << empty.icon << " is a symbol the application draws";
            dv::AnyView view(EmptyStateView(empty.icon, empty.title, empty.message, empty.actionTitle, [] {}));
            expectMatchesGolden(render(view, {420, 200}, dark), state.name + look);
        }
        // The chips of a section with a sound scene and an interactive one, "Sound" on.
        std::vector<dv::AnyView> chips;
        for (const auto& chip : libraryCapabilityChips(
                 {{"a", SceneCapabilities::sound}, {"b", SceneCapabilities::interactive}}, SceneCapabilities::sound))
        {
            EXPECT_TRUE(dv::symbols::file(chip.symbol)) << chip.symbol;
            chips.push_back(dv::AnyView(FilterChip(chip.title, chip.isSelected, [] {}, chip.tooltip, chip.symbol)));
        }
        expectMatchesGolden(render(dv::AnyView(dv::HStack(dv::VerticalAlignment::center, 6, std::move(chips))),
                                   {240, 44}, dark),
                            "chips" + look);
    }
}

} // namespace
} // namespace marivolt::testing
