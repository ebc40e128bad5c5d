// Package manifests ("manifest.json" of a downloaded or imported package): any bytes decode or
// are refused with recorded issues, never by throwing.
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace marivolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::vector<std::uint8_t> input(bytes, bytes + size);
    const PackageLimits limits;
    IssueList issues;
    const auto manifest = decodeManifest(input, limits, issues, limits.maxIssues);
    fuzz::check(manifest.has_value() || !issues.empty(), "a refused manifest says why");
    fuzz::check(issues.size() <= static_cast<std::size_t>(limits.maxIssues), "issues keep to their limit");
    if (manifest) {
        MarivoltPackageValidator::checkRuntime(*manifest, issues, limits.maxIssues);
        MarivoltPackageValidator::checkSceneType(*manifest, issues, limits.maxIssues);
        checkSettings(*manifest, limits, issues, limits.maxIssues);
    }
    (void)JSONDuplicateKeyScanner::scan(fuzz::text(bytes, size), limits.maxJSONDepth);
    return 0;
}
