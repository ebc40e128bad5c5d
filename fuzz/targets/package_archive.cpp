// Package archives (downloaded or imported ZIP files): any bytes are opened, listed and extracted
// or refused with the archive's Failure; extraction writes only beneath its folder.
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <filesystem>

using namespace marivolt;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static platform::foundation::TemporaryDirectory folder;
    const fs::path archive = folder.path() / "package.zip";
    const fs::path destination = folder.path() / "extracted";
    fuzz::writeFile(archive, bytes, size);
    fs::remove_all(destination);
    fs::create_directory(destination);
    // Small limits keep every run quick; the checks are the same at any size.
    PackageLimits limits;
    limits.maxPackageBytes = 8 << 20;
    limits.maxFiles = 64;
    try {
        const auto reader = MarivoltPackageArchive::openReader(archive, limits);
        const auto entries = reader->entries(limits);
        const auto written = reader->extractAll(destination, limits);
        fuzz::check(written.size() == entries.size(), "every listed entry is extracted");
        for (const auto& name : written)
            fuzz::check(fs::is_regular_file(fs::symlink_status(destination / name)),
                        "an entry is extracted as a regular file beneath the folder");
    } catch (const MarivoltPackageArchive::Failure&) {
    }
    return 0;
}
