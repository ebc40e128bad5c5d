#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/net/URLError.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

using platform::foundation::Date;
using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

constexpr std::array<std::string_view, 10> kSteps{
    "validation",       "catalogResolution",  "catalogDownload", "downloadCooldown", "mediaPreparation",
    "mediaPublication", "catalogPublication", "serviceRefresh",  "selectionWrite",   "selectionVerification"};

bool contains(const auto& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ^/(?:[A-Za-z0-9._-]+/)*resources-[0-9]+-[0-9]+-[0-9]+\.tar$
bool matchesResourcePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false;
    const auto lastSlash = path.rfind('/');
    std::string_view folders = path.substr(1, lastSlash == 0 ? 0 : lastSlash - 1);
    if (lastSlash != 0) {
        std::size_t start = 0;
        while (start <= folders.size()) {
            const auto end = folders.find('/', start);
            const auto piece =
                folders.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (piece.empty() || !std::all_of(piece.begin(), piece.end(), isNameCharacter))
                return false;
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    std::string_view name = path.substr(lastSlash + 1);
    constexpr std::string_view prefix = "resources-";
    constexpr std::string_view suffix = ".tar";
    if (!name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto first = name.find('-');
    if (first == std::string_view::npos)
        return false;
    const auto second = name.find('-', first + 1);
    if (second == std::string_view::npos)
        return false;
    return isDigits(name.substr(0, first)) && isDigits(name.substr(first + 1, second - first - 1)) &&
           isDigits(name.substr(second + 1));
}

// Creates the missing folders of `folder`, each new one 0700.
bool makeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolders(folder.parent_path()))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && std::filesystem::is_directory(folder, error);
}

} // namespace

std::string_view AerialRecoveryFailureDiagnostics::rawValue(Step step) {
    return kSteps[static_cast<std::size_t>(step)];
}

std::optional<AerialRecoveryFailureDiagnostics::Step>
AerialRecoveryFailureDiagnostics::stepFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        if (kSteps[i] == raw)
            return static_cast<Step>(i);
    }
    return std::nullopt;
}

std::filesystem::path AerialRecoveryFailureDiagnostics::defaultFileURL() {
    return platform::foundation::Paths::applicationSupport() / "com.pelwarn.Marivolt" / "Diagnostics" /
           "native-wallpaper-last-failure.json";
}

std::optional<std::string>
AerialRecoveryFailureDiagnostics::sanitizedResourcePath(const std::optional<std::string>& path) {
    if (!path || path->size() > maximumPathBytes)
        return std::nullopt;
    const std::string trimmed = marivolt::text::trimmed(*path);
    if (!matchesResourcePath(trimmed))
        return std::nullopt;
    // The folder names may be dots only; ".." is refused.
    std::size_t start = 0;
    while (start < trimmed.size()) {
        auto end = trimmed.find('/', start);
        if (end == std::string::npos)
            end = trimmed.size();
        if (trimmed.compare(start, end - start, "..") == 0 && end - start == 2)
            return std::nullopt;
        start = end + 1;
    }
    return trimmed;
}

std::optional<AerialRecoveryFailureDiagnostics::Classification>
AerialRecoveryFailureDiagnostics::classify(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AerialError& aerial) {
        return Classification{"Marivolt.AerialError", aerial.code(), aerial.caseName()};
    } catch (const platform::core::CancellationError&) {
        return std::nullopt;
    } catch (const platform::net::Error& platformError) {
        if (platformError.domain() == platform::net::NSURLErrorDomain &&
            platformError.code() == static_cast<int>(platform::net::URLErrorCode::cancelled))
            return std::nullopt;
        const std::string domain = contains(allowedErrorDomains, platformError.domain())
                                       ? platformError.domain()
                                       : std::string("other");
        return Classification{domain, platformError.code(), "systemError"};
    } catch (const std::system_error& systemError) {
        // File-system and POSIX errors carry their errno.
        const auto& category = systemError.code().category();
        if (category == std::generic_category() || category == std::system_category())
            return Classification{"NSPOSIXErrorDomain", systemError.code().value(), "systemError"};
        return Classification{"other", systemError.code().value(), "systemError"};
    } catch (...) {
        return Classification{"other", 0, "systemError"};
    }
}

platform::foundation::Data AerialRecoveryFailureDiagnostics::encodeRecord(const Record& record) {
    Json json = Json::object();
    json["schemaVersion"] = record.schemaVersion;
    json["recordedAt"] = record.recordedAt.iso8601String();
    json["step"] = std::string(rawValue(record.step));
    json["errorDomain"] = record.errorDomain;
    json["errorCode"] = record.errorCode;
    json["errorKind"] = record.errorKind;
    if (record.expectedResourcePath)
        json["expectedResourcePath"] = *record.expectedResourcePath;
    if (record.bundledResourcePath)
        json["bundledResourcePath"] = *record.bundledResourcePath;
    if (record.installedResourcePath)
        json["installedResourcePath"] = *record.installedResourcePath;
    json["repairAttempts"] = record.repairAttempts;
    platform::foundation::JsonWriteOptions options;
    options.sortedKeys = true;
    options.prettyPrinted = true;
    options.escapeSlashes = false;
    return platform::foundation::writeJsonData(json, options);
}

AerialRecoveryFailureDiagnostics::Record AerialRecoveryFailureDiagnostics::decodeRecord(const Json& json) {
    if (!json.is_object())
        throw JsonError("a failure record is an object");
    auto required = [&](const char* key) -> const Json& {
        auto it = json.find(key);
        if (it == json.end())
            throw JsonError(std::string("missing key \"") + key + "\"");
        return *it;
    };
    auto optionalText = [&](const char* key) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return std::nullopt;
        return platform::foundation::JsonCoder<std::string>::decode(*it);
    };
    Record record;
    record.schemaVersion = platform::foundation::JsonCoder<std::int64_t>::decode(required("schemaVersion"));
    const auto date =
        Date::fromISO8601(platform::foundation::JsonCoder<std::string>::decode(required("recordedAt")));
    if (!date)
        throw JsonError("\"recordedAt\" is not an ISO 8601 date");
    record.recordedAt = *date;
    const auto step =
        stepFromRawValue(platform::foundation::JsonCoder<std::string>::decode(required("step")));
    if (!step)
        throw JsonError("\"step\" is not a recovery step");
    record.step = *step;
    record.errorDomain = platform::foundation::JsonCoder<std::string>::decode(required("errorDomain"));
    record.errorCode = platform::foundation::JsonCoder<std::int64_t>::decode(required("errorCode"));
    record.errorKind = platform::foundation::JsonCoder<std::string>::decode(required("errorKind"));
    record.expectedResourcePath = optionalText("expectedResourcePath");
    record.bundledResourcePath = optionalText("bundledResourcePath");
    record.installedResourcePath = optionalText("installedResourcePath");
    record.repairAttempts = platform::foundation::JsonCoder<std::int64_t>::decode(required("repairAttempts"));
    return record;
}

std::optional<AerialRecoveryFailureDiagnostics::Record>
AerialRecoveryFailureDiagnostics::loadRecord(const std::filesystem::path& file) {
    const auto head = platform::foundation::readFileHead(file, maximumFileBytes);
    if (!head || head->empty() || head->size() > maximumFileBytes)
        return std::nullopt;
    const std::string& bytes = *head;
    try {
        const Record record = decodeRecord(platform::foundation::parseJson(bytes));
        if (record.schemaVersion != 1 || !contains(allowedErrorDomains, record.errorDomain) ||
            !contains(allowedErrorKinds, record.errorKind))
            return std::nullopt;
        for (const auto* path :
             {&record.expectedResourcePath, &record.bundledResourcePath, &record.installedResourcePath}) {
            if (*path && sanitizedResourcePath(*path) != *path)
                return std::nullopt;
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<platform::foundation::Data> AerialRecoveryFailureDiagnostics::lastFailureJSON() {
    const auto record = loadRecord(defaultFileURL());
    if (!record)
        return std::nullopt;
    try {
        return encodeRecord(*record);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AerialRecoveryFailureDiagnostics::record(std::exception_ptr error, Step step,
                                              const std::optional<std::string>& expectedResourcePath,
                                              const std::optional<std::string>& bundledResourcePath,
                                              const std::optional<std::string>& installedResourcePath,
                                              std::int64_t repairAttempts, Date now,
                                              const std::optional<std::filesystem::path>& fileURL) {
    try {
        if (step == Step::downloadCooldown || !error)
            return;
        const auto classification = classify(error);
        if (!classification)
            return;
        Record record;
        record.recordedAt = Date(std::floor(now.timeIntervalSinceReferenceDate()));
        record.step = step;
        record.errorDomain = classification->domain;
        record.errorCode = classification->code;
        record.errorKind = classification->kind;
        record.expectedResourcePath = sanitizedResourcePath(expectedResourcePath);
        record.bundledResourcePath = sanitizedResourcePath(bundledResourcePath);
        record.installedResourcePath = sanitizedResourcePath(installedResourcePath);
        record.repairAttempts = repairAttempts;

        const auto file = fileURL.value_or(defaultFileURL());
        if (const auto stored = loadRecord(file)) {
            if (stored->step == record.step && stored->errorDomain == record.errorDomain &&
                stored->errorCode == record.errorCode && stored->errorKind == record.errorKind &&
                stored->expectedResourcePath == record.expectedResourcePath &&
                stored->bundledResourcePath == record.bundledResourcePath &&
                stored->installedResourcePath == record.installedResourcePath)
                return;
        }
        if (!makeFolders(file.parent_path()))
            return;
        const auto bytes = encodeRecord(record);
        platform::foundation::writeFileAtomically(file, bytes);
        ::chmod(file.c_str(), 0600);
    } catch (...) {
        // The record is best effort: the earlier file, if any, stays.
    }
}

} // namespace marivolt
