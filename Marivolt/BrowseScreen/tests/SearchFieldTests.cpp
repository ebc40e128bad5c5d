// The search field in a real offscreen window, driven by key events sent to its line edit and by
// pointer events sent to the window: activation, the completion panel, Return, Escape, the
// highlight walk, the clear button, the right-to-left frames and the Escape monitor's lifetime.

#include "Marivolt/BrowseScreen/SearchField.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace marivolt;
namespace ui = platform::ui;
namespace gfx = platform::graphics;

namespace {

using Strings = std::vector<std::string>;

// Puts a 240 by 28 point field at (20, 30) inside a 400 by 200 window and drives it the way a user
// would. Key events go straight to the hosted line edit and clicks go to the window, while
// suggestions and highlights are written to the model as a screen would write them. What comes
// back is read from the model, the field's views, the panel's window and the list of submitted
// texts. Each helper that sends input settles before it returns, so expectations can follow it
// directly; a test that writes to the model itself has to call settle() before it looks at the
// panel.
class SearchFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        window = ui::Window::make(gfx::Rect(100, 80, 400, 200));
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 200));
        window->setContentView(root);
        field = SearchField::make(model);
        field->setFrame(gfx::Rect(20, 30, 240, 28));
        field->onSubmit = [this](const std::string& text) { submitted.push_back(text); };
        root->addSubview(field);
        field->layout();
        window->makeKeyAndOrderFront();
        settle();
        // Activating the window focused its first control; the tests start unfocused.
        field->textField()->resignKeyboardFocus();
        settle();
    }
    void TearDown() override {
        // The fixture lets go of the field before its window closes. For a test that has already
        // dropped the field this reset does nothing.
        field.reset();
        window->close();
        settle();
    }
    // Qt events can post work to the main executor and that work can post Qt events in turn, so a
    // single pass over both queues could stop halfway. Three rounds let such chains run out.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            platform::core::MainExecutor::shared().runUntilIdle();
        }
    }
    // The cast is unchecked: it holds only as long as the text field's hosted widget is a
    // QLineEdit.
    QLineEdit* edit() const { return static_cast<QLineEdit*>(field->textField()->widget()); }
    void focus() {
        field->textField()->takeKeyboardFocus();
        settle();
    }
    // Sends press and release synchronously to the line edit, past the window's own event
    // dispatch. Keys that produce no character, such as the arrows, leave the text empty.
    void key(int qtKey, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(edit(), &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(edit(), &release);
        settle();
    }
    // Takes ASCII letters only, since the key code is counted from A: "s" gives Qt::Key_A + 18.
    // Every letter is a full key stroke with its own settle, so the field handles "su" as two
    // edits.
    void type(const std::string& text) {
        for (char c : text) {
            key(Qt::Key_A + (std::tolower(c) - 'a'), QString(QChar(c)));
        }
    }
    void backspace() { key(Qt::Key_Backspace); }
    // Asks the panel's window without a null check, also before any suggestion has arrived, so the
    // field has to hand out a window even while the panel is hidden.
    bool panelShown() const { return field->searchCompletionWindow()->isVisible(); }
    // The point is in window coordinates, so the field's origin has to be added. The release is a
    // copy of the press and therefore lands on the same spot.
    void click(gfx::Point inWindow) {
        ui::Event down;
        down.type = ui::Event::Type::leftMouseDown;
        down.locationInWindow = inWindow;
        down.clickCount = 1;
        window->sendEvent(down);
        auto up = down;
        up.type = ui::Event::Type::leftMouseUp;
        window->sendEvent(up);
        settle();
    }

    std::shared_ptr<SearchFieldModel> model = SearchFieldModel::make();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> root;
    std::shared_ptr<SearchField> field;
    // The texts passed to onSubmit, in order. A test that submits in several rounds clears it
    // between them.
    Strings submitted;
};

// Being active and showing the panel are separate states: text alone makes the field active, but
// the panel needs rows to show.
TEST_F(SearchFieldTest, TheFirstCharacterActivatesThePanelWaitsForSuggestions) {
    focus();
    type("s");
    EXPECT_TRUE(field->isActive());
    EXPECT_FALSE(field->clearButton()->isHidden());
    EXPECT_EQ(model->string.get(), "s");
    EXPECT_FALSE(panelShown());

    model->suggestions = Strings{"sunset", "summer", "snow"};
    settle();
    ASSERT_TRUE(panelShown());
    // 4 points below the field, as wide as it, 21 points a row and 10 of margins.
    auto panel = field->searchCompletionWindow()->frame();
    // The panel is its own window, so its frame is compared in the coordinates of the parent
    // window's frame. With the window at (100, 80) the panel belongs at (120, 142).
    auto frame = window->frame();
    EXPECT_DOUBLE_EQ(panel.origin.x, frame.origin.x + 20);
    EXPECT_DOUBLE_EQ(panel.origin.y, frame.origin.y + 30 + 28 + 4);
    EXPECT_DOUBLE_EQ(panel.size.width, 240);
    // Three rows: 3 * 21 + 10 = 73.
    EXPECT_DOUBLE_EQ(panel.size.height, 73);
    EXPECT_EQ(field->searchCompletionWindow()->parentWindow(), window);
    EXPECT_FALSE(field->searchCompletionWindow()->isKeyWindow());
    EXPECT_TRUE(field->textField()->hasKeyboardFocus()) << "the panel takes no focus";

    // An empty list closes it again.
    model->suggestions = Strings{};
    // The text is still "s" here, so it is the emptied list that ends the active state, not a
    // missing query.
    settle();
    EXPECT_FALSE(field->isActive());
    EXPECT_FALSE(panelShown());
}

TEST_F(SearchFieldTest, SuggestionsWrittenWhileUnfocusedBringThePanelUp) {
    ASSERT_FALSE(field->textField()->hasKeyboardFocus());
    model->suggestions = Strings{"aurora"};
    settle();
    EXPECT_TRUE(field->isActive());
    ASSERT_TRUE(panelShown());
    // One row: 21 + 10 = 31.
    EXPECT_DOUBLE_EQ(field->searchCompletionWindow()->frame().size.height, 31);
}

// Return prefers the highlighted suggestion to the typed text, but an empty text submits nothing
// even with a highlight. Escape submits the typed text too, rather than dropping it.
TEST_F(SearchFieldTest, ReturnAndEscape) {
    struct Case {
        const char* name;
        std::string typed;
        bool highlight;
        int key;
        Strings expected;
    };
    const std::vector<Case> cases{
        {"return takes the highlighted suggestion", "su", true, Qt::Key_Return, {"summer"}},
        {"return without a highlight submits the text", "su", false, Qt::Key_Return, {"su"}},
        {"return on an empty text submits nothing", "", true, Qt::Key_Return, {}},
        {"escape with text submits it", "sun", false, Qt::Key_Escape, {"sun"}},
        {"escape on an empty text submits nothing", "", false, Qt::Key_Escape, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        submitted.clear();
        // Every round shares one field and one model, so the text, suggestions and highlight of
        // the round before are reset first.
        field->clear();
        model->suggestions = Strings{"sunset", "summer"};
        model->highlightedSuggestion = std::nullopt;
        focus();
        type(c.typed);
        model->suggestions = Strings{"sunset", "summer"};
        settle();
        // Set after typing, because each edit clears the highlight.
        if (c.highlight) {
            model->highlightedSuggestion = std::string("summer");
        }
        key(c.key);
        EXPECT_EQ(submitted, c.expected);
        // Only a submission is expected to end the edit. The field then shows what was submitted:
        // typing "su" with "summer" highlighted leaves "summer" in it.
        if (!c.expected.empty()) {
            EXPECT_FALSE(field->textField()->hasKeyboardFocus());
            EXPECT_FALSE(field->isActive());
            EXPECT_FALSE(panelShown());
            EXPECT_EQ(field->textField()->stringValue(), c.expected.front());
        }
    }
}

// The walk stops at both ends instead of wrapping, and going up from the first row returns to no
// highlight. A highlight that is no longer in the list, like "z", has no position: down starts
// over at the first row and up leaves it alone.
TEST_F(SearchFieldTest, TheArrowKeysWalkTheHighlight) {
    using Highlight = std::optional<std::string>;
    struct Case {
        const char* name;
        Strings suggestions;
        Highlight before;
        int key;
        Highlight after;
    };
    const Strings abc{"a", "b", "c"};
    const std::vector<Case> cases{
        {"down with none marks the first", abc, std::nullopt, Qt::Key_Down, "a"},
        {"down moves on", abc, "a", Qt::Key_Down, "b"},
        {"down at the end stays", abc, "c", Qt::Key_Down, "c"},
        {"up at the start clears", abc, "a", Qt::Key_Up, std::nullopt},
        {"up moves back", abc, "c", Qt::Key_Up, "b"},
        {"up with none does nothing", abc, std::nullopt, Qt::Key_Up, std::nullopt},
        {"down past a vanished highlight marks the first", abc, "z", Qt::Key_Down, "a"},
        {"up leaves a vanished highlight", abc, "z", Qt::Key_Up, "z"},
        {"down with no suggestions clears", {}, "a", Qt::Key_Down, std::nullopt},
        {"up with no suggestions clears", {}, "a", Qt::Key_Up, std::nullopt},
    };
    focus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->suggestions = c.suggestions;
        model->highlightedSuggestion = c.before;
        settle();
        key(c.key);
        EXPECT_EQ(model->highlightedSuggestion.get(), c.after);
    }
    // Walking the rows only marks them; nothing is submitted before Return or a click.
    EXPECT_TRUE(submitted.empty());
}

// A highlight belongs to the list for the text as it was, so both inserting and deleting drop it.
// The text goes from "su" to "sun" and back to "su".
TEST_F(SearchFieldTest, EveryEditClearsTheHighlight) {
    focus();
    type("su");
    model->suggestions = Strings{"sunset", "summer"};
    settle();
    key(Qt::Key_Down);
    ASSERT_EQ(model->highlightedSuggestion.get(), "sunset");
    type("n");
    EXPECT_EQ(model->highlightedSuggestion.get(), std::nullopt);
    model->highlightedSuggestion = std::string("summer");
    backspace();
    EXPECT_EQ(model->highlightedSuggestion.get(), std::nullopt);
    EXPECT_EQ(model->string.get(), "su");
}

// Clearing empties what the field shows and closes the panel, while the model keeps the last query
// and its suggestions. Code that reads the model must not take it for a mirror of the visible
// text.
TEST_F(SearchFieldTest, TheClearButtonEmptiesTheTextButNotTheModel) {
    focus();
    type("neon");
    model->suggestions = Strings{"neon"};
    settle();
    ASSERT_TRUE(panelShown());
    // Triggers the hosted button directly, without a pointer event through the window.
    static_cast<QPushButton*>(field->clearButton()->widget())->click();
    settle();
    EXPECT_EQ(field->textField()->stringValue(), "");
    EXPECT_TRUE(field->clearButton()->isHidden());
    EXPECT_EQ(model->string.get(), "neon");
    EXPECT_EQ(model->suggestions.get(), Strings{"neon"});
    EXPECT_FALSE(field->isActive());
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(submitted.empty()) << "the click did not end the edit";
}

TEST_F(SearchFieldTest, ClicksInAnInactiveFieldFocusIt) {
    // On the icon, outside the line edit: the field itself takes the click.
    ASSERT_FALSE(field->textField()->hasKeyboardFocus());
    // This is (12, 14) within the field, left of the text, which starts at x = 30.
    click({20 + 12, 30 + 14});
    EXPECT_TRUE(field->textField()->hasKeyboardFocus());

    // The clear button of an inactive field with text both focuses and clears it.
    type("rain");
    key(Qt::Key_Return);
    ASSERT_EQ(submitted, Strings{"rain"});
    ASSERT_FALSE(field->textField()->hasKeyboardFocus());
    // The submitted "rain" stays in the field, which is why the clear button is still there
    // without focus.
    ASSERT_FALSE(field->clearButton()->isHidden());
    static_cast<QPushButton*>(field->clearButton()->widget())->click();
    settle();
    EXPECT_TRUE(field->textField()->hasKeyboardFocus());
    EXPECT_EQ(field->textField()->stringValue(), "");
}

TEST_F(SearchFieldTest, AFieldHandedAnotherModelFollowsThatOne) {
    // A screen that takes over the field of the one before it (the window's toolbar keeps its
    // views) hands it its own model: the field shows that text and lists those suggestions only.
    auto next = SearchFieldModel::make("aur");
    field->setModel(next);
    settle();
    EXPECT_EQ(edit()->text().toStdString(), "aur");
    EXPECT_FALSE(field->clearButton()->isHidden());
    model->suggestions = Strings{"old", "older"};
    settle();
    EXPECT_FALSE(panelShown()) << "the old owner's suggestions no longer reach the field";

    focus();
    type("o");
    // The typed letter extends the text taken from the new model, "aur", and is written back to
    // that model alone.
    EXPECT_EQ(next->string.get(), "auro");
    EXPECT_TRUE(model->string.get().empty()) << "the old model is left alone";
    next->suggestions = Strings{"aurora"};
    settle();
    ASSERT_TRUE(panelShown());
    EXPECT_DOUBLE_EQ(field->searchCompletionWindow()->frame().size.height, 21 + 10);
    // The list inside the panel has to follow the new model as well as the window around it. Still
    // bound to the old one, it would count two rows and give 52.
    EXPECT_DOUBLE_EQ(field->hostingView()->listHeight(), 21 + 10);
    key(Qt::Key_Down);
    EXPECT_EQ(next->highlightedSuggestion.get(), std::optional<std::string>("aurora"));
    key(Qt::Key_Return);
    EXPECT_EQ(submitted, (Strings{"aurora"}));
}

// A mirrored x is the width minus the old x minus the view's own width. The 16 point icon goes
// from 8 to 240 - 8 - 16 = 216, and the clear button from 218 to 6. The frames are read straight
// after the setter, so it has to lay out at once.
TEST_F(SearchFieldTest, RightToLeftMirrorsTheFrames) {
    field->setRightToLeft(true);
    const double w = 240;
    EXPECT_DOUBLE_EQ(field->searchIcon()->frame().origin.x, w - 24);
    EXPECT_DOUBLE_EQ(field->textField()->frame().origin.x, 22);
    EXPECT_DOUBLE_EQ(field->clearButton()->frame().origin.x, 6);
    field->setRightToLeft(false);
    EXPECT_DOUBLE_EQ(field->searchIcon()->frame().origin.x, 8);
    EXPECT_DOUBLE_EQ(field->textField()->frame().origin.x, 30);
    EXPECT_DOUBLE_EQ(field->clearButton()->frame().origin.x, w - 22);
}

TEST_F(SearchFieldTest, KeyDownsStillReachTheApplicationAfterTheFieldIsGone) {
    auto& app = ui::Application::shared();
    // The field made in SetUp already has its monitor in this count. The test's own monitor adds
    // one and the field's departure takes one away, so the two counts compared below are equal.
    const auto before = app.localMonitorCount();
    int seen = 0;
    auto id = app.addLocalMonitorForEvents(ui::Application::eventMask(ui::Event::Type::keyDown),
                                           [&](const ui::Event& e) -> std::optional<ui::Event> {
                                               ++seen;
                                               return e;
                                           });
    ui::Event escape;
    escape.type = ui::Event::Type::keyDown;
    escape.keyCode = ui::KeyCode::escape;
    model->suggestions = Strings{"x"};
    settle();
    ASSERT_TRUE(field->isActive());
    EXPECT_TRUE(app.runLocalMonitors(escape).has_value()) << "the field's monitor hands Escape back";
    EXPECT_EQ(seen, 1);

    // Taken out of the view tree first, so that no superview keeps the field alive once the
    // fixture's pointer is gone.
    field->removeFromSuperview();
    field.reset();
    EXPECT_EQ(app.localMonitorCount(), before) << "the field's monitor went with it";
    EXPECT_TRUE(app.runLocalMonitors(escape).has_value());
    EXPECT_EQ(seen, 2);
    // The monitor writes to a local by reference, so it has to be removed before the test returns.
    app.removeMonitor(id);
}

} // namespace
