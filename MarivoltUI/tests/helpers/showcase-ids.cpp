// Prints the identifiers of the showcase's hero items, read twice from the process's sample
// content (one line each), so a test can compare them within one run and across two runs.

#include "MarivoltUI/Showcase/NewDiscoverSampleContent.hpp"

#include "Platform/foundation/Paths.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1) // an empty Application Support folder: no pictures are looked for elsewhere
        platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::ApplicationSupport,
                                                 std::filesystem::path(argv[1]));
    for (int read = 0; read < 2; ++read) {
        std::string line;
        for (const auto& item : marivolt::newDiscoverSampleContent().heroItems)
            line += item.id.uuidString() + " ";
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
