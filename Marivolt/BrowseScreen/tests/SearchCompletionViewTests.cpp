// The completion list: its height per row count, the emphasis of the typed text in each row, the
// pointer moving the model's highlight, and a click taking its row; and, through the search
// field, a clicked row submitted while another one is highlighted.

#include "Marivolt/BrowseScreen/SearchCompletionView.hpp"
#include "Marivolt/BrowseScreen/SearchField.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>

#include <gtest/gtest.h>

using namespace marivolt;
namespace ui = platform::ui;
namespace gfx = platform::graphics;

namespace {

using Strings = std::vector<std::string>;
using Tone = SearchCompletionView::Run::Tone;
constexpr SearchCompletionView::Metrics kMetrics{21, 9, 5, 5};

// The runs as text: "[sun]" primary, "(set)" secondary, plain text taking the row's style.
std::string describe(const std::string& s, const std::vector<SearchCompletionView::Run>& runs) {
    std::string out;
    for (const auto& run : runs) {
        auto text = s.substr(run.begin, run.end - run.begin);
        out += run.tone == Tone::primary     ? "[" + text + "]"
               : run.tone == Tone::secondary ? "(" + text + ")"
                                             : text;
    }
    return out;
}

TEST(SearchCompletionList, HeightFollowsTheRowsAndTheHeader) {
    EXPECT_DOUBLE_EQ(SearchCompletionView::listHeight(kMetrics, false, 1), 31);
    EXPECT_DOUBLE_EQ(SearchCompletionView::listHeight(kMetrics, false, 3), 73);
    EXPECT_DOUBLE_EQ(SearchCompletionView::listHeight(kMetrics, true, 3), 94);
    EXPECT_DOUBLE_EQ(SearchCompletionView::listHeight(kMetrics, false, 0), 10);
}

TEST(SearchCompletionList, TheTypedTextIsEmphasisedAtItsFirstOccurrenceIgnoringCase) {
    struct Case {
        std::string suggestion, typed;
        bool highlighted;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Sunset", "sun", false, "[Sun](set)"},
        {"sunset", "SUN", false, "[sun](set)"},
        {"neon sunset sun", "sun", false, "neon [sun](set sun)"},
        {"rain", "sun", false, "(rain)"},
        {"rain", "", false, "(rain)"},
        {"Sunset", "sun", true, "[Sunset]"},
        {"Straße", "STRASSE", false, "[Straße]"}, // full case folding: ß is "ss"
        {"Éclair", "éc", false, "[Éc](lair)"},
        {"sun", "sun", false, "[sun]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggestion + " / " + c.typed);
        EXPECT_EQ(describe(c.suggestion, SearchCompletionView::runs(c.suggestion, c.typed, c.highlighted)),
                  c.expected);
    }
}

class CompletionPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        window = ui::Window::make(gfx::Rect(0, 0, 240, 200));
        list = SearchCompletionView::make(model, kMetrics, false,
                                          [this](const std::string& s) { picked.push_back(s); });
        // The list in a taller container, so the pointer can leave it within the window.
        auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 240, 200));
        window->setContentView(root);
        list->setFrame(gfx::Rect(0, 0, 240, list->listHeight()));
        root->addSubview(list);
        window->orderFront();
        QApplication::processEvents();
    }
    void TearDown() override { window->close(); }
    void send(ui::Event::Type type, gfx::Point at) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = at;
        e.clickCount = type == ui::Event::Type::leftMouseDown ? 1 : 0;
        window->sendEvent(e);
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    // The middle of row i.
    static gfx::Point row(int i) { return {120, 5 + 21 * i + 10.5}; }

    std::shared_ptr<SearchFieldModel> model = SearchFieldModel::make("su", {"sunset", "summer", "sun"});
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<SearchCompletionView> list;
    Strings picked;
};

TEST_F(CompletionPointerTest, MovesHighlightRowsAndLeavingClearsIt) {
    send(ui::Event::Type::mouseMoved, row(0));
    EXPECT_EQ(model->highlightedSuggestion.get(), "sunset");
    send(ui::Event::Type::mouseMoved, row(2));
    EXPECT_EQ(model->highlightedSuggestion.get(), "sun");
    // The margin below the last row is no row: the highlight stays.
    send(ui::Event::Type::mouseMoved, {120, list->listHeight() - 2});
    EXPECT_EQ(model->highlightedSuggestion.get(), "sun");
    send(ui::Event::Type::mouseMoved, {120, 190});
    EXPECT_EQ(model->highlightedSuggestion.get(), std::nullopt);
    EXPECT_EQ(model->string.get(), "su");
    EXPECT_EQ(model->suggestions.get(), (Strings{"sunset", "summer", "sun"}));
}

TEST_F(CompletionPointerTest, AClickTakesItsRowWhateverIsHighlighted) {
    model->highlightedSuggestion = std::string("sunset");
    send(ui::Event::Type::leftMouseDown, row(1));
    send(ui::Event::Type::leftMouseUp, row(1));
    EXPECT_EQ(picked, Strings{"summer"});
    // A press on one row released over another takes neither.
    send(ui::Event::Type::leftMouseDown, row(0));
    send(ui::Event::Type::leftMouseUp, row(2));
    EXPECT_EQ(picked, Strings{"summer"});
}

TEST_F(CompletionPointerTest, TheHighlightedRowIsDrawnOnTheTint) {
    auto plain = ui::Renderer::renderToImage(*list, 2, gfx::Color::white());
    model->highlightedSuggestion = std::string("summer");
    auto marked = ui::Renderer::renderToImage(*list, 2, gfx::Color::white());
    // The tint fills the second row between the insets (14 points each side) and nothing else.
    auto at = [](const gfx::Image& image, double x, double y) { return image.pixel(int(x * 2), int(y * 2)); };
    const double y = 5 + 21 + 2; // inside row 1, above its text
    EXPECT_NE(at(marked, 20, y), at(plain, 20, y));
    EXPECT_EQ(at(marked, 8, y), at(plain, 8, y)) << "outside the highlight's inset";
    EXPECT_EQ(at(marked, 20, 5 + 2), at(plain, 20, 5 + 2)) << "the first row is unchanged";
    list->setDark(true);
    auto dark = ui::Renderer::renderToImage(*list, 2, gfx::Color::black());
    EXPECT_NE(at(dark, 20, y), at(dark, 8, y)) << "the tint shows in dark too";
}

// "sun" typed over three rows, the second highlighted: the emphasis of the unmarked rows, the
// tinted row and the edge, in light and dark, over the window's background.
TEST(SearchCompletionPictures, RowsInLightAndDark) {
    test::ensureApplication();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto model = SearchFieldModel::make("sun", {"Sunset", "sunflower", "rain on the sun"});
        model->highlightedSuggestion = std::string("sunflower");
        auto list = SearchCompletionView::make(model, kMetrics, false, {});
        list->setDark(dark);
        list->setFrame(gfx::Rect(0, 0, 160, list->listHeight()));
        list->layout();
        auto background = dark ? gfx::Color::sRGB(0.12, 0.12, 0.13) : gfx::Color::sRGB(0.93, 0.93, 0.94);
        test::expectMatchesGolden(ui::Renderer::renderToImage(*list, 2, background),
                                  std::string("search-completions-") + (dark ? "dark" : "light"), 24, 0.03);
    }
}

TEST(SearchFieldCompletion, AClickedRowIsSubmittedWhileAnotherIsHighlighted) {
    test::ensureApplication();
    auto window = ui::Window::make(gfx::Rect(100, 80, 400, 200));
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 200));
    window->setContentView(root);
    auto model = SearchFieldModel::make();
    auto field = SearchField::make(model);
    Strings submitted;
    field->onSubmit = [&](const std::string& text) { submitted.push_back(text); };
    field->setFrame(gfx::Rect(20, 30, 240, 28));
    root->addSubview(field);
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    field->textField()->takeKeyboardFocus();
    field->textField()->setStringValue("su");
    model->suggestions = Strings{"sunset", "summer"};
    platform::core::MainExecutor::shared().runUntilIdle();
    auto panel = field->searchCompletionWindow();
    ASSERT_TRUE(panel->isVisible());
    model->highlightedSuggestion = std::string("sunset");

    ui::Event down;
    down.type = ui::Event::Type::leftMouseDown;
    down.locationInWindow = {120, 5 + 21 + 10};
    down.clickCount = 1;
    panel->sendEvent(down);
    auto up = down;
    up.type = ui::Event::Type::leftMouseUp;
    panel->sendEvent(up);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(submitted, Strings{"summer"});
    EXPECT_EQ(field->textField()->stringValue(), "summer");
    EXPECT_FALSE(panel->isVisible());
    field.reset();
    window->close();
}

} // namespace
