// Runs one staging transaction and kills itself when it reaches a chosen phase (or lets a parent
// kill it at any moment), so a test can look at what a crash at that point leaves on disk.
// Arguments: <root> <home> <phase number or "none"> <source> <destination> <manifest bytes file>
//            <manifest> <marker>
#include "MarivoltKit/Aerials/AerialStagingTransaction.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Manager final : public marivolt::AerialStagingManager {
public:
    void checkRequestCurrent() override {}
    marivolt::AerialSystemMode mode() const override { return marivolt::AerialSystemMode::modern; }
    platform::core::Task<void> refreshLegacyStagedAssets() override { co_return; }
    platform::core::Task<void> refreshServicesForStagedAssets() override { co_return; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(
            stderr,
            "usage: aerial_staging_commit root home phase source destination bytes manifest marker\n");
        return 64;
    }
    const std::string phase = argv[3];
    const int killAt = phase == "none" ? -1 : std::stoi(phase);
    std::ifstream in(argv[6], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto text = bytes.str();
    const marivolt::AerialFileAccess access(argv[1], argv[2]);
    Manager manager;
    auto task = marivolt::AerialStagingTransaction::commit(
        {{argv[4], argv[5]}}, platform::foundation::Data::fromString(text), argv[7], {}, argv[8], manager,
        [killAt](marivolt::AerialStagingTransaction::Phase p) {
            if (static_cast<int>(p) == killAt) {
                std::raise(SIGKILL);
            }
        },
        access);
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    if (!handle.wait(std::chrono::seconds(30))) {
        return 2;
    }
    try {
        handle.result();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
