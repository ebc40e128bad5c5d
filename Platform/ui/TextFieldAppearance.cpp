/*
 * Switches a hosted text widget between the application's palette and one built from the dark
 * system colours. Fields and editors share one routine, which records the current appearance as a
 * dynamic property on the widget itself. The setters compare against that property to skip
 * repeated work, and the queries read it back.
 */
#include "Platform/ui/TextFieldAppearance.hpp"

#include "Platform/ui/Controls.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/TextEditor.hpp"

#include <QLineEdit>
#include <QPalette>

namespace platform::ui {

namespace {

constexpr const char* darkProperty = "marivoltDarkAppearance";

QColor dark(SystemColor color) {
    return qt::toQColor(systemColor(color, true));
}

// A colour over the text background, as Qt would blend it.
QColor over(QColor top, QColor below) {
    // The result is opaque, and the alpha of the lower colour is ignored: white at 0.85 over a
    // grey of 0.12 gives 0.85 + 0.018 = 0.868.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

// The palette of a light or dark text widget (a field or an editor).
void applyTextAppearance(QWidget* edit, bool isDark) {
    // A widget never marked has no such property, which reads as false, so it counts as light and
    // keeps its palette untouched.
    if (edit->property(darkProperty).toBool() == isDark) {
        return;
    }
    edit->setProperty(darkProperty, isDark);
    if (!isDark) {
        edit->setPalette(QPalette()); // the application's, as every light field has it
        return;
    }
    const QColor background = dark(SystemColor::textBackground);
    // Starting from the widget's own palette keeps the roles not set below.
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        // The frame's outline is drawn from the window colour.
        palette.setColor(group, QPalette::Window, dark(SystemColor::controlBackground));
        palette.setColor(group, QPalette::Button, dark(SystemColor::controlBackground));
        palette.setColor(group, QPalette::Text, over(dark(SystemColor::label), background));
        palette.setColor(group, QPalette::WindowText, over(dark(SystemColor::label), background));
        palette.setColor(group, QPalette::PlaceholderText, over(dark(SystemColor::tertiaryLabel), background));
        palette.setColor(group, QPalette::Highlight, dark(SystemColor::controlAccent));
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    }
    // Must follow the loop, which gives the disabled group the normal label colour too.
    palette.setColor(QPalette::Disabled, QPalette::Text, over(dark(SystemColor::disabledControlText), background));
    edit->setPalette(palette);
}

} // namespace

void setTextFieldAppearance(TextField& field, bool isDark) {
    applyTextAppearance(field.widget(), isDark);
}

void setTextEditorAppearance(TextEditor& editor, bool isDark) {
    applyTextAppearance(editor.widget(), isDark);
}

// Answers from the recorded property, not from the palette's colours.
bool textEditorShowsDarkAppearance(const TextEditor& editor) {
    return editor.widget()->property(darkProperty).toBool();
}

bool textFieldShowsDarkAppearance(const TextField& field) {
    return field.widget()->property(darkProperty).toBool();
}

} // namespace platform::ui
