/*
 * Wraps Qt's buttons, line edit and slider as hosted views. Each constructor makes the widget,
 * hands it to HostedWidgetView and connects its signals to the public std::function members, which
 * are looked up when a signal arrives, so they may be set or replaced at any time and may stay
 * empty. The text, state and slider position live in the widget, and the getters read them back
 * from there.
 */
#include "Platform/ui/Controls.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// Both classes made here derive from QAbstractButton, which the casts in Button's methods rely on.
// A QCheckBox is checkable from the start; a QPushButton has to be told.
std::unique_ptr<QWidget> makeButton(const std::string& title, Button::Type type) {
    auto text = QString::fromStdString(title);
    if (type == Button::Type::checkBox) {
        return std::make_unique<QCheckBox>(text);
    }
    auto button = std::make_unique<QPushButton>(text);
    button->setCheckable(type == Button::Type::toggle);
    return button;
}
} // namespace

Button::Button(std::string title, Type type) : HostedWidgetView(makeButton(title, type)) {
    auto* button = static_cast<QAbstractButton*>(widget());
    QObject::connect(button, &QAbstractButton::clicked, button, [this] {
        if (action)
            action();
    });
}

std::string Button::title() const {
    return static_cast<QAbstractButton*>(widget())->text().toStdString();
}
void Button::setTitle(const std::string& title) {
    static_cast<QAbstractButton*>(widget())->setText(QString::fromStdString(title));
}
bool Button::state() const {
    return static_cast<QAbstractButton*>(widget())->isChecked();
}
void Button::setState(bool on) {
    // Emits toggled but not clicked, so action does not run for a change made from code. A button
    // that is not checkable stays off.
    static_cast<QAbstractButton*>(widget())->setChecked(on);
}
bool Button::isEnabled() const {
    return widget()->isEnabled();
}
void Button::setEnabled(bool enabled) {
    widget()->setEnabled(enabled);
}
void Button::setBordered(bool bordered) {
    // The cast gives null for a check box, which is left as it is.
    if (auto* push = dynamic_cast<QPushButton*>(widget())) {
        push->setFlat(!bordered);
    }
}
void Button::performClick() {
    static_cast<QAbstractButton*>(widget())->click();
}

TextField::TextField(std::string text)
    : HostedWidgetView(std::make_unique<QLineEdit>(QString::fromStdString(text))) {
    auto* edit = static_cast<QLineEdit*>(widget());
    // textEdited reports typing but not setText, so a handler may call setStringValue without
    // setting off onChange again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& t) {
        if (onChange)
            onChange(t.toStdString());
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [this, edit] {
        if (onSubmit)
            onSubmit(edit->text().toStdString());
    });    installEditingFilter();
}

std::string TextField::stringValue() const {
    return static_cast<QLineEdit*>(widget())->text().toStdString();
}
void TextField::setStringValue(const std::string& text) {
    static_cast<QLineEdit*>(widget())->setText(QString::fromStdString(text));
}
void TextField::setPlaceholderString(const std::string& placeholder) {
    static_cast<QLineEdit*>(widget())->setPlaceholderText(QString::fromStdString(placeholder));
}
std::string TextField::placeholderString() const {
    return static_cast<QLineEdit*>(widget())->placeholderText().toStdString();
}
void TextField::setEditable(bool editable) {
    static_cast<QLineEdit*>(widget())->setReadOnly(!editable);
}

// Bounds given in reverse are swapped, so min_ <= max_ holds, as std::clamp in setDoubleValue
// requires.
Slider::Slider(double minValue, double maxValue, double value)
    : HostedWidgetView(std::make_unique<QSlider>(Qt::Horizontal)), min_(std::min(minValue, maxValue)),
      max_(std::max(minValue, maxValue)) {
    auto* slider = static_cast<QSlider*>(widget());
    slider->setRange(0, kSteps);
    setDoubleValue(value);
    QObject::connect(slider, &QSlider::sliderMoved, slider, [this](int) {
        if (onChange)
            onChange(doubleValue());
    });
    QObject::connect(slider, &QSlider::actionTriggered, slider, [this, slider](int action) {
        // Keyboard and page steps: sliderMoved does not report them.
        if (action != QAbstractSlider::SliderMove && onChange) {
            // During actionTriggered the slider's position has already moved but value() has not,
            // so the new value is worked out from sliderPosition().
            onChange(min_ + (max_ - min_) * slider->sliderPosition() / double(kSteps));
        }
    });
}

double Slider::doubleValue() const {
    auto* slider = static_cast<QSlider*>(widget());
    return max_ == min_ ? min_ : min_ + (max_ - min_) * slider->value() / double(kSteps);
}

void Slider::setDoubleValue(double value) {
    auto* slider = static_cast<QSlider*>(widget());
    // Equal bounds would divide by zero, so they give position 0. Otherwise the value is clamped
    // and rounded to the nearest step: over 2 to 6, 5 gives 0.75 and step 7500, which doubleValue
    // turns back into 5.
    double fraction = max_ == min_ ? 0 : (std::clamp(value, min_, max_) - min_) / (max_ - min_);
    slider->setValue(int(std::lround(fraction * kSteps)));
}

} // namespace platform::ui
