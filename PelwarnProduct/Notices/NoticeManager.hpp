#pragma once

// The remote notices of the product API: the list fetched for this product and version, the
// notice on screen, and the user's dismissals (persistent notices for the process, the others
// for good in the defaults under kDismissedKey, an array of strings; anything else there counts
// as empty). It owns no view: the notice overlay observes it and calls its operations. Main
// thread only.

#include "PelwarnProduct/Notices/Notice.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

namespace pelwarn {

class ProductAPITransport;

class NoticeManager : public platform::reactive::ObservableObject {
public:
    static constexpr const char* kDismissedKey = "PelwarnKit.dismissedNoticeIds";

    /// What a manager works with. Each member left empty takes the application's own: the
    /// standard defaults, ProductAPITransport::shared(), the announcements endpoint, the
    /// desktop's URL opener (openNoticeLink) and Updater::shared().checkForUpdates().
    struct Environment {
        platform::foundation::UserDefaults* defaults = nullptr;
        const ProductAPITransport* transport = nullptr;
        std::optional<platform::foundation::URL> endpoint;
        std::function<void(const platform::foundation::URL&)> openURL;
        std::function<void()> checkForUpdates;
    };

    NoticeManager();
    explicit NoticeManager(Environment environment);
    /// The process's manager, made on first use and kept for the life of the process.
    static NoticeManager& shared();

    /// Fetches the notices for the product and version and shows the first eligible one; failures
    /// are logged and change nothing. `api` names the environment (one today).
    platform::core::Task<void> fetchAndShowNotice(API api, std::string productId,
                                                  std::optional<std::string> appVersion);
    /// Dismisses the current notice (for the session when persistent, else for good) and shows
    /// the next eligible one of the list.
    void dismissCurrentNotice();
    /// Carries out the current notice's button, then dismisses it. Only http and https links
    /// with a host are opened; any other link is refused and logged.
    void handleAction();
    /// Forgets every dismissal; the defaults then hold an empty array.
    void clearDismissedNotices();

    const std::set<std::string>& sessionDismissedIds() const { return sessionDismissedIds_; }
    /// Whether the link is one a notice may open: http or https with a host.
    static bool isOpenableLink(const platform::foundation::URL& url);

    platform::reactive::Published<std::optional<Notice>> currentNotice{*this, std::nullopt};
    platform::reactive::Published<bool> showNotice{*this, false};
    /// The last list fetched, highest priority first, dismissed notices included.
    platform::reactive::Published<std::vector<Notice>> notices{*this, {}};

private:
    platform::foundation::UserDefaults& defaults() const;
    std::set<std::string> storedDismissedIds() const;
    bool isEligible(const Notice& notice, const std::set<std::string>& stored) const;

    Environment environment_;
    std::set<std::string> sessionDismissedIds_;
};

/// Opens a link with the desktop's handler ($MARIVOLT_URL_OPENER, else /usr/bin/xdg-open, given
/// the link as its one argument; not waited for). A failure to start it is logged.
void openNoticeLink(const platform::foundation::URL& url);

} // namespace pelwarn
