// The content checks of a package's files (images by extension, KTX2, videos, anything that hides
// an image): the first byte picks the file's extension, the rest is its content.
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace marivolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    static const char* const names[] = {"a.png",  "a.jpg", "a.jpeg", "a.heic", "a.webp",
                                        "a.ktx2", "a.mp4", "a.mov",  "a.json", "a.bin"};
    const char* path = names[bytes[0] % (sizeof names / sizeof names[0])];
    MarivoltPackageValidator::FileRead file;
    file.data = std::vector<std::uint8_t>(bytes + 1, bytes + size);
    file.size = static_cast<std::int64_t>(file.data->size());
    file.head.assign(file.data->begin(), file.data->begin() + std::min<std::size_t>(file.data->size(), 512));
    PackageLimits limits;
    IssueList issues;
    checkFileContent(path, file, limits, issues, limits.maxIssues);
    (void)isDecodableImage(file.head);
    return 0;
}
