/*
 * Decides whether a process was started as a fixture launch by looking for a marker in the bundle
 * identifier and then for known options in the argument list. The two-argument test works only on
 * what it is given, while the overload without parameters feeds it the main bundle's identifier
 * and the arguments read from the kernel. Both option lists are built on first use and then shared
 * by later calls.
 */
#include "Marivolt/Shell/LibraryFixtureLaunch.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace marivolt {

const std::vector<std::string_view>& libraryFixtureLeadingOptions() {
    static const std::vector<std::string_view> options{
        "--catalog-seed-scenes",
        "--catalog-unseed-scenes",
        "--library-fixture-search",
        "--library-fixture-search-check-only",
    };
    return options;
}

const std::vector<std::string_view>& libraryFixtureOptionTable() {
    static const std::vector<std::string_view> options{
        "--library-fixture-wallpaper-agent",
        "--library-fixture-agent-cleanup",
        "--discover-receipt-preview",
        "--library-fixture-create",
        "--library-fixture-create-check-only",
        "--catalog-fixture",
        "--catalog-read-probe",
        "--browse-shuffle-probe",
        "--library-fixture",
        "--library-fixture-resume",
        "--library-fixture-cycles",
        "--library-fixture-player-state",
        "--library-fixture-favorites-state",
        "--library-fixture-scenes",
        "--library-fixture-capabilities",
        "--discover-30-preview",
        "--library-fixture-playback-ui",
        "--library-fixture-displays",
        "--library-fixture-displays-check-only",
        "--library-fixture-speed",
        "--library-fixture-speed-check-only",
    };
    return options;
}

bool isLibraryFixtureLaunch(const std::optional<std::string>& bundleIdentifier,
                            const std::vector<std::string>& arguments) {
    // An absent identifier settles nothing by itself: the arguments are still searched.
    if (bundleIdentifier && bundleIdentifier->find(".DockFixture.") != std::string::npos)
        return true;
    for (auto option : libraryFixtureLeadingOptions()) {
        if (std::find(arguments.begin(), arguments.end(), option) != arguments.end())
            return true;
    }
    const auto& table = libraryFixtureOptionTable();
    // Whole strings are compared, so "--library-fixture=1" does not match "--library-fixture".
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return std::find(table.begin(), table.end(), argument) != table.end();
    });
}

std::vector<std::string> processArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    // A NUL ends each argument, so the bytes "a", NUL, NUL, "b", NUL give "a", "" and "b": an
    // empty argument is kept and the final NUL adds no element. If the file cannot be read there
    // are no bytes, and the list is empty.
    std::size_t start = 0;
    while (start < bytes.size()) {
        // A last argument without its NUL runs to the end of the bytes; the next start then lies
        // past the end and the loop stops.
        auto end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool isLibraryFixtureLaunch() {
    return isLibraryFixtureLaunch(pelwarn::Bundle::main().bundleIdentifier(), processArguments());
}

} // namespace marivolt
