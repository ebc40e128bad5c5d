/*
 * Keeps what the process knows about itself behind one mutex: its command line, plus two answers
 * worked out on first use, the mode and the host application's path. The extension's path is built
 * from the host path on each call.
 */
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

namespace marivolt::wallpaper {

namespace {

struct State {
    std::mutex mutex; // guards every field
    std::vector<std::string> commandLine;
    std::optional<bool> rendererMode;
    std::optional<std::filesystem::path> hostApplication;
};

State& state() {
    // Allocated once and never deleted, so code running during exit can still read it.
    static auto* s = new State; // read until the process ends
    return *s;
}

} // namespace

void AgentProcess::setCommandLine(std::vector<std::string> commandLine) {
    std::lock_guard lock(state().mutex);
    state().commandLine = std::move(commandLine);
}

const std::vector<std::string>& AgentProcess::commandLine() {
    std::lock_guard lock(state().mutex);
    return state().commandLine;
}

bool AgentProcess::commandLineContains(std::string_view argument) {
    const auto& line = commandLine();
    return std::find(line.begin(), line.end(), argument) != line.end();
}

bool AgentProcess::isRendererMode() {
    {
        // The lock is dropped before the command line is searched, because commandLine() takes the
        // same non-recursive mutex. The second check below keeps whichever answer was stored
        // first.
        std::lock_guard lock(state().mutex);
        if (state().rendererMode)
            return *state().rendererMode;
    }
    bool renderer = commandLineContains("--wallpaper-renderer");
    std::lock_guard lock(state().mutex);
    if (!state().rendererMode)
        state().rendererMode = renderer;
    return *state().rendererMode;
}

pelwarn::Bundle AgentProcess::agentBundle() {
    return pelwarn::Bundle::main();
}

const std::filesystem::path& AgentProcess::hostApplicationURL() {
    std::lock_guard lock(state().mutex);
    if (!state().hostApplication) {
        auto path = pelwarn::Bundle::main().bundlePath().lexically_normal();
        // A trailing slash leaves an empty last component that would use up one of the three
        // steps. "/a/M.app/Contents/Resources/H.app/" loses its slash here and then yields
        // "/a/M.app".
        if (!path.has_filename())
            path = path.parent_path();
        state().hostApplication = path.parent_path().parent_path().parent_path();
    }
    return *state().hostApplication;
}

std::filesystem::path AgentProcess::extensionBundleURL() {
    return hostApplicationURL() / "Contents" / "Extensions" /
           ("MarivoltWallpaperExtension" + std::string(".appex"));
}

void AgentProcess::resetForTesting() {
    std::lock_guard lock(state().mutex);
    // The command line is kept, so the next isRendererMode() call evaluates it again.
    state().rendererMode.reset();
    state().hostApplication.reset();
}

} // namespace marivolt::wallpaper
