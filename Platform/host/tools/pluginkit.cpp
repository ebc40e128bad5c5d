// The plug-in tool of the simulated system, on the registry under the system root:
//   pluginkit -m [-v] [-p <extension point>]   lists matching plug-ins, one line each
//   pluginkit -a <bundle>...                   registers extension bundles
//   pluginkit -r <bundle>...                   removes them
// Errors go to standard error with exit status 1; bad usage is status 64.
#include "Platform/host/PlugInRegistry.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using platform::host::PlugInRegistry;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool match = false;
    bool verbose = false;
    std::string point;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-m") {
            match = true;
        } else if (argument == "-v") {
            verbose = true;
        } else if (argument == "-p" && i + 1 < arguments.size()) {
            point = arguments[++i];
        } else if (argument == "-a" && i + 1 < arguments.size()) {
            add.push_back(arguments[++i]);
        } else if (argument == "-r" && i + 1 < arguments.size()) {
            remove.push_back(arguments[++i]);
        } else {
            std::fprintf(stderr, "pluginkit: unknown argument %s\n", argument.c_str());
            return 64;
        }
    }
    if (!match && add.empty() && remove.empty()) {
        std::fprintf(stderr, "usage: pluginkit -m [-v] [-p point] | -a bundle | -r bundle\n");
        return 64;
    }
    int status = 0;
    try {
        PlugInRegistry registry;
        for (const auto& bundle : add) {
            try {
                registry.add(bundle);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "pluginkit: %s\n", error.what());
                status = 1;
            }
        }
        for (const auto& bundle : remove) {
            if (!registry.remove(bundle)) {
                std::fprintf(stderr, "pluginkit: %s is not registered\n", bundle.c_str());
                status = 1;
            }
        }
        if (match) {
            for (const auto& plugIn : registry.plugIns()) {
                if (point.empty() || plugIn.extensionPoint == point) {
                    std::printf("%s\n", PlugInRegistry::listingLine(plugIn, verbose).c_str());
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pluginkit: %s\n", error.what());
        return 1;
    }
    return status;
}
