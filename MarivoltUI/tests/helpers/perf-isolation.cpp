// Reports what MarivoltPerformanceIsolation reads in a process of its own, whose environment and
// standard defaults (the suite "perf-isolation" under $XDG_CONFIG_HOME) the test sets.
//
//   perf-isolation query TOKEN...     the mode, its tokens, isMode for each TOKEN, both flags
//   perf-isolation extra-debug on|off isMode("diagnoseDiscover") and the stored pair around
//                                     setExtraDebugLoggingDefaultsEnabled
//   perf-isolation trace              traceChanges with closures that say when they run

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

#include <iostream>
#include <string>

using marivolt::MarivoltPerformanceIsolation;

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
    if (command == "query") {
        std::cout << "mode [" << MarivoltPerformanceIsolation::mode() << "]\n";
        std::cout << "tokens "
                  << MarivoltPerformanceIsolation::tokens(MarivoltPerformanceIsolation::mode()).size()
                  << "\n";
        for (int i = 2; i < argc; ++i)
            std::cout << "isMode " << argv[i] << " " << MarivoltPerformanceIsolation::isMode(argv[i]) << "\n";
        std::cout << "cardPromotion " << MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled()
                  << "\n";
        std::cout << "viewChanges " << MarivoltPerformanceIsolation::viewChangesDiagnosticsEnabled() << "\n";
        return 0;
    }
    if (command == "extra-debug" && argc == 3) {
        const bool on = std::string(argv[2]) == "on";
        std::cout << "before " << MarivoltPerformanceIsolation::isMode("diagnoseDiscover") << " "
                  << MarivoltPerformanceIsolation::extraDebugLoggingDefaultsEnabled() << "\n";
        MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(on);
        std::cout << "after " << MarivoltPerformanceIsolation::isMode("diagnoseDiscover") << " "
                  << MarivoltPerformanceIsolation::extraDebugLoggingDefaultsEnabled() << "\n";
        std::cout << "cardPromotion " << MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled()
                  << "\n";
        return 0;
    }
    if (command == "trace") {
        MarivoltPerformanceIsolation::traceChanges(
            [] {
                std::cout << "label evaluated\n";
                return std::string("DiscoverView");
            },
            [] { std::cout << "action ran\n"; });
        std::cout << "done\n";
        return 0;
    }
    return 2;
}
