// marivolt-log: the system log tool. "show" reads the entries the loggers wrote back from the
// journal, selected by a predicate, by running journalctl with the matching field filters.

#include "Platform/foundation/SystemLogTool.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<std::string> journalArguments;
    try {
        journalArguments = journalctlArguments(LogShowCommand::parse(arguments));
    } catch (const LogToolError& error) {
        std::fprintf(stderr, "log: %s\n", error.what());
        return 64;
    }
    std::string program = journalctlPath();
    std::vector<char*> execArguments;
    execArguments.push_back(program.data());
    for (auto& argument : journalArguments) {
        execArguments.push_back(argument.data());
    }
    execArguments.push_back(nullptr);
    ::execv(program.c_str(), execArguments.data());
    std::fprintf(stderr, "log: could not run %s: %s\n", program.c_str(), std::strerror(errno));
    return 69;
}
