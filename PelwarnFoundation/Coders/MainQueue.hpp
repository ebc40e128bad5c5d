#pragma once

#include <functional>

namespace pelwarn {

// Runs `work` once on the main executor `delay` seconds from now (by the process's default
// clock). Returns at once; the call cannot be cancelled.
void runOnMainQueue(double delay, std::function<void()> work);

} // namespace pelwarn
