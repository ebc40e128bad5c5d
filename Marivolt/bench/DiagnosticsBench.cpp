// The two diagnostics probes that read large inputs: the scan of an executable's bytes for
// resource archive URLs (64 MB of random bytes holding a few), beside Python's re.findall over the
// same bytes decoded the same way; and the summary of a lived-in store index (six displays, a
// hundred spaces), beside Python's plistlib only loading the file. Python is timed inside its
// interpreter, so its start-up is not counted.
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

using marivolt::WallpaperDiagnosticsCollector;
using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// this returns. Binary mode and the explicit size keep zero bytes and line endings as they are.
void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Holds the same bytes in memory and on disk: our scan reads the string, Python reads the file.
// `folder` must stay declared before `file`, whose initializer uses it.
struct Executable {
    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "executable";
    std::string bytes;

    Executable() {
        // The fixed seed produces the same bytes on every run, so times from different runs
        // concern the same input.
        std::mt19937_64 random(11);
        bytes.resize(64u << 20);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const auto word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        const std::string urls[] = {"https://cdn.example.com/a/resources-main.tar",
                                    "https://mirror.example.org/b/c/resources-extra-2.tar"};
        // Places the two URLs alternately at one ninth to eight ninths of the buffer. A ninth is
        // 7,456,540 bytes, so the last copy starts at 59,652,320, well before the end at
        // 67,108,864.
        for (int i = 0; i < 8; ++i) {
            // The zero bytes separate the URL from the random data around it, which could
            // otherwise run on into the text. The leading one is made with a count because a "\0"
            // literal would convert to an empty string.
            const std::string text = std::string(1, '\0') + urls[i % 2] + '\0';
            std::memcpy(bytes.data() + (bytes.size() / 9) * (i + 1), text.data(), text.size());
        }
        writeBytes(file, bytes);
    }
};

// Built on the first call and then shared by both scans. The benchmarks call it before their
// loops, so generating the data is not timed.
Executable& executable() {
    static Executable value;
    return value;
}

// Each of the 100 spaces carries a default and all six display entries, which makes 700 entries,
// and the top level adds eight more.
struct LargeStore {
    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "Index.plist";

    LargeStore() {
        const platform::foundation::Date date(800000000);
        Dictionary displays;
        for (int d = 0; d < 6; ++d)
            displays.emplace("DISPLAY-" + std::to_string(d),
                             marivolt::WallpaperManager::aerialEntry("AERIAL-" + std::to_string(d), date));
        Dictionary spaces;
        for (int s = 0; s < 100; ++s) {
            spaces.emplace("SPACE-" + std::to_string(s),
                           Dictionary{{"Default", marivolt::WallpaperManager::aerialEntry("AERIAL-0", date)},
                                      {"Displays", displays}});
        }
        const Dictionary root{{"AllSpacesAndDisplays", marivolt::WallpaperManager::defaultDesktopEntry(date)},
                              {"SystemDefault", marivolt::WallpaperManager::aerialEntry("AERIAL-0", date)},
                              {"Displays", displays},
                              {"Spaces", spaces}};
        // The encoded data is a temporary that lives until the end of this statement, so its view
        // is valid for as long as writeBytes uses it.
        writeBytes(file, platform::foundation::writePropertyList(
                             PropertyList(root), platform::foundation::PropertyListFormat::Binary)
                             .view());
    }
};

LargeStore& largeStore() {
    static LargeStore value;
    return value;
}

// The script finds the file in sys.argv[1] and must print its own measurement in seconds as the
// first thing. stod ignores the newline after the number and throws if there is no number.
double pythonSeconds(const char* script, const std::filesystem::path& file) {
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", script, file.string()};
    auto result = platform::foundation::Process::run(run);
    return std::stod(result.output);
}

void BM_EmbeddedResourcePaths64MB(benchmark::State& state) {
    auto& input = executable();
    std::size_t found = 0;
    for (auto _ : state)
        found = WallpaperDiagnosticsCollector::embeddedResourcePaths(input.bytes).size();
    state.counters["paths"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes.size()));
}
BENCHMARK(BM_EmbeddedResourcePaths64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PythonReFindall64MB(benchmark::State& state) {
    auto& input = executable();
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("needs /usr/bin/python3");
        return;
    }
    // A raw string passes the backslashes to Python unchanged. It ends at the first closing
    // parenthesis followed by a double quote, so the script must not contain that pair.
    const char* script = R"(
import re, sys, time
raw = open(sys.argv[1], "rb").read()
pattern = re.compile(r"https://[^\x00\s\"']+/resources-[A-Za-z0-9._-]+\.tar")
start = time.perf_counter()
matches = pattern.findall(raw.decode("utf-8", errors="replace"))
print(time.perf_counter() - start)
)";
    for (auto _ : state)
        state.SetIterationTime(pythonSeconds(script, input.file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes.size()));
}
// UseManualTime makes the benchmark report the seconds Python printed; without it the process
// launch would be measured instead.
BENCHMARK(BM_PythonReFindall64MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexSummaryOfLargeStore(benchmark::State& state) {
    auto& store = largeStore();
    const auto url = platform::foundation::URL::fileURL(store.file);
    for (auto _ : state)
        benchmark::DoNotOptimize(WallpaperDiagnosticsCollector::indexSummary(url));
}
BENCHMARK(BM_IndexSummaryOfLargeStore)->Unit(benchmark::kMillisecond);

void BM_PlistlibLoadOfLargeStore(benchmark::State& state) {
    auto& store = largeStore();
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("needs /usr/bin/python3");
        return;
    }
    // Prints the mean of 20 loads of bytes already in memory, so neither reading the file nor a
    // single slow load weighs much on the result.
    const char* script = R"(
import plistlib, sys, time
raw = open(sys.argv[1], "rb").read()
start = time.perf_counter()
for _ in range(20): plistlib.loads(raw)
print((time.perf_counter() - start) / 20)
)";
    for (auto _ : state)
        state.SetIterationTime(pythonSeconds(script, store.file));
}
BENCHMARK(BM_PlistlibLoadOfLargeStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Archiving a report folder the size of a busy one (a 6 MB store index copied raw and as XML,
// manifests, many small records) with the archiver stand-in, beside Info-ZIP's zip doing the same
// (recursive, default compression).
namespace {

struct ReportFolder {
    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path report = folder.path() / "wallpaper-diagnostics";

    ReportFolder() {
        std::mt19937 random(5);
        std::filesystem::create_directories(report / "raw" / "home-directory");
        std::filesystem::create_directories(report / "parsed" / "home-directory");
        std::filesystem::create_directories(report / "raw" / "users-username");
        // Appends random words until the size is reached, so the result can exceed it by up to
        // eight characters: 2,000 gives 2,000 to 2,008. The repeated words compress well, unlike
        // random bytes. All calls draw from one generator, so changing their order changes the
        // files' contents.
        auto text = [&](std::size_t size) {
            static const char words[][12] = {"<key>",   "</key>",    "<string>", "Desktop",  "Display",
                                             "aerials", "</string>", "Choices",  "Provider", "\n\t"};
            std::string out;
            while (out.size() < size)
                out += words[random() % 10];
            return out;
        };
        writeBytes(report / "raw" / "home-directory" / "Index.plist", text(3u << 20));
        writeBytes(report / "parsed" / "home-directory" / "Index.xml.plist", text(6u << 20));
        writeBytes(report / "raw" / "home-directory" / "entries.json", text(1u << 20));
        for (int i = 0; i < 200; ++i)
            writeBytes(report / "parsed" / "home-directory" / ("record-" + std::to_string(i) + ".json"),
                       text(2000));
    }
};

ReportFolder& reportFolder() {
    static ReportFolder folder;
    return folder;
}

// Measures the whole process from launch to exit, so start-up is included for both archivers. A
// failed run returns -1, which no real duration can be, and callers test for a negative value.
double runArchiver(const std::filesystem::path& executable, std::vector<std::string> arguments,
                   const std::filesystem::path& workingDirectory) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = executable;
    configuration.arguments = std::move(arguments);
    configuration.workingDirectory = workingDirectory;
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    const auto start = std::chrono::steady_clock::now();
    auto result = platform::foundation::Process::run(configuration);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.termination.succeeded())
        return -1;
    return seconds;
}

} // namespace

void BM_DittoStandInArchive(benchmark::State& state) {
    auto& folder = reportFolder();
    // The archive lies beside the report folder, not in it, so it is never packed into itself.
    const auto archive = folder.folder.path() / "ditto.zip";
    for (auto _ : state) {
        // Each iteration creates the archive anew. Removing a file that does not exist is no
        // error, and the removal falls outside the manually reported time.
        std::filesystem::remove(archive);
        const double seconds = runArchiver(
            MARIVOLT_BINARY_DIR "/host-tools/ditto",
            {"-c", "-k", "--sequesterRsrc", "--keepParent", folder.report.string(), archive.string()},
            folder.folder.path());
        if (seconds < 0) {
            state.SkipWithError("the archiver failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    // The archive's size belongs with the time, since a faster archiver may simply compress less.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(archive));
}
BENCHMARK(BM_DittoStandInArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InfoZipArchive(benchmark::State& state) {
    if (::access("/usr/bin/zip", X_OK) != 0) {
        state.SkipWithError("zip is installed by scripts/setup");
        return;
    }
    auto& folder = reportFolder();
    const auto archive = folder.folder.path() / "zip.zip";
    for (auto _ : state) {
        // zip updates an archive that already exists, so without this the later iterations would
        // do different work from the first.
        std::filesystem::remove(archive);
        const double seconds = runArchiver(
            "/usr/bin/zip", {"-q", "-r", archive.string(), "wallpaper-diagnostics"}, folder.folder.path());
        if (seconds < 0) {
            state.SkipWithError("zip failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(archive));
}
BENCHMARK(BM_InfoZipArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
