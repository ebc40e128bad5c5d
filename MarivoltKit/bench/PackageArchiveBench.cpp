// Reading and validating a 256 MiB package: extraction into a fresh folder plus the validation
// pass, against `unzip -t` testing the same archive.

#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

struct Fixture {
    // The folder must live as long as the archive in it; the fixture is a static, so both stay
    // until the program ends.
    platform::foundation::TemporaryDirectory dir{"pkg-bench"};
    fs::path archive;
    std::int64_t bytes = 0;

    Fixture() {
        const auto src = dir.path() / "src";
        fs::create_directories(src);
        std::vector<std::string> files = {"manifest.json", "main.js"};
        std::string assets;
        std::vector<char> block(1 << 20);
        // The state runs on across blocks and files, so the noise is not the same block repeated,
        // while the fixed start gives the same data on each run. The unsigned multiplication wraps
        // at 32 bits by definition.
        std::uint32_t x = 1;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "data" + std::to_string(i) + ".bin";
            std::ofstream out(src / name, std::ios::binary);
            for (int mb = 0; mb < 32; ++mb) {
                // Half noise, half text: something between stored and well compressible.
                for (std::size_t k = 0; k < block.size(); ++k)
                    block[k] = k % 2 ? static_cast<char>((x = x * 1103515245 + 12345) >> 24) : 'a';
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            files.push_back(name);
            // A comma goes before each name except the first, which gives "data0.bin","data1.bin"
            // and so on inside the manifest's array.
            assets += std::string(assets.empty() ? "" : ",") + "\"" + name + "\"";
            // 32 MiB per file, 268,435,456 bytes after eight files; the two small text files are
            // not counted.
            bytes += 32 << 20;
        }
        // These streams are temporaries that close at the end of their statement, so both files
        // are complete on disk before the archive is written from them.
        std::ofstream(src / "main.js") << "export default {}\n";
        std::ofstream(src / "manifest.json")
            << R"({"schemaVersion":1,"type":"threejs","runtimeABI":1,"entry":"main.js","assets":[)" << assets
            << "]}";
        archive = dir.path() / "big.fepkg";
        marivolt::MarivoltPackageArchive::write(src, files, archive);
        fs::remove_all(src);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark for the whole process, in KiB on Linux. It does not fall again, so it also
    // covers the building of the fixture and benchmarks that ran earlier.
    return usage.ru_maxrss;
}

void BM_ReadAndValidatePackage(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        const auto out = f.dir.path() / "out";
        // Clears what the previous iteration extracted; on the first one there is nothing to
        // remove, which is no error. The removal lies inside the timed loop.
        fs::remove_all(out);
        fs::create_directories(out);
        marivolt::MarivoltPackageArchive::extract(f.archive, out, {});
        auto result = marivolt::MarivoltPackageValidator{}.validate(out);
        benchmark::DoNotOptimize(result);
        // The result is a variant, so a package that fails validation is reported as an error
        // instead of being timed as a success.
        if (!std::holds_alternative<marivolt::ValidatedMarivoltPackage>(result))
            state.SkipWithError("package did not validate");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peakRSS_MiB"] = static_cast<double>(peakKiB()) / 1024.0;
}
BENCHMARK(BM_ReadAndValidatePackage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnzipTestSamePackage(benchmark::State& state) {
    auto& f = fixture();
    // The command passes through a shell, whose start is part of the measured time. A missing tool
    // also gives a non-zero status and ends in the error below.
    const std::string command = "/usr/bin/unzip -tqq " + f.archive.string() + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip -t failed or is missing");
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_UnzipTestSamePackage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
