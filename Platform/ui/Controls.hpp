#pragma once

#include "Platform/ui/HostedWidgetView.hpp"

#include <functional>
#include <string>

class QPushButton;
class QLineEdit;
class QSlider;

namespace platform::ui {

/// A push button (or a check box) on a Qt widget.
class Button : public HostedWidgetView {
public:
    enum class Type { momentaryPushIn, toggle, checkBox };
    explicit Button(std::string title = {}, Type type = Type::momentaryPushIn);

    std::string title() const;
    void setTitle(const std::string& title);
    /// On or off, for toggle buttons and check boxes.
    bool state() const;
    void setState(bool on);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    /// Borderless: no bezel, only the title or image.
    void setBordered(bool bordered);
    /// Called on the main thread when the user presses the button (or performClick() runs).
    std::function<void()> action;
    /// Presses the button as a click would, action included.
    void performClick();
};

/// A single-line editable text field.
class TextField : public HostedWidgetView {
public:
    explicit TextField(std::string text = {});

    std::string stringValue() const;
    void setStringValue(const std::string& text);
    void setPlaceholderString(const std::string& placeholder);
    std::string placeholderString() const;
    void setEditable(bool editable);
    /// Called after each edit by the user, with the new text.
    std::function<void(const std::string&)> onChange;
    /// Called when the user presses Return.
    std::function<void(const std::string&)> onSubmit;

    // Editing as a delegate sees it (TextFieldEditing.cpp).
    /// Why the field lost the keyboard focus it had.
    enum class EndEditingReason { other, tab, backtab, mouse, resigned };
    /// The field took (true) or lost (false) the keyboard focus within its window; a window's
    /// deactivation and a menu opening are no focus change.
    std::function<void(bool)> onFocusChange;
    /// After the field lost the focus, with why (follows onFocusChange(false)).
    std::function<void(EndEditingReason)> onEndEditing;
    /// Sees a key-down of the field first as the command its key binds to ("cancelOperation:",
    /// "insertNewline:", "moveUp:", "moveDown:"); true takes the key from the field. Key-downs
    /// pass the application's local monitors before that, as a window's own events do.
    std::function<bool(const std::string&)> onCommand;
    /// Whether the field is its window's focus child (active or not).
    bool hasKeyboardFocus() const;
    /// Takes the keyboard focus of its window.
    void takeKeyboardFocus();
    /// Gives up the keyboard focus: nothing in the window has it afterwards.
    void resignKeyboardFocus();
    /// A plain field: no bezel and no background of its own (the text still centred vertically).
    void setBorderedAndFilled(bool shown);
    void setFontPointSize(double points);
    /// Reads as a search field to assistive technology: an entry with this name.
    void setSearchFieldAccessibility(const std::string& name);

private:
    void installEditingFilter();
};

/// A horizontal slider over a continuous range.
class Slider : public HostedWidgetView {
public:
    Slider(double minValue = 0, double maxValue = 1, double value = 0);

    double doubleValue() const;
    void setDoubleValue(double value);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    /// Called when the user moves the knob, with the new value.
    std::function<void(double)> onChange;

private:
    static constexpr int kSteps = 10000;
    double min_, max_;
};

} // namespace platform::ui
