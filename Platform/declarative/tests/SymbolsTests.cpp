// System symbols: every name of the table has its icon file in the built resources beside its
// theme's licence, and the contact sheet of all of them draws each one at 16 points in the
// foreground colour; an unknown name draws nothing at its size and warns once.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/ui/Renderer.hpp"

namespace platform::declarative::test {
namespace {

TEST(DeclarativeSymbols, EveryNameHasItsFileBesideItsThemesLicence) {
    auto names = symbols::names();
    ASSERT_GT(names.size(), 40u);
    for (const auto& name : names) {
        auto file = symbols::file(name);
        ASSERT_TRUE(file) << name;
        EXPECT_TRUE(std::filesystem::exists(*file)) << name << ": " << *file;
        auto relative = std::filesystem::relative(*file, symbols::folder());
        auto theme = *relative.begin();
        if (theme != "own") {
            EXPECT_TRUE(std::filesystem::exists(symbols::folder() / theme / "copyright")) << name;
        }
    }
    for (const char* name :
         {"chevron.backward", "play.fill", "heart.fill", "heart.slash", "xmark.circle.fill"}) {
        EXPECT_TRUE(symbols::file(name)) << name;
    }
}

TEST(DeclarativeSymbols, TheContactSheetDrawsEverySymbolInTheForegroundColour) {
    auto names = symbols::names();
    const int columns = 8;
    std::vector<AnyView> rows;
    for (std::size_t i = 0; i < names.size(); i += columns) {
        std::vector<AnyView> cells;
        for (std::size_t j = i; j < std::min(names.size(), i + columns); ++j) {
            cells.push_back(AnyView(Image::systemName(names[j])).frame(20, 20));
        }
        rows.push_back(AnyView(HStack(VerticalAlignment::center, 0, std::move(cells))));
    }
    const auto red = graphics::Color::sRGB(1, 0, 0);
    auto sheet = VStack(HorizontalAlignment::leading, 0, std::move(rows))
                     .font(Font::system(16))
                     .foregroundColor(Color(red))
                     .frame(FlexibleFrame{
                         .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    Size size{columns * 20.0, double((names.size() + columns - 1) / columns) * 20};
    auto hosting = host(sheet, size);
    auto image = ui::Renderer::renderToImage(*hosting, 2);
    for (std::size_t k = 0; k < names.size(); ++k) {
        int cx = int(k % columns) * 40, cy = int(k / columns) * 40;
        int covered = 0, offColour = 0;
        for (int y = cy; y < cy + 40 && y < image.height(); ++y) {
            for (int x = cx; x < cx + 40 && x < image.width(); ++x) {
                auto p = image.pixel(x, y);
                if (p.a > 128) {
                    ++covered;
                    if (p.r < 200 || p.g > 40 || p.b > 40) {
                        ++offColour;
                    }
                }
            }
        }
        EXPECT_GT(covered, 12) << names[k];
        EXPECT_EQ(offColour, 0) << names[k];
    }
    // The renders are kept: drawing the sheet again renders nothing new.
    auto before = symbols::renderCount();
    ui::Renderer::renderToImage(*hosting, 2);
    EXPECT_EQ(symbols::renderCount(), before);
}

TEST(DeclarativeSymbols, AnUnknownNameTakesItsSizeDrawsNothingAndWarnsOnce) {
    testing::internal::CaptureStderr();
    auto hosting = host(AnyView(Image::systemName("no.such.symbol").font(Font::system(16))), {40, 40});
    ASSERT_EQ(hosting->subviews().size(), 1u);
    EXPECT_EQ(hosting->subviews()[0]->frame().size, (Size{16, 16}));
    auto image = ui::Renderer::renderToImage(*hosting, 1);
    ui::Renderer::renderToImage(*hosting, 2);
    std::string warnings = testing::internal::GetCapturedStderr();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y).a, 0);
        }
    }
    auto first = warnings.find("no.such.symbol");
    ASSERT_NE(first, std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("no.such.symbol", first + 1), std::string::npos) << warnings;
}

} // namespace
} // namespace platform::declarative::test
