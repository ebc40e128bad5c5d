// Installs a downloaded video wallpaper into the library of a store and stops at one step of the
// save, for the tests of a save cut short by the end of its process:
//   library_save_child <store folder> <paths root> <step> <record name> <version> <downloads> <optionals>
// The downloads ("thumb.heic", "video.mov" and, with optionals "1", "large.heic", "preview.mov",
// "preview-large.mov") are written first, each holding "v<version> <what>". At <step> (see
// Library::setSaveStepHookForTesting) the helper prints "reached <step>" and waits to be killed;
// with step "-" it installs to the end and exits 0.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/Paths.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s <store> <root> <step> <name> <version> <downloads> <optionals>\n",
                     argv[0]);
        return 2;
    }
    const fs::path store = argv[1];
    platform::foundation::Paths::ScopedOverride paths(argv[2]);
    const std::string step = argv[3];
    const std::string name = argv[4];
    const std::int64_t version = std::stoll(argv[5]);
    const fs::path downloads = argv[6];
    const bool optionals = std::string(argv[7]) == "1";

    const std::string tag = "v" + std::to_string(version) + " ";
    auto write = [&](const char* file, const char* what) {
        fs::create_directories(downloads);
        std::ofstream(downloads / file, std::ios::binary) << tag + what;
        return downloads / file;
    };
    const fs::path thumbnail = write("thumb.heic", "thumbnail");
    const fs::path video = write("video.mov", "video");
    std::optional<fs::path> large, preview, largePreview;
    if (optionals) {
        large = write("large.heic", "large thumbnail");
        preview = write("preview.mov", "preview");
        largePreview = write("preview-large.mov", "large preview");
    }

    marivolt::Library::setSaveStepHookForTesting([&](std::string_view reached) {
        if (reached != step)
            return;
        std::printf("reached %s\n", step.c_str());
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    try {
        auto dataStore = std::make_shared<marivolt::DataStore>(
            marivolt::DataStore::StorageOption::custom(store), "Marivolt");
        marivolt::Library library(dataStore, [](const std::exception& error) {
            std::fprintf(stderr, "alert: %s\n", error.what());
        });
        marivolt::MarivoltRecord record(platform::cloud::Record::make(marivolt::MarivoltRecord::recordType,
                                                                      platform::cloud::RecordID(name)));
        record.setType("video");
        record.setAppVersion("3");
        record.setVersion(version);
        record.setTitle(std::string("Harbour"));
        record.setChecksum("c" + std::to_string(version));
        library.saveMarivolt(record, thumbnail, video, large, preview, largePreview);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    std::printf("installed\n");
    return 0;
}
