#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"

namespace marivolt::wallpaper {

namespace {
std::shared_ptr<CoverageMonitor>& installed() {
    static std::shared_ptr<CoverageMonitor> monitor = std::make_shared<SettableCoverageMonitor>();
    return monitor;
}
} // namespace

std::shared_ptr<CoverageMonitor> CoverageMonitor::shared() {
    return installed();
}

void CoverageMonitor::setShared(std::shared_ptr<CoverageMonitor> monitor) {
    installed() = monitor ? std::move(monitor) : std::make_shared<SettableCoverageMonitor>();
}

} // namespace marivolt::wallpaper
