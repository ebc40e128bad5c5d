#pragma once

// The wallpaper editor and the main window's status overlay as the services container holds
// them. The editor has no editing session yet: it never exports, so its export state keeps its
// starting values and its creation callback is never called. The overlay is the interface
// library's (MarivoltUI/Chrome/StatusOverlay.hpp), which the main window draws.

#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "MarivoltUI/Chrome/StatusOverlay.hpp"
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

} // namespace marivolt
