/*
 * Opens a profile either directly from the published value or after an asynchronous load. Opening
 * sets the busy flag and a request identifier, then spawns the load; when it finishes, the load
 * compares its own identifier with the current one before it opens anything or stores an error.
 * Resetting clears the identifier, so a late answer no longer matches.
 */
#include "Marivolt/Profile/ProfileNavigationModel.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

namespace core = platform::core;
namespace fd = platform::foundation;

ProfileNavigationModel::ProfileNavigationModel(LoadProfile load, PublishedProfile published, OnOpen onOpen)
    : load_(std::move(load)), published_(std::move(published)), onOpen_(std::move(onOpen)) {}

ProfileNavigationModel::ProfileNavigationModel(ProfileManager& manager, OnOpen onOpen)
    : ProfileNavigationModel([&manager] { return manager.currentProfile(); },
                             [&manager]() -> std::optional<UserProfileRecord> {
                                 auto profile = manager.profile();
                                 const auto& identity = manager.activeIdentity();
                                 // A profile left from another identity is not returned, so open()
                                 // loads the current one instead.
                                 if (profile && identity &&
                                     profile->userRecordName() == identity->userRecordName)
                                     return profile;
                                 return std::nullopt;
                             },
                             std::move(onOpen)) {}

// The shared pointer is cleared before cancelling, so a load that resumes afterwards finds no
// model.
ProfileNavigationModel::~ProfileNavigationModel() {
    *self_ = nullptr;
    if (task_.isValid())
        task_.cancel();
}

std::string ProfileNavigationModel::alertMessage() const {
    auto error = navigationError_.get();
    return error ? *error : pelwarn::Bundle::main().localizedString(kFallbackMessage);
}

void ProfileNavigationModel::open() {
    // A second activation during a load is ignored, so one load runs at a time.
    if (isOpening_.get())
        return;
    navigationError_ = std::nullopt;
    if (auto profile = published_ ? published_() : std::nullopt) {
        if (onOpen_)
            onOpen_(*profile);
        return;
    }
    isOpening_ = true;
    const fd::UUID request;
    requestID_ = request;
    if (task_.isValid())
        task_.cancel();
    task_ = core::spawn(core::MainExecutor::shared(), runLoad(request));
}

core::Task<void> ProfileNavigationModel::runLoad(fd::UUID request) {
    // This copy keeps the shared cell alive across the suspension; after it, the model is reached
    // only through the cell, as it may be gone.
    auto self = self_;
    std::optional<UserProfileRecord> profile;
    std::exception_ptr failure;
    try {
        profile = co_await load_();
        // A load that returned a profile despite being cancelled is treated as cancelled, so it
        // opens nothing.
        if (co_await core::taskIsCancelled())
            throw core::CancellationError();
    } catch (...) {
        failure = std::current_exception();
    }
    ProfileNavigationModel* model = *self;
    if (!model)
        co_return;
    if (model->requestID_ == request) {
        if (profile && !failure) {
            if (model->onOpen_)
                model->onOpen_(*profile);
        } else {
            auto mapped = CloudKitError::from(failure);
            // Cancellation is no failure to the user, so it leaves no message and no alert.
            if (!mapped.isCancellation())
                model->navigationError_ = std::string(mapped.what());
        }
    }
    model->finish(request);
}

// The identifier is compared again because the open callback runs first and may have reset the
// model; a newer request must keep its busy flag.
void ProfileNavigationModel::finish(const fd::UUID& request) {
    if (requestID_ != request)
        return;
    isOpening_ = false;
    requestID_.reset();
}

void ProfileNavigationModel::reset() {
    requestID_.reset();
    if (task_.isValid())
        task_.cancel();
    isOpening_ = false;
    navigationError_ = std::nullopt;
}

} // namespace marivolt
