/*
 * Builds the profile store's errors, each with a localized message composed at construction. The
 * named factories pair each case with its expected and actual values, the constructor has describe
 * choose the sentence, and format fills in the values. toString gives fixed names for the cases,
 * independent of the localization.
 */
#include "MarivoltKit/Profile/UserProfileStoreError.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

// The localized template with each "%@" replaced, in order, by the next argument.
std::string format(std::string_view english, std::initializer_list<std::string_view> arguments) {
    std::string pattern = KitResources::localized(english);
    std::string text;
    auto next = arguments.begin();
    // With the arguments "a" and "b", "expected %@, got %@" becomes "expected a, got b". Inserted
    // text is not scanned again, so a "%@" inside a value stays as it is. Placeholders beyond the
    // last argument are copied unchanged, and surplus arguments are ignored.
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.compare(at, 2, "%@") == 0 && next != arguments.end()) {
            text += *next++;
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

std::string describe(UserProfileStoreError::Case kind, const std::string& expected,
                     const std::optional<std::string>& actual) {
    // An absent actual value, such as a record without a creator, is shown as "none".
    const std::string shown = actual.value_or("none");
    using Case = UserProfileStoreError::Case;
    switch (kind) {
    case Case::invalidRecord:
        return format("CloudKit returned an unexpected profile record (expected %@, got %@)",
                      {expected, shown});
    case Case::wrongUserReference:
        return format("The profile belongs to a different iCloud user (expected %@, got %@)",
                      {expected, shown});
    case Case::untrustedCreator:
        return format("The profile was created by an unexpected iCloud user (expected %@, got %@)",
                      {expected, shown});
    // This case and the next have no placeholders, so their sentences skip format and show neither
    // value.
    case Case::identityChanged:
        return KitResources::localized("The active iCloud account changed while updating the profile");
    case Case::retryLimitExceeded:
        return KitResources::localized("The profile changed too many times while it was being updated");
    }
    return {};
}

} // namespace

// The base class is initialized before the members, so describe reads both strings before they are
// moved into the fields. Moving them any earlier would leave the message without its values.
UserProfileStoreError::UserProfileStoreError(Case kind, std::string expected,
                                             std::optional<std::string> actual)
    : pelwarn::LocalizedError(describe(kind, expected, actual)), case_(kind), expected_(std::move(expected)),
      actual_(std::move(actual)) {}

UserProfileStoreError UserProfileStoreError::invalidRecord(std::string expected, std::string actual) {
    return {Case::invalidRecord, std::move(expected), std::move(actual)};
}
UserProfileStoreError UserProfileStoreError::wrongUserReference(std::string expected,
                                                                std::optional<std::string> actual) {
    return {Case::wrongUserReference, std::move(expected), std::move(actual)};
}
UserProfileStoreError UserProfileStoreError::untrustedCreator(std::string expected,
                                                              std::optional<std::string> actual) {
    return {Case::untrustedCreator, std::move(expected), std::move(actual)};
}
// There are no two values to compare here, so expected stays empty and actual absent; the same
// holds for retryLimitExceeded.
UserProfileStoreError UserProfileStoreError::identityChanged() {
    return {Case::identityChanged, {}, std::nullopt};
}
UserProfileStoreError UserProfileStoreError::retryLimitExceeded() {
    return {Case::retryLimitExceeded, {}, std::nullopt};
}

const char* toString(UserProfileStoreError::Case kind) {
    switch (kind) {
    case UserProfileStoreError::Case::invalidRecord:
        return "invalidRecord";
    case UserProfileStoreError::Case::wrongUserReference:
        return "wrongUserReference";
    case UserProfileStoreError::Case::untrustedCreator:
        return "untrustedCreator";
    case UserProfileStoreError::Case::identityChanged:
        return "identityChanged";
    case UserProfileStoreError::Case::retryLimitExceeded:
        return "retryLimitExceeded";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of the
    // five cases.
    return "unknown";
}

} // namespace marivolt
