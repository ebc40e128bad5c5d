#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The consistency failures of the user's profile: a record that is not the expected profile, one
// that points at or was created by another user, an account switch during an update, and a
// profile that kept changing under its updates. The description is the case's localized text;
// an absent actual name shows as "none".
class UserProfileStoreError : public pelwarn::LocalizedError {
public:
    enum class Case {
        invalidRecord,
        wrongUserReference,
        untrustedCreator,
        identityChanged,
        retryLimitExceeded
    };

    static UserProfileStoreError invalidRecord(std::string expected, std::string actual);
    static UserProfileStoreError wrongUserReference(std::string expected, std::optional<std::string> actual);
    static UserProfileStoreError untrustedCreator(std::string expected, std::optional<std::string> actual);
    static UserProfileStoreError identityChanged();
    static UserProfileStoreError retryLimitExceeded();

    Case kind() const { return case_; }
    // The payload of the first three cases (empty for the others).
    const std::string& expected() const { return expected_; }
    const std::optional<std::string>& actual() const { return actual_; }

    bool operator==(const UserProfileStoreError& other) const {
        return case_ == other.case_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

private:
    UserProfileStoreError(Case kind, std::string expected, std::optional<std::string> actual);

    Case case_;
    std::string expected_;
    std::optional<std::string> actual_;
};

// "invalidRecord", ...: the case's name, for messages and tests.
const char* toString(UserProfileStoreError::Case kind);

} // namespace marivolt
