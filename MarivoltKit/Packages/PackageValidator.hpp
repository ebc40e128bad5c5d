#pragma once

// Deciding whether a folder is an acceptable wallpaper package: the limits every package reader
// shares, the issues a package can have, the path rule, the checks on the manifest's JSON, on the
// scene type, on file contents and on settings, and the pass that runs them all.

#include "MarivoltKit/Packages/PackageManifest.hpp"
#include "Platform/foundation/Data.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marivolt {

struct MarivoltPackageIssue {
    enum class Code {
        manifestMissing,
        manifestTooLarge,
        manifestInvalidJSON,
        manifestDuplicateKey,
        manifestUnknownKey,
        manifestInvalid,
        unsupportedSchema,
        unsupportedRuntime,
        invalidPath,
        missingFile,
        notRegularFile,
        symbolicLink,
        linkedFile,
        unreadable,
        unlistedFile,
        duplicatePath,
        tooManyFiles,
        tooDeep,
        packageTooLarge,
        fileTooLarge,
        imageUnreadable,
        imageTooLarge,
        imageTypeMismatch,
        wrongEntryType,
        wrongMediaType,
        missingTypeOptions,
        invalidSetting,
    };
    Code code;
    std::string detail;
    bool operator==(const MarivoltPackageIssue&) const = default;

    static std::string_view toString(Code code);
    // code + ": " + detail
    std::string description() const;
};

// A package refused, with every issue found in the order found.
class MarivoltPackageRejection : public std::runtime_error {
public:
    explicit MarivoltPackageRejection(std::vector<MarivoltPackageIssue> issues);
    std::vector<MarivoltPackageIssue> issues;
    bool operator==(const MarivoltPackageRejection& other) const { return issues == other.issues; }
};

struct ValidatedMarivoltPackage {
    std::filesystem::path root; // as the caller passed it
    MarivoltPackageManifest manifest;
    std::string digest; // 64 lower-case hex digits over paths, sizes and contents
    std::int64_t totalBytes = 0;
    bool operator==(const ValidatedMarivoltPackage&) const = default;
};

struct MarivoltPackageValidator {
    struct Limits {
        std::int64_t maxManifestBytes = 1048576;
        std::int64_t maxPackageBytes = 536870912;
        std::int64_t maxFiles = 2048;
        std::int64_t maxDirectories = 256;
        std::int64_t maxDepth = 16;
        std::int64_t maxPathLength = 512;
        std::int64_t maxImageBytes = 33554432;
        std::int64_t maxImageDimension = 8192;
        std::int64_t maxImagePixels = 16000000;
        std::int64_t maxSettings = 32;
        std::int64_t maxJSONDepth = 64;
        std::int64_t maxIssues = 50;
        bool operator==(const Limits&) const = default;
    };

    struct FileRead {
        std::int64_t size = 0;
        platform::foundation::Data sha256;
        std::vector<std::uint8_t> head; // the first 512 bytes
        std::optional<std::vector<std::uint8_t>> data;
    };

    using Result = std::variant<ValidatedMarivoltPackage, MarivoltPackageRejection>;

    Limits limits;

    // Never throws; never changes the folder.
    Result validate(const std::filesystem::path& root) const;

    // The rules tied to the scene type.
    static void checkRuntime(const MarivoltPackageManifest& manifest,
                             std::vector<MarivoltPackageIssue>& issues, std::int64_t maxIssues);
    static void checkSceneType(const MarivoltPackageManifest& manifest,
                               std::vector<MarivoltPackageIssue>& issues, std::int64_t maxIssues);
};

using PackageLimits = MarivoltPackageValidator::Limits;
using IssueList = std::vector<MarivoltPackageIssue>;

// Appends a cleaned issue unless the list already holds `maxIssues`.
void recordIssue(MarivoltPackageIssue::Code code, std::string_view detail, IssueList& issues,
                 std::int64_t maxIssues);
// The first 160 Unicode scalars, without control and format scalars.
std::string cleanedIssueDetail(std::string_view detail);
// Non-empty, at most `maxLength` bytes of [A-Za-z0-9._/-], no empty piece, no piece starting with ".".
bool isValidPackagePath(std::string_view path, std::int64_t maxLength);

// The manifest's bytes checked (encoding, shape, depth, duplicate and unknown keys, schema) and
// decoded; nullopt after recording why.
std::optional<MarivoltPackageManifest> decodeManifest(const std::vector<std::uint8_t>& bytes,
                                                      const PackageLimits& limits, IssueList& issues,
                                                      std::int64_t maxIssues);

struct JSONDuplicateKeyScanner {
    struct Malformed {};
    struct ScanResult {
        enum class Kind { clean, malformed, duplicate } kind = Kind::clean;
        std::string key; // for duplicate
    };
    static ScanResult scan(std::string_view bytes, std::int64_t maxDepth);
};

// Plain text: not blank once trimmed, at most `maxLength` characters and 2 × that many scalars,
// no control or format scalar.
bool isPlainText(std::string_view text, std::int64_t maxLength);
bool isDottedNumber(std::string_view text);
bool isPlainToken(std::string_view text);

void checkFileContent(std::string_view path, const MarivoltPackageValidator::FileRead& file,
                      const PackageLimits& limits, IssueList& issues, std::int64_t maxIssues);
// True when the bytes begin like an image of a format the image layer knows.
bool isDecodableImage(const std::vector<std::uint8_t>& bytes);
void checkSettings(const MarivoltPackageManifest& manifest, const PackageLimits& limits, IssueList& issues,
                   std::int64_t maxIssues);

// The lower-cased text after the last "." of the last path component, or "".
std::string lowercasedExtension(std::string_view path);

} // namespace marivolt
