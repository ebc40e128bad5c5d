#pragma once

// Keyboard focus and key presses: focusable views in tree order, Tab and Shift-Tab, focus
// bindings, the reason focus came (Tab or a click), key presses with phases bubbling from the
// focused view outwards, and the Escape and arrow commands.

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Event.hpp"

namespace platform::declarative {

/// How focus reached a view.
enum class FocusReason { programmatic, keyboard, click };

/// The phases of a key press a handler wants (bits).
namespace KeyPressPhases {
constexpr unsigned down = 1, repeat = 2, up = 4, all = 7;
} // namespace KeyPressPhases

struct KeyPress {
    std::uint16_t keyCode = ui::KeyCode::unknown; // Platform/ui's KeyCode
    std::string characters;
    std::uint64_t modifiers = 0; // Platform/ui's ModifierFlags
    unsigned phase = KeyPressPhases::down;
};
enum class KeyPressResult { handled, ignored };

enum class MoveCommandDirection { up, down, left, right };

class FocusNode;
struct FocusView : View<FocusView> {
    AnyView content;
    bool focusable = false;
    std::optional<Binding<bool>> binding;
    std::function<void(bool focused, FocusReason reason)> change;
    unsigned phases = 0;
    std::function<KeyPressResult(const KeyPress&)> keyPress;
    using NodeType = FocusNode;
};

/// The view takes part in focus (Tab order is tree order); `change` hears it gain and lose it.
AnyView focusable(AnyView content, bool isFocusable = true,
                  std::function<void(bool focused, FocusReason reason)> change = {});
/// A focusable view whose focus follows `binding` both ways.
AnyView focused(AnyView content, Binding<bool> binding, std::function<void(bool, FocusReason)> change = {});
/// Key presses of the focused view or a view inside it, in the phases asked for; `ignored`
/// passes the press on outwards.
AnyView onKeyPress(AnyView content, unsigned phases, std::function<KeyPressResult(const KeyPress&)> action);
AnyView onExitCommand(AnyView content, std::function<void()> action);
AnyView onMoveCommand(AnyView content, std::function<void(MoveCommandDirection)> action);
/// A key with modifiers that runs `action` wherever focus is inside the view.
AnyView keyboardShortcut(AnyView content, std::uint16_t keyCode, std::uint64_t modifiers,
                         std::function<void()> action);

class FocusNode final : public SingleChildNode<FocusView> {
public:
    explicit FocusNode(ViewGraph& graph);
    ~FocusNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }

    bool canFocus() const { return value().focusable; }
    bool isFocused() const;
    void focusChanged(bool focused, FocusReason reason);
    KeyPressResult deliver(const KeyPress& press);

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::shared_ptr<ui::View> view_;
};

/// Focus in one graph (HostingView routes its key events here).
namespace focus {
FocusNode* focusedNode(ViewGraph& graph);
void setFocus(ViewGraph& graph, FocusNode* node, FocusReason reason);
/// Moves focus to the next (or previous) focusable view in tree order, wrapping around.
void advance(ViewGraph& graph, bool backwards);
/// Handles a key event: Tab and Shift-Tab move focus, other keys go to the focused view and
/// outwards. False when nothing took it.
bool handleKey(ViewGraph& graph, const ui::Event& event);
bool hasFocusable(ViewGraph& graph);
void forget(ViewGraph& graph);
} // namespace focus

} // namespace platform::declarative
