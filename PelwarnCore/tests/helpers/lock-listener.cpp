// Follows the session's lock on a given message bus and prints each element the lock stream
// delivers in this process ("true" or "false"), for the tests that check every process hears
// each change once. Usage: lock-listener BUS-ADDRESS COUNT. Prints "ready" once listening, then
// each element; ends once COUNT elements arrived and half a second passed without another (so a
// duplicate would show), or after ten seconds.

#include "PelwarnCore/Services/SystemPublisher.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/DBusSystemEvents.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lock-listener BUS-ADDRESS COUNT\n";
        return 64;
    }
    using platform::core::MainExecutor;
    platform::system::DBusSystemEvents::Options options;
    options.systemBusAddress = argv[1];
    options.sessionBusAddress = argv[1];
    platform::system::SystemEvents::setShared(platform::system::DBusSystemEvents::connect(options));
    const std::size_t expected = std::strtoul(argv[2], nullptr, 10);
    std::size_t received = 0;
    auto subscription = pelwarn::SystemPublisher::screenLockChanged().sink([&](const bool& locked) {
        std::cout << (locked ? "true" : "false") << std::endl;
        ++received;
    });
    std::cout << "ready" << std::endl;
    MainExecutor::shared().runUntil([&] { return received >= expected; }, std::chrono::seconds(10));
    MainExecutor::shared().runUntil([&] { return received > expected; }, std::chrono::milliseconds(500));
    subscription.cancel();
    platform::system::SystemEvents::setShared(nullptr);
    MainExecutor::shared().runUntilIdle();
    return 0;
}
