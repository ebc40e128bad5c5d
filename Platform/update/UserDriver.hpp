#pragma once

#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateItem.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::update {

// The dialogs of an update session, shown by the controller on the main thread. Every answer
// comes back through its callback, later, on the main thread: nothing waits in a nested loop.
class UserDriver {
public:
    enum class Choice { install, skip, later };

    virtual ~UserDriver() = default;
    // A user-initiated check has begun; `cancel` stops it.
    virtual void showChecking(std::function<void()> cancel) = 0;
    virtual void dismissChecking() = 0;
    virtual void showUpToDate(const std::string& currentVersion) = 0;
    virtual void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                 std::function<void(Choice)> reply) = 0;
    virtual void showDownloading(const UpdateItem& item, std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(std::uint64_t done, std::uint64_t total) = 0;
    virtual void dismissDownloading() = 0;
    // Downloaded, verified and staged: true installs and relaunches.
    virtual void showReadyToInstall(const UpdateItem& item, std::function<void(bool install)> reply) = 0;
    virtual void showError(const UpdateError& error) = 0;
    // The bundle cannot be replaced by this user; true opens the release page.
    virtual void showPackageManaged(const UpdateItem& item, std::function<void(bool openPage)> reply) = 0;
};

} // namespace platform::update
