// A toolbar window holding a page stack on a real X server without a window manager (a private
// Xvfb), read from a screenshot of the root window after two pushes: the window buttons at the
// top left, the toolbar's material across the title area, the top page beneath the bar and up to
// the window's top edge, and the top page's title in the toolbar.
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pelwarn {
namespace {

namespace test = platform::ui::test;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Shot {
    QImage root;
    int left = 0, top = 0; // the window's origin in the screenshot
    QRgb at(int x, int y) const { return root.pixel(left + x, top + y); } // window points, 1 px each
};

bool isPageGreen(QRgb p) {
    return qRed(p) == 0 && qGreen(p) == 204 && qBlue(p) == 0;
}
// The toolbar's light material over the green page: grey, tinted green.
bool isMaterialOverGreen(QRgb p) {
    return qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) > qRed(p) + 15 && qGreen(p) > qBlue(p) + 15;
}
bool isText(QRgb p) {
    return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
}

TEST(ToolbarWindowXvfb, TheTitleAreaShowsButtonsToolbarAndTheTopPagesTitleOverThePage) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("toolbar-window-xvfb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run =
        server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/toolbar_window", "--out", folder.string()},
                   std::chrono::seconds(30));
    const auto& text = run.output;
    ASSERT_TRUE(run.succeeded()) << text;
    auto facts = test::parseFacts(text);
    Shot shot{QImage(QString::fromStdString((folder / "root.png").string())), std::stoi(facts["window.x"]),
              std::stoi(facts["window.y"])};
    QImage render(QString::fromStdString((folder / "render.png").string()));
    ASSERT_FALSE(shot.root.isNull()) << text;
    ASSERT_EQ(facts["window.dpr"], "1") << text;
    ASSERT_EQ(facts["stack.title"], "Top") << text;
    const int width = std::stoi(facts["window.width"]);
    const int height = std::stoi(facts["window.height"]);
    const int bar = std::stoi(facts["window.bar"]);
    ASSERT_EQ(bar, 52) << "the unified title area";
    ASSERT_EQ(render.width(), width);

    // The window buttons at the top left, drawn above the toolbar in their colours.
    struct Button {
        const char* name;
        bool (*colour)(QRgb);
    };
    const Button buttons[] = {
        {"close", [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 140 && qBlue(p) < 140; }},
        {"minimize", [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 120 && qBlue(p) < 100; }},
        {"zoom",
         [](QRgb p) { return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60 && qRed(p) > 20; }},
    };
    for (const auto& button : buttons) {
        const std::string name = button.name;
        Box b{std::stoi(facts[name + ".x"]), std::stoi(facts[name + ".y"]), std::stoi(facts[name + ".width"]),
              std::stoi(facts[name + ".height"])};
        EXPECT_LT(b.x + b.width, 70) << name;
        EXPECT_EQ(b.y + b.height / 2, bar / 2) << name << " centred in the title area";
        const QRgb centre = shot.at(b.x + b.width / 2, b.y + b.height / 2);
        EXPECT_TRUE(button.colour(centre)) << name << " shows " << QColor(centre).name().toStdString();
    }

    // The toolbar's material fills the title area from its leading inset to the window's right
    // edge, with the page's green showing through it right up to the top edge; outside the
    // window the screen's black.
    const int leading = 16;
    int material = 0, other = 0;
    for (int y = 1; y < bar - 2; y += 3) {
        for (int x = leading + 1; x < width; x += 7) {
            const bool overButtons = x < 64 && y >= 18 && y < 34;
            const bool overText = x >= 60 && x < 200 && y > 8 && y < 44;
            if (!overButtons && !overText) {
                (isMaterialOverGreen(shot.at(x, y)) ? material : other) += 1;
            }
        }
    }
    EXPECT_GT(material, 500);
    EXPECT_EQ(other, 0) << "the title area is material but for the buttons and the text";
    EXPECT_TRUE(isMaterialOverGreen(shot.at(width - 1, 0)));
    EXPECT_TRUE(isMaterialOverGreen(shot.at(leading, 0)));
    EXPECT_EQ(qGray(shot.at(width + 2, 10)), 0) << "the bar ends with the window";
    // Before the toolbar's inset the title area itself is transparent: the page as it is, from
    // the top edge down. Below the bar too.
    EXPECT_TRUE(isPageGreen(shot.at(2, 0)));
    EXPECT_TRUE(isPageGreen(shot.at(leading - 8, bar - 4)));
    EXPECT_TRUE(isPageGreen(shot.at(width / 2, bar + 8)));
    EXPECT_TRUE(isPageGreen(shot.at(width - 2, height - 2)));

    // The top page's short title after the back button (which now keeps clear of the window
    // buttons), not the middle page's long one: text pixels in a box right of the back button,
    // spanning a word's width.
    int textPixels = 0, firstX = width, lastX = -1;
    for (int y = 8; y < 44; ++y) {
        for (int x = 100; x < 300; ++x) {
            if (isText(shot.at(x, y))) {
                ++textPixels;
                firstX = std::min(firstX, x);
                lastX = std::max(lastX, x);
            }
        }
    }
    EXPECT_GT(textPixels, 15);
    EXPECT_LT(lastX - firstX, 50) << "from " << firstX << " to " << lastX;

    // What the server shows of the window is what the window's tree draws offscreen.
    int differing = 0;
    for (int y = 0; y < render.height(); ++y) {
        for (int x = 0; x < render.width(); ++x) {
            const QRgb a = shot.at(x, y), b = render.pixel(x, y);
            differing += (std::abs(qRed(a) - qRed(b)) > 6 || std::abs(qGreen(a) - qGreen(b)) > 6 ||
                          std::abs(qBlue(a) - qBlue(b)) > 6)
                             ? 1
                             : 0;
        }
    }
    EXPECT_LT(differing * 200, width * height);

    if (HasFailure()) {
        std::printf("The screenshot and the rendering stay in %s\n", folder.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

} // namespace
} // namespace pelwarn
