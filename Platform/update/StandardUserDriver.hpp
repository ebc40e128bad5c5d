#pragma once

#include "Platform/update/UserDriver.hpp"

#include <memory>
#include <string>

namespace platform::ui {
class Alert;
}

namespace platform::update {

// The updater's own dialogs: Platform/ui alerts, each a window of its own, answered through their
// completions. At most one is shown at a time; a newer one replaces it.
class StandardUserDriver final : public UserDriver {
public:
    explicit StandardUserDriver(std::string applicationName);
    ~StandardUserDriver() override;

    void showChecking(std::function<void()> cancel) override;
    void dismissChecking() override;
    void showUpToDate(const std::string& currentVersion) override;
    void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                         std::function<void(Choice)> reply) override;
    void showDownloading(const UpdateItem& item, std::function<void()> cancel) override;
    void showDownloadProgress(std::uint64_t done, std::uint64_t total) override;
    void dismissDownloading() override;
    void showReadyToInstall(const UpdateItem& item, std::function<void(bool install)> reply) override;
    void showError(const UpdateError& error) override;
    void showPackageManaged(const UpdateItem& item, std::function<void(bool openPage)> reply) override;

    // The alert on screen, if any (tests and the end-to-end script press its buttons).
    ui::Alert* currentAlert() const { return current_.get(); }

private:
    void present(std::shared_ptr<ui::Alert> alert, std::function<void(long)> completion);
    void dismiss();
    static void retire(std::shared_ptr<ui::Alert> alert);

    std::string app_;
    std::shared_ptr<ui::Alert> current_;
    std::weak_ptr<ui::Alert> downloading_; // whose line shows the download's progress
};

} // namespace platform::update
