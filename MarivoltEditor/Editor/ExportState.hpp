#pragma once

#include "Platform/reactive/Published.hpp"

#include <exception>

namespace marivolt {

// The kind of run an ExportState reports: the thumbnail and preview export, or creating the
// draft. The first case is spelled exportVideo because export is a keyword.
enum class ExportOperation { exportVideo, create };

// The progress of the editor's current export or create run.
class ExportState : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<bool> isExporting{*this, false};
    platform::reactive::Published<float> progress{*this, 0.0f};
    platform::reactive::Published<std::exception_ptr> error{*this, nullptr};
    platform::reactive::Published<ExportOperation> operation{*this, ExportOperation::exportVideo};
};

} // namespace marivolt
