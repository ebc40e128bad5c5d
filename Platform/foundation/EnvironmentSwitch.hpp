#pragma once

#include <cstdlib>
#include <string_view>

namespace platform::foundation {

// A switch read from the process environment (the MARIVOLT_... switches that restore an older
// path or turn a measure on): on when the variable is set to anything but empty or "0".
inline bool environmentSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::string_view(value) != "0";
}

} // namespace platform::foundation
