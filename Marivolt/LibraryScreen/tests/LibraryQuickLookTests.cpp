// Quick look and the library's key monitor, with key events delivered through a real window on
// the offscreen platform and the application's local monitors.
#include "LibraryStateFixture.hpp"

#include "Marivolt/LibraryScreen/State/LibraryQuickLookState.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::testing {
namespace {

namespace ui = platform::ui;

struct KeyTaker : ui::View {
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const ui::Event& event) override { keys.push_back(event.keyCode); }
    std::vector<std::uint16_t> keys;
};

class QuickLookTest : public LibraryStateTest {
protected:
    QuickLookTest() {
        if (!ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "MarivoltLibraryScreenTests";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        window = ui::Window::make(platform::graphics::Rect{0, 0, 400, 300});
        field = std::make_shared<ui::TextField>();
        grid->setFrame({0, 0, 400, 200});
        field->setFrame({0, 250, 200, 24});
        window->contentView()->addSubview(grid);
        window->contentView()->addSubview(field);
        window->makeFirstResponder(grid.get());
        for (const char* id : {"A", "B"})
            items.push_back(LibraryItem::local(addLocal(std::string(id), 100)));
        state = LibraryQuickLookState::make();
        state->onNavigate = [this](std::int64_t step, bool extending) {
            moves.emplace_back(step, extending);
        };
        state->startMonitoring();
    }
    ~QuickLookTest() override {
        state.reset();
        window->close();
    }
    void press(std::uint16_t key, std::uint64_t modifiers = 0, std::string characters = {}) {
        ui::Event event;
        event.type = ui::Event::Type::keyDown;
        event.keyCode = key;
        event.modifierFlags = modifiers;
        event.characters = std::move(characters);
        window->sendEvent(event);
        core::MainExecutor::shared().runUntilIdle();
    }
    std::optional<std::string> shown() const {
        auto item = state->item();
        return item ? std::optional(item->id()) : std::nullopt;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<KeyTaker> grid = std::make_shared<KeyTaker>();
    std::shared_ptr<ui::TextField> field;
    std::vector<LibraryItem> items;
    std::shared_ptr<LibraryQuickLookState> state;
    std::vector<std::pair<std::int64_t, bool>> moves;
};

TEST_F(QuickLookTest, SpaceOpensAndClosesEscapeClosesArrowsNavigate) {
    // Nothing selected: Space is swallowed and opens nothing.
    press(ui::KeyCode::space, 0, " ");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(grid->keys.empty());
    // Escape with quick look closed reaches the window.
    press(ui::KeyCode::escape);
    EXPECT_EQ(grid->keys, (std::vector<std::uint16_t>{ui::KeyCode::escape}));

    state->selectedItem = items[0];
    press(ui::KeyCode::space, 0, " ");
    EXPECT_EQ(shown(), "A");
    // Right: the move is handed on (the screen then makes the next item the inspector's and
    // quick look's); quick look stays open.
    press(ui::KeyCode::rightArrow);
    press(ui::KeyCode::downArrow, ui::ModifierFlags::shift);
    press(ui::KeyCode::upArrow);
    press(ui::KeyCode::leftArrow, ui::ModifierFlags::command);
    EXPECT_EQ(moves,
              (std::vector<std::pair<std::int64_t, bool>>{{1, false},
                                                          {std::numeric_limits<std::int64_t>::max(), true},
                                                          {std::numeric_limits<std::int64_t>::min(), false},
                                                          {-1, false}}));
    EXPECT_EQ(shown(), "A");
    press(ui::KeyCode::escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(grid->keys.size(), 1u) << "the second Escape was consumed";

    // Shift-Space and Option-Space are passed on; Space toggles again.
    press(ui::KeyCode::space, ui::ModifierFlags::shift, " ");
    press(ui::KeyCode::space, ui::ModifierFlags::option, " ");
    EXPECT_FALSE(shown());
    EXPECT_EQ(grid->keys,
              (std::vector<std::uint16_t>{ui::KeyCode::escape, ui::KeyCode::space, ui::KeyCode::space}));
    press(ui::KeyCode::space, 0, " ");
    press(ui::KeyCode::space, 0, " ");
    EXPECT_FALSE(shown());
}

TEST_F(QuickLookTest, FocusedFieldsAndTheSpeedFieldKeepTheirKeys) {
    state->selectedItem = items[0];
    // A text field being edited: Space and the arrows are its own.
    window->makeKeyAndOrderFront();
    ui::giveKeyboardFocus(*field);
    ASSERT_TRUE(ui::hostedWidgetHasKeyboardFocus(*window));
    press(ui::KeyCode::space, 0, " ");
    press(ui::KeyCode::rightArrow);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(moves.empty());
    // The inspector's speed field has the keys: the arrows move its cursor, not the selection.
    field->removeFromSuperview();
    ASSERT_FALSE(ui::hostedWidgetHasKeyboardFocus(*window));
    window->makeFirstResponder(grid.get());
    grid->keys.clear();
    state->inspectorOwnsKeys = true;
    press(ui::KeyCode::leftArrow);
    press(ui::KeyCode::space, 0, " ");
    EXPECT_TRUE(moves.empty());
    EXPECT_FALSE(shown());
    EXPECT_EQ(grid->keys, (std::vector<std::uint16_t>{ui::KeyCode::leftArrow, ui::KeyCode::space}));
    // Escape ignores the focus.
    state->inspectorOwnsKeys = false;
    press(ui::KeyCode::space, 0, " ");
    ASSERT_EQ(shown(), "A");
    state->inspectorOwnsKeys = true;
    press(ui::KeyCode::escape);
    EXPECT_FALSE(shown());
}

// Keys typed into a focused text field as the windowing system delivers them: to the field's own
// widget, which takes what it handles (letters, the space, the arrows); what it leaves (Escape)
// travels up to the window, whose local monitors see it.
TEST_F(QuickLookTest, KeysTypedIntoAFocusedFieldPassTheMonitorAndReachTheField) {
    const auto type = [](QWidget* widget, Qt::Key key, const QString& text = {}) {
        for (auto kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(kind, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(widget, &event);
        }
        core::MainExecutor::shared().runUntilIdle();
    };
    auto* editor = qobject_cast<QLineEdit*>(field->widget());
    ASSERT_NE(editor, nullptr);
    state->selectedItem = items[0];
    window->makeKeyAndOrderFront();
    ui::giveKeyboardFocus(*field);
    ASSERT_TRUE(ui::hostedWidgetHasKeyboardFocus(*window));

    // Space while the field is edited types a space; it opens nothing.
    type(editor, Qt::Key_A, "a");
    type(editor, Qt::Key_Space, " ");
    type(editor, Qt::Key_B, "b");
    EXPECT_EQ(field->stringValue(), "a b");
    EXPECT_FALSE(shown());
    // The arrows move the field's cursor, not the selection.
    ASSERT_EQ(editor->cursorPosition(), 3);
    type(editor, Qt::Key_Left);
    type(editor, Qt::Key_Left);
    EXPECT_EQ(editor->cursorPosition(), 1);
    EXPECT_TRUE(moves.empty());

    // Escape closes quick look whatever has the focus: the field leaves it, the monitor consumes
    // it, and no responder of the window gets it.
    field->removeFromSuperview();
    window->makeFirstResponder(grid.get());
    press(ui::KeyCode::space, 0, " ");
    ASSERT_EQ(shown(), "A");
    window->contentView()->addSubview(field);
    ui::giveKeyboardFocus(*field);
    ASSERT_TRUE(ui::hostedWidgetHasKeyboardFocus(*window));
    type(editor, Qt::Key_Escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(field->stringValue(), "a b");
    EXPECT_TRUE(grid->keys.empty()) << "the consumed Escape reached no responder";
}

TEST_F(QuickLookTest, OneMonitorAtATimeAndNoneOnceGone) {
    const auto first = state->monitor();
    ASSERT_TRUE(first);
    state->startMonitoring();
    EXPECT_EQ(state->monitor(), first);
    state->stopMonitoring();
    EXPECT_FALSE(state->monitor());
    state->stopMonitoring();
    state->selectedItem = items[0];
    press(ui::KeyCode::space, 0, " ");
    EXPECT_FALSE(shown());
    EXPECT_EQ(grid->keys, (std::vector<std::uint16_t>{ui::KeyCode::space}));
    // A released state's monitor is gone with it.
    state->startMonitoring();
    state.reset();
    press(ui::KeyCode::escape);
    EXPECT_EQ(grid->keys.back(), ui::KeyCode::escape);
}

} // namespace
} // namespace marivolt::testing
