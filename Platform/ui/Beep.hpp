#pragma once

namespace platform::ui {

/// The system's alert sound (the X server's bell); nothing without a running application.
void beep();

} // namespace platform::ui
