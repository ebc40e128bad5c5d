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
    void setEditable(bool editable);
    /// Called after each edit by the user, with the new text.
    std::function<void(const std::string&)> onChange;
    /// Called when the user presses Return.
    std::function<void(const std::string&)> onSubmit;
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
