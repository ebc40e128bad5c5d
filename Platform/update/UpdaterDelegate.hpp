#pragma once

#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateItem.hpp"

namespace platform::update {

// What an updater controller tells its owner. The found, not-found and will-install callbacks
// come on the main thread; the abort callback on the thread where the check or the download
// failed (a worker thread of the controller).
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) { (void)item; }
    virtual void didNotFindUpdate() {}
    virtual void didAbortWithError(const UpdateError& error) { (void)error; }
    virtual void willInstallUpdate(const UpdateItem& item) { (void)item; }
};

} // namespace platform::update
