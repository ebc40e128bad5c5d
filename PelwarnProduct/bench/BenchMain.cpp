// The benchmarks' entry point: the benchmarks make the application on first use, and it ends
// here, after they ran and before the static objects go. Ended from an exit handler instead, it
// ran after Qt's font cache storage was destroyed (made later than the handler was registered)
// and the process ended in a segmentation fault after printing its results.

#include "Platform/ui/Application.hpp"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::ui::Application::end();
    return 0;
}
