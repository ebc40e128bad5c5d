#pragma once

// The record of the last failed recovery of the system's aerial catalog: one small JSON file that
// holds only fixed vocabulary and archive paths of one validated form, written atomically (0600,
// folders 0700) and validated again when read; a file that fails validation counts as absent.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

class AerialRecoveryFailureDiagnostics {
public:
    enum class Step {
        validation,
        catalogResolution,
        catalogDownload,
        downloadCooldown,
        mediaPreparation,
        mediaPublication,
        catalogPublication,
        serviceRefresh,
        selectionWrite,
        selectionVerification
    };
    static std::string_view rawValue(Step step);
    static std::optional<Step> stepFromRawValue(std::string_view raw);

    struct Record {
        std::int64_t schemaVersion = 1;
        platform::foundation::Date recordedAt; // whole seconds
        Step step = Step::validation;
        std::string errorDomain;
        std::int64_t errorCode = 0;
        std::string errorKind;
        std::optional<std::string> expectedResourcePath;
        std::optional<std::string> bundledResourcePath;
        std::optional<std::string> installedResourcePath;
        std::int64_t repairAttempts = 0;

        bool operator==(const Record&) const = default;
    };

    static constexpr std::array<std::string_view, 5> allowedErrorDomains{
        "Marivolt.AerialError", "NSURLErrorDomain", "NSCocoaErrorDomain", "NSPOSIXErrorDomain", "other"};
    static constexpr std::array<std::string_view, 7> allowedErrorKinds{
        "invalidManifest",         "invalidIndex",      "maxWallpapersReached", "wallpaperNotFound",
        "legacySystemUnavailable", "daemonUnavailable", "systemError"};
    static constexpr std::size_t maximumFileBytes = 8192;
    static constexpr std::size_t maximumPathBytes = 1024;

    // Application Support/com.pelwarn.Marivolt/Diagnostics/native-wallpaper-last-failure.json.
    static std::filesystem::path defaultFileURL();

    // Records the failure unless it is a cancellation, the step is downloadCooldown, or the stored
    // record describes the same failure (step, domain, code, kind and paths). Never throws or logs.
    static void record(std::exception_ptr error, Step step,
                       const std::optional<std::string>& expectedResourcePath,
                       const std::optional<std::string>& bundledResourcePath,
                       const std::optional<std::string>& installedResourcePath, std::int64_t repairAttempts,
                       platform::foundation::Date now,
                       const std::optional<std::filesystem::path>& fileURL = std::nullopt);
    static std::optional<Record> loadRecord(const std::filesystem::path& file);
    // The valid record of the default file, encoded afresh; nothing when there is none.
    static std::optional<platform::foundation::Data> lastFailureJSON();
    static std::optional<std::string> sanitizedResourcePath(const std::optional<std::string>& path);
    // Pretty-printed, keys sorted, the date in ISO 8601 without fraction; absent paths left out.
    static platform::foundation::Data encodeRecord(const Record& record);
    static Record decodeRecord(const platform::foundation::Json& json);

    // How an error is recorded: domain, code and kind; nothing for a cancellation.
    struct Classification {
        std::string domain;
        std::int64_t code = 0;
        std::string kind;
        bool operator==(const Classification&) const = default;
    };
    static std::optional<Classification> classify(std::exception_ptr error);
};

} // namespace marivolt
