#pragma once

// A multi-line plain-text editor on a hosted Qt editor: Return inserts a line break, the text
// scrolls inside the view when it is taller than the view.

#include "Platform/ui/HostedWidgetView.hpp"

#include <functional>
#include <string>

namespace platform::ui {

class TextEditor : public HostedWidgetView {
public:
    explicit TextEditor(std::string text = {});

    std::string stringValue() const;
    void setStringValue(const std::string& text);
    void setEditable(bool editable);
    /// Grey text shown while the editor is empty.
    void setPlaceholder(const std::string& text);
    /// How many lines the text takes when the editor is `width` points wide (at least 1: an
    /// empty text still has its one line), counting the lines its paragraphs wrap into.
    int wrappedLineCount(double width) const;
    /// The editor's height that shows `lines` lines of its font with its margins and frame.
    double heightForLines(int lines) const;
    /// Whether a vertical scroll bar may show (off: the text never scrolls sideways or down by
    /// a bar, only by the caret).
    void setVerticalScrollBarShown(bool shown);
    /// Called after each edit by the user, with the new text.
    std::function<void(const std::string&)> onChange;

private:
    bool settingText_ = false;
};

} // namespace platform::ui
