#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class Window;

/// The toolbar a window carries in its own title bar: an identifier and whether a hairline
/// separates the title area from the content beneath. It holds no items; whoever sets one draws
/// its own content into the window's `titlebarView()`. Main thread only.
class Toolbar {
public:
    explicit Toolbar(std::string identifier) : identifier_(std::move(identifier)) {}
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    const std::string& identifier() const { return identifier_; }
    /// On by default; off, the title bar draws no hairline along its bottom edge.
    bool showsBaselineSeparator() const { return showsBaselineSeparator_; }
    void setShowsBaselineSeparator(bool shows);

private:
    friend class Window;
    std::string identifier_;
    bool showsBaselineSeparator_ = true;
    std::weak_ptr<Window> window_; // the window it is set on, told of changes
};

} // namespace platform::ui
