/*
 * Runs ffmpeg and ffprobe as child processes to create and inspect small media files, and captures
 * log output for the encoder tests. Media creation, probing and the availability check all go
 * through runTool(), which returns a tool's standard output or nothing on failure. Temporary
 * folders and log capture are tied to object lifetime: the constructor changes outside state and
 * the destructor undoes it.
 */
#include "EncoderTestSupport.hpp"

#include <array>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace marivolt::test {

// argv must hold at least the program name, which is looked up in PATH. The tool's stderr is not
// captured.
std::optional<std::string> runTool(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // With empty input, a tool that reads stdin cannot wait for the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read() would never see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    std::array<char, 65536> buffer;
    ssize_t n;
    // The pipe is drained before waitpid(): a child blocked on a full pipe would never exit.
    while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) {
        out.append(buffer.data(), std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

// The tools are run once per process, and the static keeps the answer.
bool mediaToolsAvailable() {
    static const bool available = runTool({"ffmpeg", "-hide_banner", "-version"}).has_value() &&
                                  runTool({"ffprobe", "-hide_banner", "-version"}).has_value();
    return available;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "encoder-test-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path makeMedia(const TemporaryFolder& folder, const std::string& name,
                                const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back((folder / name).string());
    if (!runTool(argv)) {
        throw std::runtime_error("ffmpeg could not make " + name);
    }
    return folder / name;
}

std::string probe(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entry, "-of",
                        "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string value = out.value_or("");
    // Keeps the first line only: "aac\n" becomes "aac". A failed run gives an empty string.
    return value.substr(0, value.find('\n'));
}

LogLines::LogLines() {
    previousThreshold_ = platform::foundation::SystemLog::threshold();
    platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
    previous_ = platform::foundation::SystemLog::setSink(sink_);
}

// Nested captures must end in reverse order, so that the right sink comes back.
LogLines::~LogLines() {
    platform::foundation::SystemLog::setSink(previous_);
    platform::foundation::SystemLog::setThreshold(previousThreshold_);
}

std::vector<std::string> LogLines::lines() const {
    std::vector<std::string> out;
    for (const auto& entry : sink_->entries()) {
        out.push_back(entry.message);
    }
    return out;
}

// Matches the end of a line, so callers can omit the logged prefix. The length check keeps the
// unsigned subtraction from wrapping.
bool LogLines::has(const std::string& text) const {
    for (const auto& line : lines()) {
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

void LogLines::clear() {
    sink_->clear();
}

std::shared_ptr<platform::media::URLAsset> assetOf(const std::filesystem::path& file) {
    return platform::media::URLAsset::make(file.string());
}

} // namespace marivolt::test
