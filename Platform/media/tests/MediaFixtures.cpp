/*
 * Builds small video clips for tests and reads facts back from them, with every external command
 * going through runTool. That helper spawns a program, collects its standard output and reduces
 * any failure to an empty optional, which makeClip and ffprobeValue turn into exceptions and
 * toolAvailable into false. makeClip runs ffmpeg twice, first to encode a synthetic source and
 * then to copy the stream into the final file. Clips live in a TemporaryFolder, so their paths are
 * good only while that object exists.
 */
#include "MediaFixtures.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::media::testing {

std::optional<std::string> runTool(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // ffmpeg reads interactive commands from standard input, so an empty one keeps it from
    // consuming the test runner's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The pointers borrow from argv, which outlives the spawn; the null added after the loop
        // ends the list.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, or the read loop below would never see
    // end of file.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    std::array<char, 4096> buf;
    ssize_t n;
    // Drained before waitpid: a child that fills the pipe blocks until someone reads, so waiting
    // first could deadlock.
    while ((n = read(pipeFds[0], buf.data(), buf.size())) > 0) {
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed too, and whatever it had printed is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

bool toolAvailable(const std::string& name) {
    // Only the exit status counts; a tool that succeeds without printing still yields a value.
    return runTool({name, "-hide_banner", "-version"}).has_value();
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem_error from the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path makeClip(const TemporaryFolder& folder, const std::string& name, const ClipSpec& spec) {
    std::filesystem::path encoded = folder / (name + ".encoded." + spec.container);
    std::filesystem::path out = folder / (name + "." + spec.container);
    // Gives "testsrc=size=320x180:rate=24" by default; the colon continues the option list, so the
    // source must already carry an option.
    std::string filter = spec.source + ":rate=" + std::to_string(spec.frameRate);
    if (!spec.extraFilter.empty()) {
        filter += "," + spec.extraFilter;
    }
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     filter,
                                     "-t",
                                     std::to_string(spec.seconds),
                                     "-c:v",
                                     spec.codec,
                                     "-pix_fmt",
                                     spec.pixelFormat};
    if (spec.gop > 0) {
        argv.insert(argv.end(), {"-g", std::to_string(spec.gop)});
    }
    if (spec.codec == "libx265") {
        argv.insert(argv.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
    }
    // Placed after the defaults, so an option repeated here overrides the earlier one.
    argv.insert(argv.end(), spec.encoderArguments.begin(), spec.encoderArguments.end());
    argv.push_back(encoded.string());
    if (!runTool(argv)) {
        throw std::runtime_error("ffmpeg could not make " + name);
    }
    // The display matrix is written on a stream copy, the way this ffmpeg stores it reliably.
    std::vector<std::string> remux = {"ffmpeg", "-hide_banner",   "-loglevel", "error", "-y",
                                      "-i",     encoded.string(), "-c",        "copy"};
    if (spec.rotation != 0) {
        remux.insert(remux.end(), {"-metadata:s:v:0", "rotate=" + std::to_string(spec.rotation)});
    }
    if (spec.container == "mp4" || spec.container == "mov") {
        remux.insert(remux.end(), {"-movflags", "+faststart"}); // the index before the samples
    }
    remux.push_back(out.string());
    if (!runTool(remux)) {
        throw std::runtime_error("ffmpeg could not remux " + name);
    }
    // Reached only on success; after a throw the intermediate file stays until the folder is
    // destroyed.
    std::filesystem::remove(encoded);
    return out;
}

std::string ffprobeValue(const std::filesystem::path& file, const std::string& entry) {
    auto out = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of",
                        "default=noprint_wrappers=1:nokey=1", file.string()});
    if (!out) {
        throw std::runtime_error("ffprobe failed on " + file.string());
    }
    std::string value = *out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    // Several lines can come back; only the first is kept, so "24/1\n25/1" gives "24/1".
    auto nl = value.find('\n');
    return nl == std::string::npos ? value : value.substr(0, nl);
}

double parseRational(const std::string& text) {
    auto slash = text.find('/');
    if (slash == std::string::npos) {
        return std::stod(text);
    }
    double den = std::stod(text.substr(slash + 1));
    // "30000/1001" gives about 29.97, and "0/0", ffprobe's form for an unknown rate, gives 0
    // instead of NaN. Text that is not a number makes std::stod throw.
    return den == 0 ? 0 : std::stod(text.substr(0, slash)) / den;
}

} // namespace platform::media::testing
