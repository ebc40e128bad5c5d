/*
 * Keeps one process-wide sink in a function-local static, empty until setShared() fills it;
 * readers get shared ownership of it.
 */
#include "MarivoltWallpaper/Players/SnapshotSink.hpp"

namespace marivolt::wallpaper {

namespace {
std::shared_ptr<SnapshotSink>& installed() {
    static std::shared_ptr<SnapshotSink> sink;
    return sink;
}
} // namespace

std::shared_ptr<SnapshotSink> SnapshotSink::shared() {
    return installed();
}

void SnapshotSink::setShared(std::shared_ptr<SnapshotSink> sink) {
    installed() = std::move(sink);
}

} // namespace marivolt::wallpaper
