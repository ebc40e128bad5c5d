/*
 * Builds the strict collector's errors, choosing the message from the code.
 */
#include "MarivoltKit/Cloud/CompleteCloudKitQuery.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

// Any code other than the page limit's gets the invalid-record text, so a new code needs its own
// branch.
std::string messageFor(int code) {
    if (code == CompleteCloudKitQuery::kPageLimitCode)
        return KitResources::localized("Catalog inventory exceeded the page limit.");
    return KitResources::localized("Catalog inventory contained an invalid or duplicate record.");
}

} // namespace

CompleteCloudKitQuery::Error::Error(int code) : pelwarn::LocalizedError(messageFor(code)), code_(code) {}

} // namespace marivolt
