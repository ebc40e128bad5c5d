// Writes to a defaults suite file from a process of its own, for the cross-process defaults tests.
//   defaults_writer <file> set <key> <integer> [<key> <integer> ...]   one write per key, in order
//   defaults_writer <file> remove <key>
//   defaults_writer <file> many <prefix> <count>    <prefix><i> = i for i in 0..count-1, one write each
//   defaults_writer <file> append <key> <prefix> <count>  appends "<prefix><i>" to the array under
//                                                  <key> for i in 0..count-1, one atomic update each
//   defaults_writer <file> await <key> <integer>    waits until the key holds the value (at most 30 s)
//   defaults_writer - appgroup <key> <integer>     sets the key in the application group's suite;
//                                                  with a file in place of "-", a folder the suite
//                                                  cannot make is written there (folder, reason)
//                                                  and the helper ends with status 3
//   defaults_writer <file> echo                    answers each change of "ping" by writing its value to
//                                                  "pong"; ends when "ping" becomes -1
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsFolderError.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <file> set|remove|many|await|echo ...\n", argv[0]);
        return 2;
    }
    const std::string command = argv[2];
    if (command != "echo" && argc < 4) {
        return 2;
    }
    if (command == "appgroup" && argc == 5) {
        try {
            UserDefaults::appGroup().set(PropertyList(std::stoll(argv[4])), argv[3]);
        } catch (const UserDefaultsFolderError& error) {
            if (std::string(argv[1]) != "-") {
                if (FILE* report = std::fopen(argv[1], "w")) {
                    std::fprintf(report, "%s\n%s\n", error.folder().c_str(), error.reason().c_str());
                    std::fclose(report);
                }
            }
            return 3;
        }
        return 0;
    }
    UserDefaults defaults("test", argv[1]);
    try {
        if (command == "set") {
            for (int i = 3; i + 1 < argc; i += 2) {
                defaults.set(PropertyList(std::stoll(argv[i + 1])), argv[i]);
            }
        } else if (command == "remove") {
            defaults.removeObject(argv[3]);
        } else if (command == "many" && argc == 5) {
            const int count = std::atoi(argv[4]);
            for (int i = 0; i < count; ++i) {
                defaults.set(PropertyList(i), argv[3] + std::to_string(i));
            }
        } else if (command == "append" && argc == 6) {
            const int count = std::atoi(argv[5]);
            for (int i = 0; i < count; ++i) {
                const std::string entry = argv[4] + std::to_string(i);
                defaults.update(argv[3], [&](const UserDefaultsValue& stored) {
                    PropertyList::Array list;
                    if (const auto* existing = stored ? stored->array() : nullptr) {
                        list = *existing;
                    }
                    list.emplace_back(entry);
                    return UserDefaultsValue(PropertyList(std::move(list)));
                });
            }
        } else if (command == "await" && argc == 5) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (defaults.integer(argv[3]) != std::stoll(argv[4])) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else if (command == "echo") {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            auto observation = defaults.observe({"ping"}, [&](const UserDefaults::Change& change) {
                const auto value = change.value ? change.value->integer() : std::nullopt;
                if (value == -1) {
                    std::lock_guard lock(mutex);
                    finished = true;
                    done.notify_all();
                } else if (value) {
                    defaults.set(*value, "pong");
                }
            });
            defaults.set(0, "pong"); // ready
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
                return 1;
            }
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "defaults_writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
