#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;

namespace platform::ui {

class Window;

/// The answer of an alert: which button ended it.
namespace ModalResponse {
constexpr long firstButton = 1000;
constexpr long secondButton = 1001;
constexpr long thirdButton = 1002;
constexpr long cancel = 0;
} // namespace ModalResponse

/// A message with up to three buttons, shown as a window of its own or as a sheet on a window.
/// Neither way waits: the completion gets the response on the main thread.
class Alert {
public:
    enum class Style { warning, informational, critical };

    Alert();
    ~Alert();

    std::string messageText;
    std::string informativeText;
    Style alertStyle = Style::warning;
    /// One button: its title, the key that answers it ("\r" Return, "\033" Escape, "" none) and
    /// whether it stands for a destructive action (drawn as such).
    struct Button {
        std::string title;
        std::string keyEquivalent;
        bool hasDestructiveAction = false;
    };
    /// Buttons from the first on; "OK" alone when none is added. The first gets Return as its
    /// key, a later one titled "Cancel" gets Escape; change either on the returned button (the
    /// reference stays valid while the alert lives).
    Button& addButton(const std::string& title);
    std::vector<std::string> buttonTitles() const;
    const std::deque<Button>& buttons() const { return buttons_; }

    /// Shows the alert as a sheet of `window` (a window of its own when null).
    void beginSheetModal(Window* window, std::function<void(long response)> completion);
    void show(std::function<void(long response)> completion) {
        beginSheetModal(nullptr, std::move(completion));
    }
    bool isShown() const;
    /// Replaces the informative text, also of the alert on screen (a progress line).
    void setInformativeText(const std::string& text);
    /// Ends the alert as if its button `index` (0-based) was pressed.
    void pressButton(std::size_t index);
    /// Delivers a key press (a virtual key code, KeyCode::returnKey or KeyCode::escape) to the
    /// shown alert, as the keyboard would.
    void sendKeyDown(std::uint16_t keyCode);

private:
    void finish(long response);

    std::deque<Button> buttons_;
    std::unique_ptr<QMessageBox> box_;
    std::function<void(long)> completion_;
};

} // namespace platform::ui
