#pragma once

// What the declarative benchmarks share: the application on Qt's offscreen platform.

#include "Platform/ui/Application.hpp"

#include <cstdlib>

namespace platform::declarative::bench {

inline void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "PlatformDeclarativeBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

} // namespace platform::declarative::bench
