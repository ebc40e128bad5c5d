// marivolt-log: the system log tool. "show" reads the entries the loggers wrote back from the
// journal, selected by a predicate, by running journalctl with the matching field filters. A
// prefix clause (BEGINSWITH) first asks journalctl for the field's values (--field) and selects
// those that begin with the prefix.

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/SystemLogTool.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> fieldValues(const std::string& program, const std::string& field) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = program;
    configuration.arguments = {"--no-pager", "--quiet", "--field=" + field};
    const auto result = platform::foundation::Process::run(configuration);
    if (!result.termination.succeeded()) {
        throw platform::foundation::LogToolError("could not list the journal's " + field +
                                                 " values: " + result.error);
    }
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start < result.output.size()) {
        auto end = result.output.find('\n', start);
        if (end == std::string::npos) {
            end = result.output.size();
        }
        if (end > start) {
            values.push_back(result.output.substr(start, end - start));
        }
        start = end + 1;
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    using namespace platform::foundation;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string program = journalctlPath();
    std::optional<std::vector<std::string>> journalArguments;
    try {
        journalArguments =
            journalctlArguments(LogShowCommand::parse(arguments),
                                [&](const std::string& field) { return fieldValues(program, field); });
    } catch (const LogToolError& error) {
        std::fprintf(stderr, "log: %s\n", error.what());
        return 64;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "log: could not run %s: %s\n", program.c_str(), error.what());
        return 69;
    }
    if (!journalArguments) {
        return 0; // the predicate selects no entry the journal holds
    }
    std::vector<char*> execArguments;
    execArguments.push_back(program.data());
    for (auto& argument : *journalArguments) {
        execArguments.push_back(argument.data());
    }
    execArguments.push_back(nullptr);
    ::execv(program.c_str(), execArguments.data());
    std::fprintf(stderr, "log: could not run %s: %s\n", program.c_str(), std::strerror(errno));
    return 69;
}
