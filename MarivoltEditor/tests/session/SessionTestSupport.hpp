#pragma once

// What the session's tests share: an Application on Qt's offscreen platform for the whole run,
// a dialog presenter that records alerts and answers them, and driving the main executor (with a
// manual clock when given) until a condition holds.

#include "MarivoltEditor/tests/EncoderTestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::test {

class RecordingDialogPresenter final : public platform::ui::DialogPresenter {
public:
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window* window,
                  std::function<void(long)> completion) override;
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window* window,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override;

    std::vector<platform::ui::AlertRequest> alerts;
    std::vector<platform::ui::OpenPanelRequest> panels;
    std::vector<std::filesystem::path> panelAnswer; // what the open panel answers
};

// Installs a recording presenter for its life.
class PresenterScope {
public:
    PresenterScope();
    ~PresenterScope();
    RecordingDialogPresenter& presenter() { return *presenter_; }

private:
    std::shared_ptr<RecordingDialogPresenter> presenter_ = std::make_shared<RecordingDialogPresenter>();
};

// Runs the main executor (advancing `clock` by `step` each turn when given) until `done` answers
// true or `seconds` of real time passed; answers whether it became true.
bool driveUntil(const std::function<bool()>& done, platform::core::ManualClock* clock = nullptr,
                double seconds = 30, std::chrono::milliseconds step = std::chrono::milliseconds(100));
// Runs the main executor for `seconds` of real time.
void driveFor(double seconds);

} // namespace marivolt::test
