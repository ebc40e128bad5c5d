// Keyboard focus and key presses: Tab order, the Tab-or-click reason, focus bindings, key
// phases and repeats bubbling outwards, Escape and arrow commands.

#include "Platform/declarative/tests/TestSupport.hpp"

namespace platform::declarative::test {
namespace {

// The defaults give a plain first press; a release, an auto-repeat or a held Shift has to be asked
// for through the later arguments.
ui::Event key(std::uint16_t code, ui::Event::Type type = ui::Event::Type::keyDown, bool repeat = false,
              std::uint64_t modifiers = 0) {
    ui::Event e;
    e.type = type;
    e.keyCode = code;
    e.isARepeat = repeat;
    e.modifierFlags = modifiers;
    return e;
}

// Held by shared pointer, so the handlers stored inside the views and the test body append to and
// clear the same lines.
struct Log {
    std::vector<std::string> lines;
};

// Each focus change becomes one entry: gaining focus by Tab in field "a" logs "a+tab", losing it
// to a click logs "a-click". A reason that is neither keyboard nor click logs as "code".
AnyView field(const std::shared_ptr<Log>& log, const std::string& name) {
    return focusable(box(50, 20), true, [log, name](bool on, FocusReason reason) {
        log->lines.push_back(name + (on ? "+" : "-") +
                             (reason == FocusReason::keyboard ? "tab"
                              : reason == FocusReason::click  ? "click"
                                                              : "code"));
    });
}

TEST(DeclarativeFocus, TabAndShiftTabFollowTreeOrderAndTheReasonIsVisible) {
    auto log = std::make_shared<Log>();
    auto view =
        host(VStack({HStack({field(log, "a"), field(log, "b")}), box(10, 10), field(log, "c")}), {200, 100});
    EXPECT_TRUE(view->acceptsFirstResponder());
    using T = ui::Event::Type;
    // With nothing focused, the first Tab lands on "a" and logs one entry. Each later move logs
    // the loss before the gain, so five presses give 1 + 4 * 2 = 9 entries.
    view->keyDown(key(ui::KeyCode::tab));
    view->keyDown(key(ui::KeyCode::tab));
    view->keyDown(key(ui::KeyCode::tab));
    view->keyDown(key(ui::KeyCode::tab)); // wraps round
    view->keyDown(key(ui::KeyCode::tab, T::keyDown, false, ui::ModifierFlags::shift));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"a+tab", "a-tab", "b+tab", "b-tab", "c+tab", "c-tab",
                                                    "a+tab", "a-tab", "c+tab"}));
    // Only the log is emptied: "c" still has focus, which is why the click below first logs
    // "c-click".
    log->lines.clear();
    // A click focuses too, and says so.
    auto* b = view->hitTest(
        {view->subviews().at(1)->frame().origin.x + 5, view->subviews().at(1)->frame().origin.y + 5});
    ASSERT_NE(b, nullptr);
    ui::Event click;
    click.type = T::leftMouseDown;
    b->mouseDown(click);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"c-click", "b+click"}));
}

TEST(DeclarativeFocus, KeyPressesCarryPhasesAndBubbleOutwardsUntilHandled) {
    auto log = std::make_shared<Log>();
    // Releases are not among the phases asked for, so letting go of the key passes this handler by
    // and reaches the outer one. Returning ignored sends a press outwards too.
    auto inner =
        onKeyPress(field(log, "f"), KeyPressPhases::down | KeyPressPhases::repeat, [log](const KeyPress& p) {
            if (p.keyCode != ui::KeyCode::a) {
                return KeyPressResult::ignored;
            }
            log->lines.push_back(p.phase == KeyPressPhases::repeat ? "inner repeat" : "inner down");
            return KeyPressResult::handled;
        });
    // Repeats would also log as "down" here, but the inner handler has already taken those of the
    // one key the test repeats.
    auto outer = onKeyPress(inner, KeyPressPhases::all, [log](const KeyPress& p) {
        log->lines.push_back(std::string("outer ") + (p.phase == KeyPressPhases::up ? "up" : "down"));
        return KeyPressResult::handled;
    });
    auto commands = onMoveCommand(onExitCommand(outer, [log] { log->lines.push_back("exit"); }),
                                  [log](MoveCommandDirection d) {
                                      log->lines.push_back(d == MoveCommandDirection::left ? "left" : "move");
                                  });
    auto view = host(commands, {50, 20});
    using T = ui::Event::Type;
    view->keyDown(key(ui::KeyCode::a)); // nothing focused: nothing hears it
    EXPECT_TRUE(log->lines.empty());
    view->keyDown(key(ui::KeyCode::tab));
    // Drops the "f+tab" entry that focusing the field has just logged.
    log->lines.clear();
    view->keyDown(key(ui::KeyCode::a));
    view->keyDown(key(ui::KeyCode::a, T::keyDown, true));
    view->keyUp(key(ui::KeyCode::a, T::keyUp));
    view->keyDown(key(ui::KeyCode::b));
    // The inner handler takes its key's presses; the rest (its release, other keys) go out.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"inner down", "inner repeat", "outer up", "outer down"}));
    log->lines.clear();
    // Built without the key press handlers: the outer one above handles whatever reaches it, so
    // Escape and the arrows would stop there before the commands.
    auto view2 =
        host(onMoveCommand(onExitCommand(field(log, "g"), [log] { log->lines.push_back("exit"); }),
                           [log](MoveCommandDirection d) {
                               log->lines.push_back(d == MoveCommandDirection::left ? "left" : "move");
                           }),
             {50, 20});
    view2->keyDown(key(ui::KeyCode::tab));
    log->lines.clear();
    view2->keyDown(key(ui::KeyCode::escape));
    view2->keyDown(key(ui::KeyCode::leftArrow));
    // A held arrow runs the move command again, hence the second "left".
    view2->keyDown(key(ui::KeyCode::leftArrow, T::keyDown, true));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"exit", "left", "left"}));
}

TEST(DeclarativeFocus, BindingFollowsFocusBothWays) {
    // The two shared pointers let the test reach state that lives inside the hosted view: body
    // fills setFocus with a writer and copies the current value to seen each time it runs.
    struct Form : View<Form> {
        std::shared_ptr<std::function<void(bool)>> setFocus;
        std::shared_ptr<bool> seen;
        State<bool> isFocused{false, "isFocused"};
        AnyView body() const {
            // The lambda outlives this call of body, so it captures a copy of the state handle
            // rather than this view.
            auto s = isFocused;
            *setFocus = [s](bool v) { s.set(v); };
            *seen = *isFocused;
            // Only the second box is bound, so focus moving to the first shows up as false.
            return VStack({focusable(box(10, 10)), focused(box(10, 10), isFocused.binding())});
        }
    };
    // Empty until body has run; calling it before then would throw std::bad_function_call.
    auto setFocus = std::make_shared<std::function<void(bool)>>();
    auto seen = std::make_shared<bool>(false);
    auto view = host(Form{{}, setFocus, seen}, {50, 50});
    (*setFocus)(true);
    // Applies the written state, so focus is on the second box before Tab is pressed.
    view->updateNow();
    view->keyDown(key(ui::KeyCode::tab)); // from the second field round to the first
    // Runs body again after the binding changed; seen is refreshed only there.
    view->updateNow();
    EXPECT_FALSE(*seen);
    view->keyDown(key(ui::KeyCode::tab));
    view->updateNow();
    EXPECT_TRUE(*seen);
}

} // namespace
} // namespace platform::declarative::test
