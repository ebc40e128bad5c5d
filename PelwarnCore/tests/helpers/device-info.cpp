// Prints this process's device record as JSON (or "none"), for the tests that compare what two
// processes read.

#include "PelwarnCore/Services/DeviceInfo.hpp"

#include <iostream>

int main() {
    auto info = pelwarn::DeviceInfo::init();
    if (!info) {
        std::cout << "none\n";
        return 0;
    }
    std::cout << platform::foundation::writeJson(info->toJSON()) << "\n";
    return 0;
}
