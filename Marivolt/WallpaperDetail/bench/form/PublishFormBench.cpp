// The publish form's work per keystroke, beside Python's `regex` module splitting the same text
// into grapheme clusters (`regex.findall(r"\X", text)`) in the same run.
//
// A keystroke in the description field writes the whole new text through the binding: the cut to
// its first 100 grapheme clusters and the "Publish" gate. A keystroke in the link field writes the
// whole address: its normalisation (trim, scheme rewrite, URL parse) and the gate. The typed text
// mixes ASCII with accented letters, a family emoji and flags, and each measured iteration types
// it one character more, from empty to 150 characters (so the cut is at work for the last third).
// The Python figure is the time of splitting each of the same 150 prefixes once, per prefix; the
// ratio printed is the form's description keystroke over Python's split of the same prefix. The
// goal is well under 1 ms a keystroke.

#include "Marivolt/WallpaperDetail/PublishFormRules.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace marivolt;

// 150 grapheme clusters: words, accents, a family emoji and flags.
std::vector<std::string> typedPrefixes() {
    const std::vector<std::string> pieces = {"Sunset ", "over ", "the ", "caf\u00E9 ", "e\u0301t\u00E9 ",
                                             "\U0001F468\u200D\U0001F469\u200D\U0001F467 ", "\U0001F1EF\U0001F1F5 ",
                                             "na\u00EFve ", "lights ", "and ", "waves, "};
    std::string text;
    std::vector<std::string> prefixes;
    while (prefixes.size() < 150) {
        for (const auto& piece : pieces) {
            for (const auto& cluster : platform::foundation::graphemeClusters(piece)) {
                if (prefixes.size() == 150)
                    break;
                text += cluster;
                prefixes.push_back(text);
            }
        }
    }
    return prefixes;
}

const std::vector<std::string>& prefixes() {
    static const std::vector<std::string> all = typedPrefixes();
    return all;
}

void BM_DescriptionKeystroke(benchmark::State& state) {
    const auto category = std::optional<MarivoltCategory>(MarivoltCategory::landscape);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& typed = prefixes()[i++ % prefixes().size()];
        auto kept = PublishFormRules::keepFirstCharacters(typed, PublishFormRules::detailsLimit);
        bool gate = PublishFormRules::canPublish("Sunset", category, "sea,sky,calm", "");
        benchmark::DoNotOptimize(kept);
        benchmark::DoNotOptimize(gate);
    }
}
BENCHMARK(BM_DescriptionKeystroke);

void BM_LinkKeystroke(benchmark::State& state) {
    const auto category = std::optional<MarivoltCategory>(MarivoltCategory::landscape);
    const std::string address = "http://artist.example/portfolio/works?from=http://gallery.example/x";
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string typed = address.substr(0, 1 + i++ % address.size());
        auto stored = PublishFormRules::normalizedLinkURL(typed);
        bool gate = PublishFormRules::canPublish("Sunset", category, "sea,sky,calm", stored);
        benchmark::DoNotOptimize(stored);
        benchmark::DoNotOptimize(gate);
    }
}
BENCHMARK(BM_LinkKeystroke);

// Python's split of each prefix, per prefix, in nanoseconds; nothing without python3 and regex.
std::optional<double> pythonSplitNanoseconds() {
    char folder[] = "/tmp/publish-form-bench.XXXXXX";
    if (!::mkdtemp(folder))
        return std::nullopt;
    const std::string input = std::string(folder) + "/prefixes.txt";
    {
        std::ofstream out(input, std::ios::binary);
        for (const auto& prefix : prefixes())
            out << prefix << '\0';
    }
    const std::string script =
        "import sys, time\n"
        "import regex\n"
        "texts = open(sys.argv[1], 'rb').read().decode('utf-8').split('\\0')[:-1]\n"
        "pattern = regex.compile(r'\\X')\n"
        "best = None\n"
        "for _ in range(200):\n"
        "    start = time.perf_counter_ns()\n"
        "    for text in texts:\n"
        "        pattern.findall(text)\n"
        "    spent = time.perf_counter_ns() - start\n"
        "    best = spent if best is None else min(best, spent)\n"
        "print(best / len(texts))\n";
    const std::string scriptPath = std::string(folder) + "/split.py";
    std::ofstream(scriptPath) << script;
    const std::string command = "/usr/bin/python3 " + scriptPath + " " + input + " 2>/dev/null";
    std::optional<double> result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        double value = 0;
        if (std::fscanf(pipe, "%lf", &value) == 1)
            result = value;
        ::pclose(pipe);
    }
    std::remove(input.c_str());
    std::remove(scriptPath.c_str());
    ::rmdir(folder);
    return result;
}

// The form's description keystroke timed the same way: best of 200 passes over the prefixes.
double formKeystrokeNanoseconds() {
    const auto category = std::optional<MarivoltCategory>(MarivoltCategory::landscape);
    double best = 0;
    for (int pass = 0; pass < 200; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& typed : prefixes()) {
            auto kept = PublishFormRules::keepFirstCharacters(typed, PublishFormRules::detailsLimit);
            bool gate = PublishFormRules::canPublish("Sunset", category, "sea,sky,calm", "");
            benchmark::DoNotOptimize(kept);
            benchmark::DoNotOptimize(gate);
        }
        const double spent =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = pass == 0 ? spent : std::min(best, spent);
    }
    return best / double(prefixes().size());
}

void BM_RatioToPythonRegex(benchmark::State& state) {
    std::optional<double> python;
    double form = 0;
    for (auto _ : state) {
        python = pythonSplitNanoseconds();
        form = formKeystrokeNanoseconds();
    }
    if (!python) {
        state.SkipWithError("python3 with the regex module is needed (scripts/setup installs python3-regex)");
        return;
    }
    state.counters["form_ns_per_keystroke"] = form;
    state.counters["python_regex_ns_per_split"] = *python;
    state.counters["ratio_form_to_python"] = form / *python;
}
BENCHMARK(BM_RatioToPythonRegex)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
