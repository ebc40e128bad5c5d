// Installing a package from an archive: any bytes install (a valid package) or are refused with
// the installer's Failure, and nothing is left behind but installed packages.
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <filesystem>

using namespace marivolt;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static platform::foundation::TemporaryDirectory folder;
    const fs::path archive = folder.path() / "package.zip";
    const fs::path root = folder.path() / "installed";
    fuzz::writeFile(archive, bytes, size);
    PackageLimits limits;
    limits.maxPackageBytes = 8 << 20;
    limits.maxFiles = 64;
    const MarivoltPackageInstaller installer(root, limits);
    try {
        const auto installed = installer.install(archive, "com.example.fuzz", 1);
        const auto again = installer.installedPackage("com.example.fuzz", 1);
        fuzz::check(again && again->digest == installed.digest,
                    "an installed package reads back as installed");
    } catch (const MarivoltPackageInstaller::Failure&) {
    }
    if (fs::exists(root))
        MarivoltPackageInstaller::removeTree(root);
    return 0;
}
