/*
 * Holds the profile's field table and converts between user record names and profile record names,
 * one conversion undoing the other.
 */
#include "MarivoltKit/Records/UserProfileRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& UserProfileRecord::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"user", "user", true},
        {"library", "library", false},
        {"favorites", "favorites", false},
        {"displayName", "displayName", true},
        {"avatarSmall", "avatarSmall", true},
        {"avatarLarge", "avatarLarge", true},
        {"isPublic", "public", false},
        {"submissionCount", "submissionCount", false},
        {"bio", "bio", true},
        {"website", "website", true},
        {"interests", "interests", false},
    };
    return declared;
}

} // namespace marivolt

namespace marivolt {

std::string UserProfileRecord::userRecordName() const {
    const std::string& name = recordID().recordName;
    std::string_view prefix = kRecordNamePrefix;
    // compare stops at the end of a name shorter than the prefix, so such a name simply does not
    // match. Only one prefix is removed: "profile-abc" gives "abc", and "profile-profile-x" gives
    // "profile-x".
    if (name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    return name;
}

RecordID UserProfileRecord::recordIDForUser(const RecordID& userRecordID) {
    return RecordID(std::string(kRecordNamePrefix) + userRecordID.recordName);
}

} // namespace marivolt
