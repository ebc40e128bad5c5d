#pragma once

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
    /// Buttons from the first (the default, Return) on; "OK" alone when none is added.
    void addButton(const std::string& title) { buttons_.push_back(title); }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }

    /// Shows the alert as a sheet of `window` (a window of its own when null).
    void beginSheetModal(Window* window, std::function<void(long response)> completion);
    void show(std::function<void(long response)> completion) {
        beginSheetModal(nullptr, std::move(completion));
    }
    bool isShown() const;
    /// Ends the alert as if its button `index` (0-based) was pressed.
    void pressButton(std::size_t index);

private:
    void finish(long response);

    std::vector<std::string> buttons_;
    std::unique_ptr<QMessageBox> box_;
    std::function<void(long)> completion_;
};

} // namespace platform::ui
