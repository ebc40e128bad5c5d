#pragma once

#include "Platform/core/Task.hpp"

#include <memory>
#include <optional>

namespace platform::foundation {
class UserDefaults;
}

namespace marivolt {

class UserProfileCloudStore;

// Makes sure the signed-in user has a public profile record of their own, creating it through
// the profile store when the cloud has none, and records in the defaults that this was done.
// Nothing starts it on its own: whoever adopts it decides when it runs. Main executor only.
class UserProfileMigration {
public:
    static constexpr const char* kCompletedKey = "com.pelwarn.marivolt.userProfileMigrationCompleted";

    // Over the live store of the shared cloud manager and the standard defaults; made on first use.
    static UserProfileMigration& shared();

    UserProfileMigration(std::shared_ptr<UserProfileCloudStore> store,
                         platform::foundation::UserDefaults& defaults);
    UserProfileMigration(const UserProfileMigration&) = delete;
    UserProfileMigration& operator=(const UserProfileMigration&) = delete;

    UserProfileCloudStore& store() const { return *store_; }
    const std::optional<platform::core::TaskHandle<void>>& migrationTask() const { return migrationTask_; }

    // The flag's value (absent: false).
    bool isMigrationCompleted() const;
    // Removes the flag.
    void resetMigrationState();

    // Joins the running migration, or starts one, and waits for it: one store call for every
    // caller meanwhile, each getting its outcome. Does not look at the flag.
    platform::core::Task<void> migrate();
    // Whether the signed-in user's profile record exists: false for the cloud's unknown item,
    // any other failure thrown unchanged.
    platform::core::Task<bool> profileRecordExists();

private:
    platform::core::Task<void> performMigration();

    std::shared_ptr<UserProfileCloudStore> store_;
    platform::foundation::UserDefaults& defaults_;
    std::optional<platform::core::TaskHandle<void>> migrationTask_;
};

} // namespace marivolt
