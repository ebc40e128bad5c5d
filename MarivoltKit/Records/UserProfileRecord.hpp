#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// The public profile of one user, named "profile-" followed by the user's record name. Record type
// "UserProfile".
class UserProfileRecord : public CKModel {
public:
    static constexpr const char* recordType = "UserProfile";

    explicit UserProfileRecord(RecordPtr record) : CKModel(std::move(record)) {}

    MARIVOLT_RECORD_OPTIONAL(Reference, user, setUser, "user")
    MARIVOLT_RECORD_VALUE(std::vector<Reference>, library, setLibrary, "library", {})
    MARIVOLT_RECORD_VALUE(std::vector<Reference>, favorites, setFavorites, "favorites", {})
    MARIVOLT_RECORD_OPTIONAL(std::string, displayName, setDisplayName, "displayName")
    MARIVOLT_RECORD_OPTIONAL(platform::cloud::Asset, avatarSmall, setAvatarSmall, "avatarSmall")
    MARIVOLT_RECORD_OPTIONAL(platform::cloud::Asset, avatarLarge, setAvatarLarge, "avatarLarge")
    MARIVOLT_RECORD_VALUE(bool, isPublic, setIsPublic, "public", true)
    MARIVOLT_RECORD_VALUE(std::int64_t, submissionCount, setSubmissionCount, "submissionCount", 0)
    MARIVOLT_RECORD_OPTIONAL(std::string, bio, setBio, "bio")
    MARIVOLT_RECORD_OPTIONAL(std::string, website, setWebsite, "website")
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, interests, setInterests, "interests", {})

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }

    static constexpr const char* kRecordNamePrefix = "profile-";

    // The owner's user record name: the record name without its "profile-" prefix (the whole
    // name when it has none).
    std::string userRecordName() const;
    // The profile record identifier of a user: "profile-" and the user's record name, in the
    // default zone.
    static RecordID recordIDForUser(const RecordID& userRecordID);
};

} // namespace marivolt
