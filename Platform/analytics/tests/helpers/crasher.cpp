// Starts a crash reporter writing to argv[1], sets a tag, then ends the process the way argv[2]
// says: "terminate" (an uncaught exception) or "segv" (a bad memory access).
#include "Platform/analytics/CrashReporter.hpp"

#include <csignal>
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    platform::analytics::LocalCrashReporter reporter;
    reporter.start([&](platform::analytics::CrashReporterOptions& options) {
        options.dsn = "local";
        options.reportsFolder = argv[1];
    });
    reporter.configureScope(
        [](platform::analytics::Scope& scope) { scope.setTag("exception.handling", "crashOnException"); });
    if (std::strcmp(argv[2], "terminate") == 0) {
        throw std::runtime_error("escaped the loop");
    }
    std::raise(SIGSEGV);
    return 0;
}
