#include "Platform/ui/TextEditor.hpp"

#include <QPlainTextEdit>

namespace platform::ui {

TextEditor::TextEditor(std::string text)
    : HostedWidgetView(std::make_unique<QPlainTextEdit>(QString::fromStdString(text))) {
    auto* edit = static_cast<QPlainTextEdit*>(widget());
    edit->setTabChangesFocus(true);
    // Only the user's edits are reported: text set by the program is not an edit.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit] {
        if (!settingText_ && onChange)
            onChange(edit->toPlainText().toStdString());
    });
}

std::string TextEditor::stringValue() const {
    return static_cast<QPlainTextEdit*>(widget())->toPlainText().toStdString();
}

void TextEditor::setStringValue(const std::string& text) {
    auto* edit = static_cast<QPlainTextEdit*>(widget());
    const auto cursor = edit->textCursor().position();
    settingText_ = true;
    edit->setPlainText(QString::fromStdString(text));
    settingText_ = false;
    // Keep the caret where it was (a cut text may be shorter).
    auto moved = edit->textCursor();
    moved.setPosition(std::min(cursor, static_cast<int>(edit->document()->characterCount() - 1)));
    edit->setTextCursor(moved);
}

void TextEditor::setEditable(bool editable) {
    static_cast<QPlainTextEdit*>(widget())->setReadOnly(!editable);
}

} // namespace platform::ui
