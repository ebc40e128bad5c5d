// The aerial staging's hot paths beside outside tools doing the same job, in one run:
// - the summary and the update of a 10,000-asset catalog beside Python's json.loads and
//   json.loads + json.dumps of the same text (timed inside Python, without its start-up);
//   the archive's catalog holds 4,000 of them (the 2 MiB entry limit);
// - reading a 16 MiB resource archive beside `tar -tf` and Python's tarfile on the same file;
// - the installer's comparison of an unchanged 256 MiB file beside `cmp`.

#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "MarivoltKit/Aerials/ModernAerialFileInstaller.hpp"
#include "MarivoltKit/Aerials/ModernAerialManifestEditor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;
// Matches no category of the generated catalog, whose ids run from C0 to C11.
const std::string customID = "FE000000-0000-4000-8000-000000000001";

// Holds each input twice, in memory for the code under test and on disk for the outside tools,
// with the same bytes in both. The folder is declared first, so it exists before the files and
// goes after the other members.
struct Fixture {
    platform::foundation::TemporaryDirectory dir{"aerial-bench"};
    std::string catalog;
    fs::path catalogFile;
    std::string archive;
    fs::path archiveFile;
    fs::path bigSource;
    fs::path bigDestination;
    fs::path root;

    Fixture() {
        platform::foundation::Json root = {{"version", 1},
                                           {"localizationVersion", "L"},
                                           {"assets", platform::foundation::Json::array()},
                                           {"categories", platform::foundation::Json::array()}};
        for (int i = 0; i < 10000; ++i) {
            char id[40];
            // The number appears in hexadecimal in front and in decimal at the end: 10 gives
            // 0000000A-0000-4000-8000-000000000010. That is 36 characters and the closing zero,
            // within the 40.
            std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", i, i);
            root["assets"].push_back(
                {{"id", id},
                 {"localizedNameKey", std::string("AerialName") + std::to_string(i)},
                 {"categories", {"C" + std::to_string(i % 12)}},
                 {"subcategories", {"S" + std::to_string(i % 40)}},
                 {"url-4K-SDR-240FPS", std::string("https://sylvan.example/videos/") + id + ".mov"},
                 {"previewImage", std::string("https://sylvan.example/previews/") + id + ".jpg"},
                 {"pointsOfInterest", {{"0", "POI_A"}, {"120", "POI_B"}}},
                 {"preferredOrder", i},
                 {"includeInShuffle", true}});
        }
        // Twelve, to match the i % 12 above, so the category of every asset exists; asset 50, for
        // one, is in C2.
        for (int c = 0; c < 12; ++c) {
            root["categories"].push_back({{"id", "C" + std::to_string(c)}, {"preferredOrder", c}});
        }
        catalog = root.dump();
        catalogFile = dir / "entries.json";
        std::ofstream(catalogFile, std::ios::binary) << catalog;

        // The archive's catalog stays under the 2 MiB entry limit: the first 4,000 assets.
        platform::foundation::Json smaller = root;
        // Works on a copy, so the full catalog of 10,000 stays as it was.
        smaller["assets"].erase(smaller["assets"].begin() + 4000, smaller["assets"].end());
        archive = makeArchive(smaller.dump());
        archiveFile = dir / "resources.tar";
        std::ofstream(archiveFile, std::ios::binary) << archive;

        // The local JSON value hides the member of the same name, hence the this->.
        this->root = dir / "root";
        fs::create_directories(this->root / "folder");
        bigSource = this->root / "source.mov";
        bigDestination = this->root / "folder" / "same.mov";
        std::vector<char> block(1 << 20);
        std::uint32_t x = 7;
        {
            std::ofstream a(bigSource, std::ios::binary);
            std::ofstream b(bigDestination, std::ios::binary);
            for (int mb = 0; mb < 256; ++mb) {
                // One block goes to both files, so they are equal to the last byte and a
                // comparison cannot stop early. The generator runs on from block to block, so the
                // megabytes differ from one another.
                for (auto& byte : block) {
                    byte = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
                }
                a.write(block.data(), static_cast<std::streamsize>(block.size()));
                b.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
    }

    // Builds one 512-byte ustar header. The name is copied without a length check and must fit the
    // 100 bytes before the mode field, as the short names used here do.
    static std::string header(const std::string& name, std::size_t size) {
        std::string block(512, '\0');
        std::memcpy(block.data(), name.data(), name.size());
        // Seven octal digits and the zero byte from snprintf fill the eight-byte field exactly.
        std::snprintf(block.data() + 100, 8, "%07o", 0644);
        std::snprintf(block.data() + 108, 8, "%07o", 0);
        std::snprintf(block.data() + 116, 8, "%07o", 0);
        // The size in eleven octal digits: 1 MiB becomes 00004000000.
        std::snprintf(block.data() + 124, 12, "%011zo", size);
        std::snprintf(block.data() + 136, 12, "%011o", 0);
        block[156] = '0';
        // The literal is split because "\000" would be read as a single zero byte. In two pieces
        // it gives the six bytes of the magic and the two digits of the version.
        std::memcpy(block.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i) {
            // The checksum is taken as if its own eight bytes were blanks, so it must be computed
            // after the other fields are filled in.
            sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(block[i]);
        }
        // Six digits and a zero byte, then the blank set below. The largest possible sum, 512
        // times 255, still fits six octal digits.
        std::snprintf(block.data() + 148, 8, "%06o", sum);
        block[155] = ' ';
        return block;
    }

    // The catalog and video-sized entries up to exactly 16 MiB.
    static std::string makeArchive(const std::string& json) {
        std::string out = header("entries.json", json.size()) + json;
        // Rounds up to whole blocks, as tar requires: 1,000 bytes become 1,024.
        out.resize((out.size() + 511) / 512 * 512, '\0');
        const std::size_t total = 16 * 1024 * 1024;
        int n = 0;
        // Goes on while a header, some data and the 1,024 bytes of the end marker still fit.
        while (out.size() + 512 + 1024 < total) {
            const std::size_t room = total - out.size() - 512 - 1024;
            // Entries of 1 MiB, with the last taking what room is left. The total and the length
            // so far are multiples of 512, so each size is one too and the data need no padding.
            const std::size_t size = std::min<std::size_t>(room, 1 << 20);
            out += header("videos/clip" + std::to_string(n++) + ".mov", size);
            out += std::string(size, 'v');
        }
        // The zero bytes added here are the empty blocks that end a tar archive.
        out.resize(total, '\0');
        return out;
    }
};

// Made on the first call and shared, so the large files are written once for the whole run.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Seconds per run of a Python statement, timed inside Python over `runs` runs after `setup`.
double pythonSeconds(const std::string& setup, const std::string& statement, int runs) {
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    // The setup stands outside the lambda, so reading the input is not timed. With runs at 5, the
    // script prints the time of five calls divided by 5.
    run.arguments = {"-c", "import json,tarfile,io,timeit\n" + setup + "\nprint(timeit.timeit(lambda: (" +
                               statement + "), number=" + std::to_string(runs) + ") / " +
                               std::to_string(runs) + ")"};
    const auto result = platform::foundation::Process::run(run, "");
    // A failed interpreter gives -1, which no real timing can be; atof ignores the line end after
    // the number.
    return result.termination.status == 0 ? std::atof(result.output.c_str()) : -1;
}

void manualPython(benchmark::State& state, const std::string& setup, const std::string& statement,
                  std::int64_t bytes) {
    for (auto _ : state) {
        // Every iteration starts Python anew and averages five calls, so three iterations rest on
        // fifteen.
        const double seconds = pythonSeconds(setup, statement, 5);
        if (seconds < 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        // Replaces the clock of the benchmark with the time measured inside Python. It takes
        // effect only with UseManualTime in the registration, which each caller needs.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_AerialCatalogSummary(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto summary = marivolt::ModernAerialManifestEditor::summary(f.catalog, customID);
        // Keeps the compiler from dropping work whose result is not used.
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.catalog.size()));
}
BENCHMARK(BM_AerialCatalogSummary)->Unit(benchmark::kMillisecond);

void BM_PythonJsonLoadSameCatalog(benchmark::State& state) {
    auto& f = fixture();
    manualPython(state, "t=open('" + f.catalogFile.string() + "').read()", "json.loads(t)",
                 static_cast<std::int64_t>(f.catalog.size()));
}
BENCHMARK(BM_PythonJsonLoadSameCatalog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AerialCatalogUpdate(benchmark::State& state) {
    auto& f = fixture();
    marivolt::AerialAsset asset;
    asset.id = "MINE";
    asset.categories = {customID};
    for (auto _ : state) {
        // Each pass begins with the fixture's catalog and drops its result, so the work does not
        // grow from one iteration to the next.
        auto out =
            marivolt::ModernAerialManifestEditor::updatedManifest(f.catalog, {asset}, std::nullopt, customID);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.catalog.size()));
}
BENCHMARK(BM_AerialCatalogUpdate)->Unit(benchmark::kMillisecond);

void BM_PythonJsonLoadDumpSameCatalog(benchmark::State& state) {
    auto& f = fixture();
    manualPython(state, "t=open('" + f.catalogFile.string() + "').read()",
                 "json.dumps(json.loads(t), indent=2)", static_cast<std::int64_t>(f.catalog.size()));
}
BENCHMARK(BM_PythonJsonLoadDumpSameCatalog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AerialArchiveRead(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto catalog = marivolt::ModernAerialCatalogDownload::extractCatalog(f.archive);
        benchmark::DoNotOptimize(catalog);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.archive.size()));
}
BENCHMARK(BM_AerialArchiveRead)->Unit(benchmark::kMillisecond);

void BM_TarListSameArchive(benchmark::State& state) {
    auto& f = fixture();
    // The listing is thrown away to keep it out of the benchmark's report. This time includes
    // starting a shell and tar, unlike the Python figures.
    const std::string command = "/usr/bin/tar -tf " + f.archiveFile.string() + " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tar -tf failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.archive.size()));
}
BENCHMARK(BM_TarListSameArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PythonTarfileSameArchive(benchmark::State& state) {
    auto& f = fixture();
    // The archive is read into memory beforehand, so tarfile works on bytes in memory, as the
    // extraction benchmark does.
    manualPython(state, "b=open('" + f.archiveFile.string() + "','rb').read()",
                 "tarfile.open(fileobj=io.BytesIO(b)).extractfile('entries.json').read()",
                 static_cast<std::int64_t>(f.archive.size()));
}
BENCHMARK(BM_PythonTarfileSameArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InstallerUnchangedFile(benchmark::State& state) {
    auto& f = fixture();
    const marivolt::AerialFileAccess access(f.root, f.root / "home");
    for (auto _ : state) {
        auto prepared = marivolt::ModernAerialFileInstaller::prepareReplacement(f.bigSource, f.bigDestination,
                                                                                true, access);
        // A prepared replacement would mean that the files were taken as different and copying had
        // been timed.
        if (prepared) {
            state.SkipWithError("an unchanged file was staged");
        }
    }
    // The length of one file, though two are read; cmp is counted alike.
    state.SetBytesProcessed(state.iterations() * (256ll << 20));
}
BENCHMARK(BM_InstallerUnchangedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CmpSameFiles(benchmark::State& state) {
    auto& f = fixture();
    const std::string command = "/usr/bin/cmp -s " + f.bigSource.string() + " " + f.bigDestination.string();
    for (auto _ : state) {
        // cmp gives 0 for equal files, 1 for a difference and more for trouble, so any other
        // status than 0 spoils the measurement.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cmp failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * (256ll << 20));
}
BENCHMARK(BM_CmpSameFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
