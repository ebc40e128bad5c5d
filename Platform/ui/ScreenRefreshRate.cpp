/*
 * Turns a missing QScreen, or a rate that is zero, negative or NaN, into an absent value.
 */
#include "Platform/ui/ScreenRefreshRate.hpp"

#include "Platform/ui/Screen.hpp"

#include <QScreen>

namespace platform::ui {

std::optional<double> reportedRefreshRate(const Screen& screen) {
    const double rate = screen.qscreen() ? screen.qscreen()->refreshRate() : 0;
    if (!(rate > 0))
        return std::nullopt;
    return rate;
}

} // namespace platform::ui
