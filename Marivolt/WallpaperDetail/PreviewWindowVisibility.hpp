#pragma once

#include "Platform/foundation/Notification.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
class View;
}

namespace marivolt {

// Tells a view that plays video whether its window can really be seen: the view is in a window
// that is shown, not miniaturized, not covered by opaque windows and not closing, the
// application is not hidden, and neither the view nor an ancestor is hidden. Calls `onChange`
// each time that answer changes. Owned by its view (made on first use); main thread only.
//
// The owner calls attach(view) whenever the view moves to a window (or out of every window) and
// update() whenever the view or an ancestor is hidden or shown. A window covered only by a
// translucent window still counts as seen.
class PreviewWindowVisibility : public std::enable_shared_from_this<PreviewWindowVisibility> {
public:
    static std::shared_ptr<PreviewWindowVisibility> make(std::function<void(bool)> onChange);
    ~PreviewWindowVisibility();
    PreviewWindowVisibility(const PreviewWindowVisibility&) = delete;
    PreviewWindowVisibility& operator=(const PreviewWindowVisibility&) = delete;

    // Observes the view's window (occlusion, miniaturize, deminiaturize, will close) and the
    // application (hide, unhide), dropping what the last attach observed, then looks once.
    void attach(const std::shared_ptr<platform::ui::View>& view);
    // Looks now; calls onChange when the answer differs from the last one.
    void update();

    bool isVisible() const { return isVisible_; }
    bool windowIsClosing() const { return windowIsClosing_; }
    // The observations the last attach registered (for tests).
    std::size_t observationCount() const { return observers_.size(); }

private:
    explicit PreviewWindowVisibility(std::function<void(bool)> onChange);
    void observe(const char* name, std::optional<std::string> object, bool closing);
    void removeObservers();
    bool compute() const;

    std::weak_ptr<platform::ui::View> view_;
    std::vector<platform::foundation::NotificationObserverToken> observers_;
    bool windowIsClosing_ = false;
    std::function<void(bool)> onChange_;
    bool isVisible_ = false;
};

} // namespace marivolt
