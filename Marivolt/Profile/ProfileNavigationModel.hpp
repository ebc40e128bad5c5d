#pragma once

#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

class ProfileManager;

// What the sidebar's profile item does when activated: opens the signed-in user's own profile at
// once when the profile manager already publishes it, else loads it first. Every load is one
// request with its own identifier; an answer for a request that is no longer the current one is
// dropped (no opening, no message), and a failure becomes the "Couldn't Open Profile" alert with
// "Try Again" and "Cancel". The view wrapping the item owns one of these and binds its content to
// `isOpening` and `open()`.
//
// Main executor only.
class ProfileNavigationModel : public platform::reactive::ObservableObject {
public:
    using LoadProfile = std::function<platform::core::Task<UserProfileRecord>()>;
    // The published profile when it is the signed-in user's, else nothing.
    using PublishedProfile = std::function<std::optional<UserProfileRecord>()>;
    using OnOpen = std::function<void(const UserProfileRecord&)>;

    static constexpr const char* kAlertTitle = "Couldn't Open Profile";
    static constexpr const char* kFallbackMessage = "Please try again.";
    static constexpr const char* kTryAgain = "Try Again";
    static constexpr const char* kCancel = "Cancel";

    ProfileNavigationModel(LoadProfile load, PublishedProfile published, OnOpen onOpen);
    // Over the profile manager (its currentProfile() and its published profile and identity); the
    // manager must outlive the model.
    ProfileNavigationModel(ProfileManager& manager, OnOpen onOpen);
    ~ProfileNavigationModel();

    bool isOpening() const { return isOpening_.get(); }
    std::optional<std::string> navigationError() const { return navigationError_.get(); }
    const std::optional<platform::foundation::UUID>& requestID() const { return requestID_; }
    bool isAlertPresented() const { return navigationError_.get().has_value(); }
    // The alert's message: the error's description, or the fallback text.
    std::string alertMessage() const;

    // The content's action.
    void open();
    // A new navigation identifier, or the view going away: abandons the request in flight.
    void reset();
    // The alert's buttons; dismissing the alert is `cancel()`.
    void tryAgain() { open(); }
    void cancel() { navigationError_ = std::nullopt; }

private:
    platform::core::Task<void> runLoad(platform::foundation::UUID request);
    void finish(const platform::foundation::UUID& request);

    LoadProfile load_;
    PublishedProfile published_;
    OnOpen onOpen_;
    platform::reactive::Published<bool> isOpening_{*this, false};
    platform::reactive::Published<std::optional<std::string>> navigationError_{*this, std::nullopt};
    std::optional<platform::foundation::UUID> requestID_;
    platform::core::TaskHandle<void> task_;
    // Cleared when the model goes, so a load finishing later touches nothing.
    std::shared_ptr<ProfileNavigationModel*> self_ = std::make_shared<ProfileNavigationModel*>(this);
};

} // namespace marivolt
