// An editor session that makes its folder, puts a movie in it and prints the folder's path, then
//   session_folder outlive   returns from main with the session still held (never destroyed);
//   session_folder kill      is killed by SIGKILL.
#include "MarivoltEditor/Editor/MarivoltEditor.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {
// Held as the application's container holds its session: for the life of the process.
std::shared_ptr<marivolt::MarivoltEditor>* held = nullptr;
} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    held = new std::shared_ptr<marivolt::MarivoltEditor>(marivolt::MarivoltEditor::make());
    const auto folder = (*held)->temporaryFolder();
    std::ofstream(folder / "encoded.mov") << "movie";
    std::printf("%s\n", folder.c_str());
    std::fflush(stdout);
    if (std::strcmp(argv[1], "kill") == 0)
        std::raise(SIGKILL);
    return std::strcmp(argv[1], "outlive") == 0 ? 0 : 2;
}
