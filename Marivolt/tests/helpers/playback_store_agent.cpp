// The agent's side of the cross-process store tests: a playback store over the suite file given,
// observing the configuration as the agent's players do (on the main executor), and printing one
// line for each value it delivers:
//   ready                       once it observes
//   config <id>,<id>,...        the mirrored queue's items of each configuration delivered
//   probe <value>               each change of the key "probe", a barrier for the test; for a
//                               value starting with "count", followed by the number of
//                               configurations decoded so far: "probe count-1 4"
// It ends when its standard input closes.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <suite file>\n", argv[0]);
        return 2;
    }
    auto& main = platform::core::MainExecutor::shared();
    UserDefaults suite("test.stores", argv[1]);
    marivolt::PlaybackStore store(suite);

    auto configurations =
        store.configurationPublisher(false).receiveOn(main).sink([](const marivolt::PlayerConfiguration& c) {
            std::string line = "config ";
            for (std::size_t i = 0; i < c.mirrored.items.size(); ++i)
                line += (i ? "," : "") + c.mirrored.items[i].marivoltId;
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    auto probes = suite.publisher("probe").receiveOn(main).sink([](const std::optional<PropertyList>& value) {
        const std::string text = value && value->string() ? *value->string() : "-";
        if (text.starts_with("count"))
            std::printf("probe %s %llu\n", text.c_str(),
                        static_cast<unsigned long long>(marivolt::PlaybackStore::configurationDecodes()));
        else
            std::printf("probe %s\n", text.c_str());
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread input([&] {
        char buffer[64];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        done = true;
        main.post([] {});
    });
    main.runUntil([&] { return done.load(); }, std::chrono::minutes(2));
    input.join();
    return 0;
}
