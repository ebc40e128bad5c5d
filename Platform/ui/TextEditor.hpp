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
    /// Called after each edit by the user, with the new text.
    std::function<void(const std::string&)> onChange;

private:
    bool settingText_ = false;
};

} // namespace platform::ui
