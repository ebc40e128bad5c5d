#include "Platform/ui/Event.hpp"

#include <Qt>

#include <unordered_map>

namespace platform::ui {

std::uint16_t keyCodeForQtKey(int qtKey) {
    static const std::unordered_map<int, std::uint16_t> table = {
        {Qt::Key_A, KeyCode::a},
        {Qt::Key_S, KeyCode::s},
        {Qt::Key_D, KeyCode::d},
        {Qt::Key_F, KeyCode::f},
        {Qt::Key_H, KeyCode::h},
        {Qt::Key_G, KeyCode::g},
        {Qt::Key_Z, KeyCode::z},
        {Qt::Key_X, KeyCode::x},
        {Qt::Key_C, KeyCode::c},
        {Qt::Key_V, KeyCode::v},
        {Qt::Key_B, KeyCode::b},
        {Qt::Key_Q, KeyCode::q},
        {Qt::Key_W, KeyCode::w},
        {Qt::Key_E, KeyCode::e},
        {Qt::Key_R, KeyCode::r},
        {Qt::Key_Y, KeyCode::y},
        {Qt::Key_T, KeyCode::t},
        {Qt::Key_O, KeyCode::o},
        {Qt::Key_U, KeyCode::u},
        {Qt::Key_I, KeyCode::i},
        {Qt::Key_P, KeyCode::p},
        {Qt::Key_L, KeyCode::l},
        {Qt::Key_J, KeyCode::j},
        {Qt::Key_K, KeyCode::k},
        {Qt::Key_N, KeyCode::n},
        {Qt::Key_M, KeyCode::m},
        {Qt::Key_Return, KeyCode::returnKey},
        {Qt::Key_Enter, KeyCode::returnKey},
        {Qt::Key_Tab, KeyCode::tab},
        {Qt::Key_Space, KeyCode::space},
        {Qt::Key_Backspace, KeyCode::deleteKey},
        {Qt::Key_Escape, KeyCode::escape},
        {Qt::Key_Delete, KeyCode::forwardDelete},
        {Qt::Key_Home, KeyCode::home},
        {Qt::Key_End, KeyCode::end},
        {Qt::Key_PageUp, KeyCode::pageUp},
        {Qt::Key_PageDown, KeyCode::pageDown},
        {Qt::Key_Left, KeyCode::leftArrow},
        {Qt::Key_Right, KeyCode::rightArrow},
        {Qt::Key_Down, KeyCode::downArrow},
        {Qt::Key_Up, KeyCode::upArrow},
    };
    auto it = table.find(qtKey);
    return it == table.end() ? KeyCode::unknown : it->second;
}

std::uint64_t modifierFlagsForQt(int qtModifiers) {
    std::uint64_t flags = 0;
    if (qtModifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    // Ctrl is the command key on Linux, as Qt's own "Ctrl" means the command key on the other
    // platform and Ctrl elsewhere. The Super (logo) key, Qt's MetaModifier, stands in for the
    // other platform's control key, which its shortcuts only ever pair with command: a
    // control-command shortcut is typed Ctrl+Super. Super alone runs no shortcut of ours (no
    // menu item takes control without command), so the window manager keeps its own.
    if (qtModifiers & Qt::ControlModifier)
        flags |= ModifierFlags::command;
    if (qtModifiers & Qt::MetaModifier)
        flags |= ModifierFlags::control;
    if (qtModifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    return flags;
}

} // namespace platform::ui
