#pragma once

#include "Platform/core/RunLoop.hpp"

#include <memory>

namespace platform::ui {

/// The main run loop's backend in a GUI process: the Qt event loop of the application object
/// drains the main executor and serves the file-descriptor watches (QSocketNotifier). A
/// QCoreApplication (normally the QApplication made by Application) must exist before it is made.
std::unique_ptr<core::RunLoopBackend> makeQtRunLoopBackend();

} // namespace platform::ui
