// A second process reading the group suite as the wallpaper agent does: it opens the suite's file,
// writes the key's first value to the ready file, then reads the key until it is on.
// Usage: suite_key_reader <suite file> <key> <ready file>. Exit 0 once the key reads on, 2 when it
// has not after ten seconds, 64 on wrong arguments.
#include "Platform/foundation/UserDefaults.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4)
        return 64;
    platform::foundation::UserDefaults suite("settings-group", std::filesystem::path(argv[1]));
    const std::string key = argv[2];
    {
        const std::filesystem::path ready = argv[3];
        std::ofstream(ready.string() + ".part") << (suite.boolean(key) ? "on" : "off");
        std::filesystem::rename(ready.string() + ".part", ready);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (suite.boolean(key))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 2;
}
