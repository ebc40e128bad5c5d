// Prints the process's available scene kinds twice: once, then again after moving the folder
// <from> to <to> (adding or removing a runtime service after the first answer).
//   scene_support_once <main bundle> <from> <to>
// Each line is the kinds joined by ",".
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void printKinds() {
    std::string line;
    for (const auto& kind : marivolt::SceneSupport::availableKinds()) {
        line += (line.empty() ? "" : ",") + kind;
    }
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <main bundle> <from> <to>\n", argv[0]);
        return 64;
    }
    pelwarn::Bundle::setMainBundlePathForTesting(std::filesystem::path(argv[1]));
    printKinds();
    std::filesystem::create_directories(std::filesystem::path(argv[3]).parent_path());
    std::filesystem::rename(argv[2], argv[3]);
    printKinds();
    return 0;
}
