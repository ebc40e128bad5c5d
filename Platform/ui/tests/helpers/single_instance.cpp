// An application that runs once per bundle and user:
//   single_instance <bundle identifier> [url...]
// Its bundle is the folder three levels above its executable (<bundle>/Contents/MacOS/<name>).
// The first process prints "primary" and then one line per event it is handed ("open <url>",
// "reopen") until it is ended; a later one hands its URLs over, prints "handed over" and exits 0.
// Exit status 3: nothing could be handed over.
#include "Platform/ui/Application.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bundle identifier> [url...]\n", argv[0]);
        return 64;
    }
    namespace fs = std::filesystem;
    const fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    const std::vector<std::string> urls(argv + 2, argv + argc);
    using platform::ui::Application;
    Application::InstanceRole role;
    try {
        role = Application::becomeSingleInstance(argv[1], bundle, urls);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 3;
    }
    if (role == Application::InstanceRole::handedOver) {
        std::puts("handed over");
        return 0;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    auto& app = Application::make(qtArgc, argv);
    const Application::Ending ending; // ends the application when this scope ends
    Application::setOpenURLsHandler([](const std::vector<std::string>& opened) {
        for (const auto& url : opened)
            std::printf("open %s\n", url.c_str());
        std::fflush(stdout);
    });
    Application::setReopenHandler([] {
        std::puts("reopen");
        std::fflush(stdout);
    });
    std::puts("primary");
    std::fflush(stdout);
    const int status = app.run();
    Application::resignSingleInstance();
    return status;
}
