#pragma once

// Whether a screen reader is running: the accessibility bus's own flag (org.a11y.Status's
// ScreenReaderEnabled on the session bus's org.a11y.Bus), which screen readers set while they
// run. Views that hide controls until the pointer comes keep them shown while it is set.

#include <optional>

namespace platform::ui {

/// Asks the session bus each call (a few hundred microseconds); false without a bus or without
/// the accessibility bus's service. Main thread.
bool screenReaderEnabled();

/// Replaces the answer of `screenReaderEnabled` in this process (none: ask the bus again).
void setScreenReaderEnabledOverride(std::optional<bool> value);

} // namespace platform::ui
