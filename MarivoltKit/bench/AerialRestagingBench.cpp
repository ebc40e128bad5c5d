// Staging again an unchanged request of eight aerials with 256 MiB of media in all, beside `cmp`
// of the same files, in one run:
// - the hardened staging of the same request (the already-staged check: the catalog read and
//   judged, every medium's presence tested; nothing written);
// - the media preparation of the same request (every staged file compared with its source, as a
//   staging that must rebuild the catalog does; nothing written);
// - `cmp -s` of the same sixteen pairs of files.
// The media live in a temporary folder removed when the run ends.

#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using marivolt::AerialManager;

constexpr int aerialCount = 8;
// 32 MiB, or 33,554,432 bytes; eight of them make the 256 MiB.
constexpr std::int64_t videoBytes = 32ll << 20;

// Joined to the resource host to form the URL that goes into both the extension binary and the
// preferences, so the two name the same archive.
const std::string generation =
    "/itunes-assets/Aerials12/v4/ab/cd/ef/5ae10700-0000-4000-8000-000000000001/resources-26-1-0.tar";

// The order of the members matters. The folder is made first because the path override needs it,
// and destruction runs backwards: the manager goes while both overrides still hold, and the folder
// is removed last.
struct Fixture {
    platform::foundation::TemporaryDirectory dir{"aerial-restaging-bench"};
    platform::foundation::Paths::ScopedOverride paths{dir.path()};
    platform::system::OperatingSystemVersion::ScopedOverride os{{27, 0, 0}};
    std::vector<marivolt::CustomAerialDefinition> definitions;
    std::unique_ptr<AerialManager> manager;
    // Counts the source files alone, not their staged copies.
    std::int64_t mediaBytes = 0;
    // True once the first staging has changed something, which is what makes the later ones
    // repeats.
    bool ready = false;

    static void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        platform::foundation::writeFileAtomically(path, platform::foundation::Data::fromString(text));
    }

    Fixture() {
        // The staging logs every check; the measurement is not about the log.
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::error);
        using platform::foundation::Json;
        // The smallest catalog with a link in it: one asset that refers to the one category.
        Json catalog{{"localizationVersion", "1"}, {"initialAssetCount", 1}, {"version", 1}};
        catalog["assets"] = Json::array({Json{{"id", "S1"}, {"categories", Json::array({"C1"})}}});
        catalog["categories"] = Json::array({Json{{"id", "C1"}}});
        write(AerialManager::systemCatalogEntriesPath(), catalog.dump());
        const std::string url =
            "https://" + marivolt::ModernAerialCatalogDownload::resourceHost() + generation;
        // The length 4 keeps the zero byte that would otherwise end the literal early. With the
        // zero byte added at the end, the URL stands in the file as a string of its own.
        write(AerialManager::systemAerialsExtensionBinaryPath(),
              std::string("ELF\0", 4) + url + std::string(1, '\0'));
        platform::foundation::PropertyList::Dictionary preferences{
            {"remoteResourceURL", platform::foundation::PropertyList(url)}};
        fs::create_directories(AerialManager::aerialPreferencesPath().parent_path());
        platform::foundation::writeFileAtomically(
            AerialManager::aerialPreferencesPath(),
            platform::foundation::writePropertyList(platform::foundation::PropertyList(preferences),
                                                    platform::foundation::PropertyListFormat::XML));

        const fs::path sources = dir.path() / "sources";
        fs::create_directories(sources);
        std::vector<char> block(1 << 20);
        // Set once for all files, so each video carries on the sequence and differs from the
        // others, while every run writes the same bytes.
        std::uint32_t x = 11;
        for (int i = 0; i < aerialCount; ++i) {
            const std::string id = "aerial-" + std::to_string(i);
            {
                std::ofstream video(sources / (id + ".mov"), std::ios::binary);
                for (std::int64_t written = 0; written < videoBytes;
                     written += static_cast<std::int64_t>(block.size())) {
                    for (auto& byte : block) {
                        // Unsigned arithmetic wraps at 32 bits by definition. The top byte is used
                        // because the low bits of such a generator repeat after short periods.
                        x = x * 1664525u + 1013904223u;
                        byte = static_cast<char>(x >> 24);
                    }
                    video.write(block.data(), static_cast<std::streamsize>(block.size()));
                }
            }
            // The temporary stream is closed at the end of this statement, so file_size below sees
            // the full length, 18 bytes for "thumbnail aerial-0".
            std::ofstream(sources / (id + ".png"), std::ios::binary) << "thumbnail " << id;
            mediaBytes += videoBytes + static_cast<std::int64_t>(fs::file_size(sources / (id + ".png")));
            definitions.push_back({"Title " + id, platform::foundation::URL::fileURL(sources / (id + ".mov")),
                                   platform::foundation::URL::fileURL(sources / (id + ".png")), id, ""});
        }

        // Cuts the manager off from the running system: a fake process table, no daemon client,
        // and a tool runner that starts nothing but reports a tool that ran and ended with status
        // 1.
        AerialManager::Environment environment;
        environment.processes = std::make_shared<platform::ipc::FakeProcessTable>();
        environment.daemonClient = [] { return std::shared_ptr<marivolt::DaemonClient>(); };
        environment.runTool = [](const fs::path&, const std::vector<std::string>&) {
            AerialManager::ToolResult none;
            none.started = true;
            none.status = 1;
            return none;
        };
        manager = std::make_unique<AerialManager>(marivolt::AerialSystemMode::modern, environment);
        // Has to come last, as it uses the manager and the definitions. It pays for the real
        // copying before a benchmark starts its clock.
        ready = stage();
    }

    // Tells whether the staging changed anything: true is expected for the first call and false
    // for the repeats. The task runs on the thread pool, so this thread can block until it ends.
    bool stage() {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                            manager->stageCustomAerialsModernHardened(definitions));
        handle.wait(std::chrono::seconds(120));
        return handle.result();
    }

    // The sixteen (source, staged) pairs.
    std::vector<std::pair<fs::path, fs::path>> pairs() const {
        std::vector<std::pair<fs::path, fs::path>> all;
        for (const auto& definition : definitions) {
            // Staged files are named after the marivoltId, so aerial-3 pairs its source with
            // aerial-3.mov and aerial-3.png in the two staging folders.
            all.emplace_back(definition.videoURL.path(),
                             AerialManager::modernVideosDirectory() / (definition.marivoltId + ".mov"));
            all.emplace_back(definition.thumbnailURL.path(),
                             AerialManager::modernThumbnailsDirectory() / (definition.marivoltId + ".png"));
        }
        return all;
    }
};

// Built once, by the benchmark that asks first, and shared by all three. They ask before their
// timed loops, so the set-up is not measured.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_AerialRestageUnchangedRequest(benchmark::State& state) {
    auto& f = fixture();
    // Without a first staging that worked, the loop would time something other than a repeat.
    if (!f.ready) {
        state.SkipWithError("the first staging changed nothing");
        return;
    }
    for (auto _ : state) {
        if (f.stage()) {
            state.SkipWithError("an unchanged request was staged again");
        }
    }
}
// Real time, because the staging runs on a pool thread and the processor time of this one would
// miss it.
BENCHMARK(BM_AerialRestageUnchangedRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AerialRestageUnchangedMedia(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // An empty list means that no file needs replacing. Anything else would mean that copying
        // was timed as well.
        if (!f.manager->prepareModernMediaReplacements(f.definitions).empty()) {
            state.SkipWithError("unchanged media were prepared again");
        }
    }
    // Each pair counts once although both of its files are read. The cmp run counts the same way,
    // so the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * f.mediaBytes);
}
BENCHMARK(BM_AerialRestageUnchangedMedia)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CmpUnchangedAerialMedia(benchmark::State& state) {
    auto& f = fixture();
    std::string command;
    for (const auto& [source, staged] : f.pairs()) {
        // Joined with && so that the first difference ends the chain with a failure. The quotes
        // keep a path with spaces in one piece, and the text is built outside the timed loop.
        command += (command.empty() ? "" : " && ") + std::string("/usr/bin/cmp -s '") + source.string() +
                   "' '" + staged.string() + "'";
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cmp found a difference");
        }
    }
    state.SetBytesProcessed(state.iterations() * f.mediaBytes);
}
BENCHMARK(BM_CmpUnchangedAerialMedia)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
