// A text field's editing as its delegate sees it: focus taken and lost (with the reason), and the
// key-downs it turns into commands before the line edit handles them.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/LocalMonitorDispatch.hpp"
#include "Platform/ui/Window.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace platform::ui {

namespace {

const char* commandForKey(std::uint16_t keyCode, std::uint64_t modifiers) {
    constexpr auto chords = ModifierFlags::command | ModifierFlags::control | ModifierFlags::option;
    if (modifiers & chords) {
        return nullptr;
    }
    switch (keyCode) {
    case KeyCode::escape:
        return "cancelOperation:";
    case KeyCode::returnKey:
        return "insertNewline:";
    case KeyCode::upArrow:
        return "moveUp:";
    case KeyCode::downArrow:
        return "moveDown:";
    default:
        return nullptr;
    }
}

TextField::EndEditingReason reasonFor(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
        return TextField::EndEditingReason::tab;
    case Qt::BacktabFocusReason:
        return TextField::EndEditingReason::backtab;
    case Qt::MouseFocusReason:
        return TextField::EndEditingReason::mouse;
    case Qt::OtherFocusReason:
        return TextField::EndEditingReason::resigned;
    default:
        return TextField::EndEditingReason::other;
    }
}

class EditingFilter final : public QObject {
public:
    EditingFilter(TextField& field, QObject* parent) : QObject(parent), field_(field) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
                break;
            }
            bool in = event->type() == QEvent::FocusIn;
            if (field_.onFocusChange) {
                field_.onFocusChange(in);
            }
            if (!in && field_.onEndEditing) {
                field_.onEndEditing(reasonFor(reason));
            }
            break;
        }
        case QEvent::KeyPress:
            return keyPress(*static_cast<QKeyEvent*>(event));
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool keyPress(const QKeyEvent& key) {
        Event event;
        event.type = Event::Type::keyDown;
        event.keyCode = keyCodeForQtKey(key.key());
        event.modifierFlags = modifierFlagsForQt(int(key.modifiers()));
        event.characters = key.text().toStdString();
        event.isARepeat = key.isAutoRepeat();
        // The monitors see the key as they see one sent through the window: with the field's
        // window as the current event window, so they can tell that a text field has the focus.
        if (!runLocalMonitorsFor(field_.window(), event)) {
            return true; // a monitor swallowed it
        }
        const char* command = commandForKey(event.keyCode, event.modifierFlags);
        return command && field_.onCommand && field_.onCommand(command);
    }

    TextField& field_;
};

} // namespace

void TextField::installEditingFilter() {
    auto* edit = widget();
    edit->installEventFilter(new EditingFilter(*this, edit));
}

bool TextField::hasKeyboardFocus() const {
    // The focus child of its window, whether or not that window is active just now.
    auto* edit = widget();
    return edit->window() && edit->window()->focusWidget() == edit && edit->isVisible();
}

void TextField::takeKeyboardFocus() {
    auto* edit = widget();
    if (hasKeyboardFocus()) {
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    // An inactive window moves its focus child without telling it: report the change here.
    if (hasKeyboardFocus() && !edit->hasFocus() && onFocusChange) {
        onFocusChange(true);
    }
}

void TextField::resignKeyboardFocus() {
    auto* edit = widget();
    if (!hasKeyboardFocus()) {
        return;
    }
    const bool told = edit->hasFocus(); // an active window sends the focus-out itself
    // The surface takes the focus back, so nothing of the window's content keeps it.
    if (auto* surface = edit->parentWidget()) {
        surface->setFocus(Qt::OtherFocusReason);
    }
    if (hasKeyboardFocus()) {
        edit->clearFocus();
    }
    if (!told) {
        if (onFocusChange) {
            onFocusChange(false);
        }
        if (onEndEditing) {
            onEndEditing(EndEditingReason::resigned);
        }
    }
}

void TextField::setBorderedAndFilled(bool shown) {
    auto* edit = static_cast<QLineEdit*>(widget());
    edit->setFrame(shown);
    edit->setAttribute(Qt::WA_TranslucentBackground, !shown);
    edit->setStyleSheet(shown ? QString()
                              : QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

void TextField::setFontPointSize(double points) {
    auto* edit = widget();
    auto font = edit->font();
    font.setPointSizeF(points);
    edit->setFont(font);
}

void TextField::setSearchFieldAccessibility(const std::string& name) {
    auto* edit = widget();
    edit->setAccessibleName(QString::fromStdString(name));
    edit->setAccessibleDescription(QStringLiteral("search"));
}

} // namespace platform::ui
