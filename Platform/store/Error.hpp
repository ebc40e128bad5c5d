#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::store {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

// A value in an error's user information: text, a number, an error, or a list of errors.
using UserInfoValue = std::variant<std::string, std::int64_t, ErrorPtr, std::vector<ErrorPtr>>;

// The error domains and keys of the platform's error objects.
namespace errors {
inline constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";
inline constexpr const char* kSQLiteDomain = "NSSQLiteErrorDomain";
inline constexpr const char* kPOSIXDomain = "NSPOSIXErrorDomain";

inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kDetailedErrorsKey = "NSDetailedErrors";
inline constexpr const char* kFilePathKey = "NSFilePath";
inline constexpr const char* kSQLiteErrorKey = "NSSQLiteErrorDomain";
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* kLocalizedRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* kValidationKeyErrorKey = "NSValidationErrorKey";
inline constexpr const char* kValidationObjectErrorKey = "NSValidationErrorObject";
inline constexpr const char* kStoreModelVersionKey = "storeModelVersion";
inline constexpr const char* kModelVersionKey = "modelVersion";

// Codes of the Cocoa domain that the store reports.
enum Code : std::int64_t {
    fileReadCorruptFile = 259,
    fileWriteNoPermission = 513,
    validationMultipleErrors = 1560,
    validationMissingMandatoryProperty = 1570,
    validationRelationshipDeniedDelete = 1600,
    managedObjectReferentialIntegrity = 133000,
    managedObjectMerge = 133020,
    persistentStoreInvalidType = 134000,
    persistentStoreIncompatibleSchema = 134020,
    persistentStoreSave = 134030,
    persistentStoreOperation = 134070,
    persistentStoreOpen = 134080,
    persistentStoreIncompatibleVersionHash = 134100,
    migration = 134110,
    migrationMissingMappingModel = 134140,
    sqlite = 134180,
    inferredMappingModel = 134190,
    managedObjectModelNotFound = 134070, // reported as an operation error, as the platform does
};
} // namespace errors

// An error value with the platform's shape: domain, code and user information, from which the
// localized description, failure reason and recovery suggestion are read. Thrown by the store's
// operations; copied freely.
class Error : public std::exception {
public:
    Error(std::string domain, std::int64_t code, std::map<std::string, UserInfoValue> userInfo = {});

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const std::map<std::string, UserInfoValue>& userInfo() const { return userInfo_; }

    // The description under NSLocalizedDescription, else a generic one made from domain and code
    // ("The operation couldn't be completed. (NSCocoaErrorDomain error 134080.)").
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;

    // The error under NSUnderlyingError, and the errors under NSDetailedErrors (empty when the
    // value is absent or not a list of errors).
    ErrorPtr underlyingError() const;
    std::vector<ErrorPtr> detailedErrors() const;
    // The SQLite result code that caused this error, here or in an underlying error: the
    // NSSQLiteErrorDomain entry of the user information or the code of an error of that domain.
    std::optional<std::int64_t> sqliteCode() const;

    // "Error Domain=<domain> Code=<code> "<description>" UserInfo={...}"
    std::string description() const;
    // The user information as text: "{key = value; ...}", keys in order, texts quoted when they
    // hold anything but letters, digits and "_", errors as their description.
    static std::string describe(const std::map<std::string, UserInfoValue>& userInfo);

    const char* what() const noexcept override { return what_.c_str(); }

    // Errors of the Cocoa domain with a description (and optional reason and suggestion).
    static Error cocoa(std::int64_t code, std::string description,
                       std::map<std::string, UserInfoValue> userInfo = {});
    // An error of the SQLite domain for a result code and SQLite's message.
    static Error sqlite(int resultCode, const std::string& message);

private:
    std::string domain_;
    std::int64_t code_;
    std::map<std::string, UserInfoValue> userInfo_;
    std::string what_;
};

} // namespace platform::store
