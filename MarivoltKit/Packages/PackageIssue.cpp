/*
 * Turns problems found in a package into bounded, printable text, and checks package paths as
 * plain strings. recordIssue cleans a detail and appends it to the caller's list until the cap is
 * reached. MarivoltPackageRejection then carries such a list as an exception, with the joined
 * descriptions as its message. The path helpers look at the text alone and never touch the disk.
 */
#include "MarivoltKit/Packages/PackageText.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"

namespace marivolt {

std::string_view MarivoltPackageIssue::toString(Code code) {
    switch (code) {
    case Code::manifestMissing:
        return "manifestMissing";
    case Code::manifestTooLarge:
        return "manifestTooLarge";
    case Code::manifestInvalidJSON:
        return "manifestInvalidJSON";
    case Code::manifestDuplicateKey:
        return "manifestDuplicateKey";
    case Code::manifestUnknownKey:
        return "manifestUnknownKey";
    case Code::manifestInvalid:
        return "manifestInvalid";
    case Code::unsupportedSchema:
        return "unsupportedSchema";
    case Code::unsupportedRuntime:
        return "unsupportedRuntime";
    case Code::invalidPath:
        return "invalidPath";
    case Code::missingFile:
        return "missingFile";
    case Code::notRegularFile:
        return "notRegularFile";
    case Code::symbolicLink:
        return "symbolicLink";
    case Code::linkedFile:
        return "linkedFile";
    case Code::unreadable:
        return "unreadable";
    case Code::unlistedFile:
        return "unlistedFile";
    case Code::duplicatePath:
        return "duplicatePath";
    case Code::tooManyFiles:
        return "tooManyFiles";
    case Code::tooDeep:
        return "tooDeep";
    case Code::packageTooLarge:
        return "packageTooLarge";
    case Code::fileTooLarge:
        return "fileTooLarge";
    case Code::imageUnreadable:
        return "imageUnreadable";
    case Code::imageTooLarge:
        return "imageTooLarge";
    case Code::imageTypeMismatch:
        return "imageTypeMismatch";
    case Code::wrongEntryType:
        return "wrongEntryType";
    case Code::wrongMediaType:
        return "wrongMediaType";
    case Code::missingTypeOptions:
        return "missingTypeOptions";
    case Code::invalidSetting:
        return "invalidSetting";
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // still warn when a new code has no case.
    return "";
}

std::string MarivoltPackageIssue::description() const {
    return std::string(toString(code)) + ": " + detail;
}

namespace {
// Two issues come out as "missingFile: a.png; tooDeep: b/c"; an empty list gives an empty string.
std::string joinedIssues(const std::vector<MarivoltPackageIssue>& issues) {
    std::string out;
    for (const auto& issue : issues) {
        if (!out.empty())
            out += "; ";
        out += issue.description();
    }
    return out;
}
} // namespace

// The base class is initialised first, so the message is built from the list before the list is
// moved into issues.
MarivoltPackageRejection::MarivoltPackageRejection(std::vector<MarivoltPackageIssue> list)
    : std::runtime_error(joinedIssues(list)), issues(std::move(list)) {}

std::string cleanedIssueDetail(std::string_view detail) {
    auto scalars = package_text::scalarsReplacingInvalid(detail);
    // The cut counts scalars, not bytes, so it cannot split a multi-byte character. It comes
    // before the control characters are dropped, so 160 scalars with 10 controls among them leave
    // 150.
    if (scalars.size() > 160)
        scalars.resize(160);
    std::vector<char32_t> kept;
    for (char32_t c : scalars)
        if (!package_text::isControlOrFormat(c))
            kept.push_back(c);
    return package_text::encode(kept);
}

void recordIssue(MarivoltPackageIssue::Code code, std::string_view detail, IssueList& issues,
                 std::int64_t maxIssues) {
    // Past the cap an issue is dropped silently, so callers must signal failure by their own
    // result, as decodeManifest does with nullopt.
    if (static_cast<std::int64_t>(issues.size()) >= maxIssues)
        return;
    issues.push_back({code, cleanedIssueDetail(detail)});
}

// The length limit counts bytes, which equal characters here because only ASCII letters, digits
// and "-./_" pass.
bool isValidPackagePath(std::string_view path, std::int64_t maxLength) {
    if (path.empty() || static_cast<std::int64_t>(path.size()) > maxLength)
        return false;
    for (unsigned char c : path) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '/' || c == '_';
        if (!ok)
            return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty piece means a leading, trailing or doubled slash. Refusing a leading dot rules
        // out ".", ".." and hidden names at once, while "a..b/c.png" still passes.
        if (piece.empty() || piece.front() == '.')
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::string lowercasedExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    // Only the last component is searched, so "v1.2/readme" has no extension, and "a/b.tar.GZ"
    // gives "gz".
    const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return "";
    std::string ext(last.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace marivolt
