/*
 * Wraps Qt's screens in shared objects that can outlive them. A registry maps each QScreen to its
 * one wrapper, made on first request and held there until disconnect() removes it. While
 * connected, the geometry, scale and refresh rate are read live from Qt; afterwards the same
 * accessors return the values saved at disconnection. The identifiers are computed once, at
 * construction, from a hash of what the display reports.
 */
#include "Platform/ui/Screen.hpp"

#include "Platform/foundation/Sha256.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <map>

namespace platform::ui {

namespace {

// Allocated once and never destroyed, so no wrapper is torn down during static destruction at
// exit. Its shared_ptrs keep wrappers alive even when no caller holds one.
std::map<QScreen*, std::shared_ptr<Screen>>& registry() {
    static auto* map = new std::map<QScreen*, std::shared_ptr<Screen>>();
    return *map;
}

std::string formatRect(const graphics::Rect& r) {
    char text[160];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width,
                  r.size.height);
    return text;
}

} // namespace

foundation::UUID Screen::uuidFor(const std::string& manufacturer, const std::string& model,
                                 const std::string& serialNumber, const std::string& name) {
    foundation::Sha256 hash;
    hash.update("marivolt.display\n");
    // The newline after each part keeps the boundaries in the hash: "ab", "c" and "a", "bc" give
    // different identifiers. Changing the prefix, the order or the separator would change every
    // display's UUID.
    for (auto* part : {&manufacturer, &model, &serialNumber, &name}) {
        hash.update(*part);
        hash.update("\n");
    }
    auto digest = hash.finalize();
    foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(digest.data()[i]);
    }
    // A name-based identifier: version 5 layout, RFC 4122 variant.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return foundation::UUID(bytes);
}

Screen::Screen(QScreen* screen) : qscreen_(screen) {
    name_ = screen->name().toStdString();
    uuid_ = uuidFor(screen->manufacturer().toStdString(), screen->model().toStdString(),
                    screen->serialNumber().toStdString(), name_);
    auto& b = uuid_.bytes();
    // The UUID's first four bytes, highest first, with the lowest bit set so the id is never 0: 12
    // 34 56 78 (hex) gives 0x12345679.
    displayID_ =
        (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]) | 1u;
    lastFrame_ = frame();
    lastVisibleFrame_ = visibleFrame();
    lastScale_ = backingScaleFactor();
    lastRefreshRate_ = refreshRate();
}

std::vector<std::shared_ptr<Screen>> Screen::screens() {
    std::vector<std::shared_ptr<Screen>> list;
    if (!QGuiApplication::instance()) {
        return list;
    }
    auto* primary = QGuiApplication::primaryScreen();
    if (primary) {
        list.push_back(forQScreen(primary));
    }
    for (auto* screen : QGuiApplication::screens()) {
        // Already listed first, so it is skipped here to appear once.
        if (screen != primary) {
            list.push_back(forQScreen(screen));
        }
    }
    return list;
}

std::shared_ptr<Screen> Screen::main() {
    auto* primary = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    return primary ? forQScreen(primary) : nullptr;
}

std::shared_ptr<Screen> Screen::forQScreen(QScreen* screen) {
    if (!screen) {
        return nullptr;
    }
    auto& map = registry();
    auto it = map.find(screen);
    if (it != map.end()) {
        return it->second;
    }
    // The constructor is private, which std::make_shared cannot reach.
    auto made = std::shared_ptr<Screen>(new Screen(screen));
    map.emplace(screen, made);
    return made;
}

void Screen::disconnect() {
    if (qscreen_) {
        // Read while qscreen_ is still set, since the accessors fall back to these very fields
        // once it is null. A second call does nothing.
        lastFrame_ = frame();
        lastVisibleFrame_ = visibleFrame();
        lastScale_ = backingScaleFactor();
        lastRefreshRate_ = refreshRate();
        // Gives up the registry's reference, so the caller must hold its own across this call: a
        // member is still written below.
        registry().erase(qscreen_);
        qscreen_ = nullptr;
    }
}

graphics::Rect Screen::frame() const {
    return qscreen_ ? qt::fromQRect(QRectF(qscreen_->geometry())) : lastFrame_;
}

graphics::Rect Screen::visibleFrame() const {
    return qscreen_ ? qt::fromQRect(QRectF(qscreen_->availableGeometry())) : lastVisibleFrame_;
}

double Screen::backingScaleFactor() const {
    return qscreen_ ? qscreen_->devicePixelRatio() : lastScale_;
}

double Screen::refreshRate() const {
    if (!qscreen_)
        return lastRefreshRate_;
    const double rate = qscreen_->refreshRate();
    return rate > 0 ? rate : 60;
}

std::shared_ptr<ScreenDisplayLink> Screen::displayLink(std::function<void()> target) const {
    // The link gets the refresh rate as it is now; a later change of the display's rate does not
    // reach it.
    return std::make_shared<ScreenDisplayLink>(displayID_, name_, refreshRate(), std::move(target));
}

std::string Screen::description() const {
    return name_ + " " + uuid_.uuidString() + " " + formatRect(frame());
}

} // namespace platform::ui
