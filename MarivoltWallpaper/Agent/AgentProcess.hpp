#pragma once

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

// What the agent knows of its own process, kept for its whole life: the command line it was
// started with and the bundles it lies in.
class AgentProcess {
public:
    // Called once by the entry point, before anything reads the values below. Tests set a
    // command line of their own.
    static void setCommandLine(std::vector<std::string> commandLine);
    // The whole command line, program path first.
    static const std::vector<std::string>& commandLine();
    static bool commandLineContains(std::string_view argument);

    // True when the command line (program path included) holds "--wallpaper-renderer". Evaluated
    // on first use and kept for the life of the process.
    static bool isRendererMode();

    // The agent's own bundle (the main bundle).
    static pelwarn::Bundle agentBundle();
    // The main application that carries the agent: the agent bundle with its last three path
    // components removed (the agent lies in "<app>/Contents/Resources"). Computed once.
    static const std::filesystem::path& hostApplicationURL();
    // hostApplicationURL()/Contents/Extensions/MarivoltWallpaperExtension.appex
    static std::filesystem::path extensionBundleURL();

    // Clears the cached values (tests only).
    static void resetForTesting();
};

} // namespace marivolt::wallpaper
