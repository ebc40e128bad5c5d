/*
 * Hosts a QPlainTextEdit and passes text through it as std::string, converting to and from QString
 * at each crossing. The widget holds the text, so nothing is cached here. A flag shared by the
 * setter and the change handler separates the program's changes from the user's. Two measuring
 * methods work together: one counts wrapped lines at a width, the other turns a line count into a
 * height.
 */
#include "Platform/ui/TextEditor.hpp"

#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace platform::ui {

TextEditor::TextEditor(std::string text)
    : HostedWidgetView(std::make_unique<QPlainTextEdit>(QString::fromStdString(text))) {
    // The initial text is already in the widget before the handler is connected, so it is never
    // reported as an edit.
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
    // Read before the replacement, because setPlainText puts the caret back at the start.
    const auto cursor = edit->textCursor().position();
    // textChanged fires inside setPlainText, so the flag must be up around that call alone.
    settingText_ = true;
    edit->setPlainText(QString::fromStdString(text));
    settingText_ = false;
    // Keep the caret where it was (a cut text may be shorter).
    auto moved = edit->textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less: with the caret at 10 and new text "abc", the count is 4 and the caret lands at 3.
    moved.setPosition(std::min(cursor, static_cast<int>(edit->document()->characterCount() - 1)));
    edit->setTextCursor(moved);
}

void TextEditor::setEditable(bool editable) {
    static_cast<QPlainTextEdit*>(widget())->setReadOnly(!editable);
}

void TextEditor::setPlaceholder(const std::string& text) {
    auto* edit = static_cast<QPlainTextEdit*>(widget());
    const auto shown = QString::fromStdString(text);
    if (edit->placeholderText() != shown)
        edit->setPlaceholderText(shown);
}

namespace {

// Where the text lies inside the editor: its frame on both sides and the document's margin.
double horizontalChrome(const QPlainTextEdit& edit) {
    const auto margins = edit.contentsMargins();
    return margins.left() + margins.right() + 2 * edit.document()->documentMargin();
}

} // namespace

int TextEditor::wrappedLineCount(double width) const {
    const auto* edit = static_cast<const QPlainTextEdit*>(widget());
    // The caret's width is kept free at the end of a line, as the editor's own layout does.
    const double lineWidth = std::max(1.0, width - horizontalChrome(*edit) - edit->cursorWidth());
    int lines = 0;
    for (auto block = edit->document()->firstBlock(); block.isValid(); block = block.next()) {
        const auto text = block.text();
        // A blank paragraph still takes a line: "a", blank, "b" counts 3.
        if (text.isEmpty()) {
            ++lines;
            continue;
        }
        QTextLayout layout(text, edit->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it must be set before the next
            // createLine.
            line.setLineWidth(lineWidth);
            ++lines;
        }
        layout.endLayout();
    }
    return std::max(1, lines);
}

double TextEditor::heightForLines(int lines) const {
    const auto* edit = static_cast<const QPlainTextEdit*>(widget());
    const QFontMetricsF metrics(edit->font());
    const auto margins = edit->contentsMargins();
    // Rounded up so the last line is not cut: 3 lines of 15.2 with a document margin of 4 and a
    // frame of 1 give 55.6, so 56.
    return std::ceil(std::max(1, lines) * metrics.lineSpacing() + 2 * edit->document()->documentMargin() +
                     margins.top() + margins.bottom());
}

void TextEditor::setVerticalScrollBarShown(bool shown) {
    auto* edit = static_cast<QPlainTextEdit*>(widget());
    const auto policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (edit->verticalScrollBarPolicy() != policy)
        edit->setVerticalScrollBarPolicy(policy);
}

} // namespace platform::ui
