#include "MarivoltWallpaper/Players/OcclusionSource.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/WindowServer.hpp"

#include <algorithm>
#include <set>

namespace marivolt::wallpaper {

using platform::graphics::Rect;
namespace system = platform::system;

WindowListOcclusionSource::WindowListOcclusionSource(std::function<std::uint32_t()> windowNumber,
                                                     std::function<Rect()> frame,
                                                     std::function<bool()> onScreen,
                                                     std::shared_ptr<system::WindowServer> server,
                                                     platform::core::Clock* clock)
    : windowNumber_(std::move(windowNumber)), frame_(std::move(frame)), onScreen_(std::move(onScreen)),
      server_(server ? std::move(server) : system::WindowServer::shared()) {
    visible_ = onScreen_();
    clock_ = clock ? clock : &platform::core::defaultClock();
    startFollowing();
}

void WindowListOcclusionSource::startFollowing() {
    if (auto changes = server_->changes()) {
        // Announced on the main executor once the server's list holds the change.
        changes_ = changes->sink([this](system::WindowServerChange) { refresh(); });
        return;
    }
    // Once a second, and only a read of the window list: nothing else runs while covered.
    poll_ = platform::core::postRepeating(
        platform::core::MainExecutor::shared(), std::chrono::seconds(1), [this] { refresh(); }, *clock_);
}

void WindowListOcclusionSource::stopFollowing() {
    changes_.cancel();
    poll_.cancel();
    poll_ = {};
}

void WindowListOcclusionSource::setWatching(bool watching) {
    if (watching == watching_) {
        return;
    }
    watching_ = watching;
    if (!watching) {
        stopFollowing();
        return;
    }
    startFollowing();
    refresh();
}

WindowListOcclusionSource::~WindowListOcclusionSource() {
    stopFollowing();
}

void WindowListOcclusionSource::refresh() {
    bool visible = false;
    if (onScreen_()) {
        visible = true;
        auto number = windowNumber_();
        auto list =
            number ? server_->windowList(system::windowListOptionOnScreenAboveWindow, number) : std::nullopt;
        if (list) {
            std::vector<Rect> above;
            for (const auto& entry : *list) {
                const auto* dictionary = entry.dictionary();
                if (!dictionary) {
                    continue;
                }
                auto field = [&](const char* key) -> const platform::foundation::PropertyList* {
                    auto found = dictionary->find(key);
                    return found == dictionary->end() ? nullptr : &found->second;
                };
                auto* layer = field(system::windowLayerKey);
                auto* alpha = field(system::windowAlphaKey);
                auto* bounds = field(system::windowBoundsKey);
                if (!bounds || (layer && layer->integer().value_or(0) < system::normalWindowLayer) ||
                    (alpha && alpha->real().value_or(double(alpha->integer().value_or(1))) < 1.0)) {
                    continue;
                }
                if (auto rect = system::rectFromBoundsDictionary(*bounds)) {
                    above.push_back(*rect);
                }
            }
            visible = !covers(above, frame_());
        }
    }
    if (visible != visible_) {
        visible_ = visible;
        if (onChange) {
            onChange();
        }
    }
}

bool WindowListOcclusionSource::covers(const std::vector<Rect>& rects, const Rect& target) {
    if (target.size.width <= 0 || target.size.height <= 0) {
        return false;
    }
    const double left = target.origin.x, top = target.origin.y;
    const double right = left + target.size.width, bottom = top + target.size.height;
    std::set<double> xs{left, right}, ys{top, bottom};
    for (const auto& r : rects) {
        for (double x : {r.origin.x, r.origin.x + r.size.width}) {
            if (x > left && x < right) {
                xs.insert(x);
            }
        }
        for (double y : {r.origin.y, r.origin.y + r.size.height}) {
            if (y > top && y < bottom) {
                ys.insert(y);
            }
        }
    }
    std::vector<double> xv(xs.begin(), xs.end()), yv(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xv.size(); ++i) {
        for (std::size_t j = 0; j + 1 < yv.size(); ++j) {
            const double cx = (xv[i] + xv[i + 1]) / 2, cy = (yv[j] + yv[j + 1]) / 2;
            bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
                return cx >= r.origin.x && cx <= r.origin.x + r.size.width && cy >= r.origin.y &&
                       cy <= r.origin.y + r.size.height;
            });
            if (!inside) {
                return false;
            }
        }
    }
    return true;
}

} // namespace marivolt::wallpaper
