#pragma once

// The wallpaper editor and the main window's status overlay as the services container holds
// them. The editor has no editing session yet: it never exports, so its export state keeps its
// starting values and its creation callback is never called. The overlay is the model of the
// status message (content and auto-dismiss); nothing draws it yet.

#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

enum class ExportOperation { exportVideo, create };

class ExportState : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<bool> isExporting{*this, false};
    platform::reactive::Published<float> progress{*this, 0.0f};
    platform::reactive::Published<std::exception_ptr> error{*this, nullptr};
    platform::reactive::Published<ExportOperation> operation{*this, ExportOperation::exportVideo};
};

class MarivoltEditor : public platform::reactive::ObservableObject {
public:
    using DidCreate = std::function<void(const MarivoltDraft&, bool publish)>;

    ExportState& exportState() { return exportState_; }
    // Called with a finished draft and the choice to publish it; what it throws goes back to the
    // editor.
    DidCreate onDidCreate;

private:
    ExportState exportState_;
};

enum class StatusStyle { success, error, warning, info };

struct StatusContent {
    std::optional<std::string> symbol;
    std::optional<float> progress;
    std::optional<std::string> message;
    StatusStyle style = StatusStyle::info;
    bool operator==(const StatusContent&) const = default;
};

class StatusOverlay : public platform::reactive::ObservableObject {
public:
    static constexpr double autoDismissSeconds = 2.5;

    // The auto-dismiss waits on `clock`.
    explicit StatusOverlay(platform::core::Clock& clock = platform::core::defaultClock()) : clock_(clock) {}
    ~StatusOverlay();

    platform::reactive::Published<std::optional<StatusContent>> content{*this, std::nullopt};

    // Replaces the content (the progress clamped to 0...1) and cancels a pending auto-dismiss;
    // with `autoDismiss`, removes it after 2.5 s unless another message replaced it meanwhile.
    // Main executor only.
    void show(std::optional<std::string> symbol, std::optional<float> progress,
              std::optional<std::string> message, StatusStyle style, bool autoDismiss);
    // Sets the progress of the current content; nothing when none is shown.
    void updateProgress(float progress);

    // What a pending auto-dismiss reads when it wakes: the overlay (none once it is gone) and
    // the number of the message shown last.
    struct Shown {
        StatusOverlay* overlay = nullptr;
        std::uint64_t count = 0;
    };

private:
    platform::core::Clock& clock_;
    std::optional<platform::core::TaskHandle<void>> dismissal_;
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>(Shown{this, 0});
};

} // namespace marivolt
