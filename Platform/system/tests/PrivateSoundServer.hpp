#pragma once
// A sound server of the test's own, in a folder of the test: a PulseAudio daemon (or PipeWire
// with pipewire-pulse) with null sinks and the native protocol on a socket in that folder. It
// reads no user configuration, publishes nothing on a session bus, and is stopped by the test
// (and when this object goes). The tools (pactl, pacat) are pointed at its socket.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::system::testsupport {

class PrivateSoundServer {
public:
    enum class Kind { pulseAudio, pipeWire };

    struct Options {
        Kind kind = Kind::pulseAudio;
        std::vector<std::string> sinks{"tap_one", "tap_two"}; // the first is the default
        int rate = 48000;
    };

    // Starts the server in `folder`; null with `whyNot` set when it cannot.
    static std::unique_ptr<PrivateSoundServer> start(const std::filesystem::path& folder, Options options,
                                                     std::string& whyNot) {
        auto server = std::unique_ptr<PrivateSoundServer>(new PrivateSoundServer(folder, std::move(options)));
        if (!server->launch(whyNot))
            return nullptr;
        return server;
    }

    ~PrivateSoundServer() { stop(); }

    // "unix:<folder>/native" (pulseAudio) or pipewire-pulse's socket.
    std::string address() const { return "unix:" + socket_.string(); }
    const std::filesystem::path& folder() const { return folder_; }
    const Options& options() const { return options_; }

    void stop() {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            it->terminate();
            if (!it->waitFor(std::chrono::seconds(3))) {
                it->kill();
                it->wait();
            }
        }
        processes_.clear();
        std::error_code ignored;
        std::filesystem::remove(socket_, ignored);
    }

    bool restart(std::string& whyNot) {
        stop();
        return launch(whyNot);
    }

    // pactl with these arguments, against this server.
    foundation::Process::Result pactl(std::vector<std::string> arguments) const {
        auto configuration = toolConfiguration("/usr/bin/pactl", std::move(arguments));
        configuration.standardError = foundation::ProcessStream::inherit();
        return foundation::Process::run(configuration);
    }

    // pacat playing `seconds` of a sine tone of `frequency` Hz at amplitude `amplitude`, stereo
    // float samples at the server's rate, into `sink`. The process plays until it ends or goes.
    foundation::Process playTone(const std::string& sink, double frequency, double seconds,
                                 float amplitude = 0.5f) const {
        const auto file = folder_ / ("tone-" + std::to_string(static_cast<int>(frequency)) + ".raw");
        const auto frames = static_cast<std::size_t>(seconds * options_.rate);
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const double phase = 2 * M_PI * frequency * static_cast<double>(i) / options_.rate;
            samples[2 * i] = samples[2 * i + 1] = amplitude * static_cast<float>(std::sin(phase));
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return foundation::Process::start(
            toolConfiguration("/usr/bin/pacat", {"--device=" + sink, "--raw", "--format=float32le",
                                                 "--channels=2", "--rate=" + std::to_string(options_.rate),
                                                 "--latency-msec=20", file.string()}));
    }

    // A client tool (pactl, pacat, parec) run against this server.
    foundation::Process::Configuration toolConfiguration(const char* tool,
                                                         std::vector<std::string> arguments) const {
        foundation::Process::Configuration configuration;
        configuration.executable = tool;
        arguments.insert(arguments.begin(), "--server=" + address());
        configuration.arguments = std::move(arguments);
        configuration.environment = clientEnvironment();
        configuration.standardError = foundation::ProcessStream::null();
        return configuration;
    }

    // An environment for clients: the test folder as home, no session bus, this server.
    std::map<std::string, std::string> clientEnvironment() const {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", (folder_ / "home").string()},
                {"XDG_RUNTIME_DIR", folder_.string()},
                {"XDG_CONFIG_HOME", (folder_ / "home" / ".config").string()},
                {"PULSE_SERVER", address()},
                {"PULSE_RUNTIME_PATH", (folder_ / "pulse-runtime").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-session-bus").string()}};
    }

private:
    PrivateSoundServer(std::filesystem::path folder, Options options)
        : folder_(std::move(folder)), options_(std::move(options)) {
        socket_ =
            options_.kind == Kind::pulseAudio ? folder_ / "native" : folder_ / "pulse-runtime" / "native";
    }

    static bool installed(const char* path) { return ::access(path, X_OK) == 0; }

    std::map<std::string, std::string> serverEnvironment() const {
        auto environment = clientEnvironment();
        environment.erase("PULSE_SERVER");
        environment["PULSE_STATE_PATH"] = (folder_ / "pulse-state").string();
        environment["PIPEWIRE_RUNTIME_DIR"] = folder_.string();
        if (options_.kind == Kind::pipeWire) // PipeWire wants a session bus: a private one
            environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / "session-bus").string();
        return environment;
    }

    bool spawn(const std::string& executable, std::vector<std::string> arguments, const std::string& logName,
               std::string& whyNot) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = serverEnvironment();
        configuration.newSession = true;
        const int log = ::open((folder_ / logName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        configuration.standardOutput = foundation::ProcessStream::descriptor(log);
        configuration.standardError = foundation::ProcessStream::descriptor(log);
        try {
            processes_.push_back(foundation::Process::start(configuration));
        } catch (const std::exception& error) {
            ::close(log);
            whyNot = executable + " did not start: " + error.what();
            return false;
        }
        ::close(log);
        return true;
    }

    // Waits until pactl reaches the server (about 5 s at most).
    bool answers() const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (std::filesystem::exists(socket_) && pactl({"info"}).termination.succeeded())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string logText(const std::string& name) const {
        std::ifstream in(folder_ / name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    bool launch(std::string& whyNot) {
        std::filesystem::create_directories(folder_ / "home" / ".config");
        if (!installed("/usr/bin/pactl") || !installed("/usr/bin/pacat")) {
            whyNot = "pactl and pacat (pulseaudio-utils) are not installed";
            return false;
        }
        if (options_.kind == Kind::pulseAudio)
            return launchPulseAudio(whyNot);
        return launchPipeWire(whyNot);
    }

    bool launchPulseAudio(std::string& whyNot) {
        if (!installed("/usr/bin/pulseaudio")) {
            whyNot = "pulseaudio is not installed";
            return false;
        }
        std::ofstream script(folder_ / "server.pa");
        script << "load-module module-native-protocol-unix socket=" << socket_.string()
               << " auth-anonymous=1\n";
        for (const auto& sink : options_.sinks)
            script << "load-module module-null-sink sink_name=" << sink << " rate=" << options_.rate << "\n";
        script << "set-default-sink " << options_.sinks.front() << "\n";
        script.close();
        // -n: no default script; never a system daemon, never exiting on its own, no pid file in
        // the user's runtime folder, no shared memory to set up.
        if (!spawn("/usr/bin/pulseaudio",
                   {"-n", "--daemonize=no", "--system=false", "--disallow-exit", "--exit-idle-time=-1",
                    "--use-pid-file=no", "--log-target=stderr", "--log-level=warning", "--disable-shm=yes",
                    "-F", (folder_ / "server.pa").string()},
                   "pulseaudio.log", whyNot))
            return false;
        if (!answers()) {
            whyNot = "the private PulseAudio daemon did not answer: " + logText("pulseaudio.log");
            stop();
            return false;
        }
        // An idle null sink renders up to 2 s ahead, so a new recording of its monitor would wait
        // that long for its first samples. Silence played at a low latency keeps each sink's
        // blocks short (as a desktop that plays something does), once a first recording of each
        // monitor has waited out the block rendered before.
        std::vector<foundation::Process> probes;
        try {
            for (const auto& sink : options_.sinks) {
                processes_.push_back(foundation::Process::start(toolConfiguration(
                    "/usr/bin/pacat", {"--device=" + sink, "--raw", "--latency-msec=10", "/dev/zero"})));
                auto probe = toolConfiguration(
                    "/usr/bin/parec", {"--device=" + sink + ".monitor", "--raw", "--latency-msec=10"});
                probe.standardOutput = foundation::ProcessStream::pipe();
                probes.push_back(foundation::Process::start(probe));
            }
        } catch (const std::exception& error) {
            whyNot = std::string("pacat or parec did not start: ") + error.what();
            stop();
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (auto& probe : probes) {
            pollfd fd{probe.outputFd(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) {
                whyNot = "a monitor of the private PulseAudio daemon gave no samples";
                stop();
                return false;
            }
            probe.kill();
            probe.wait();
        }
        return true;
    }

    bool launchPipeWire(std::string& whyNot) {
        if (!installed("/usr/bin/pipewire") || !installed("/usr/bin/pipewire-pulse") ||
            !installed("/usr/bin/wireplumber") || !installed("/usr/bin/dbus-daemon")) {
            whyNot = "PipeWire with pipewire-pulse, wireplumber and dbus-daemon are not all installed";
            return false;
        }
        // The session manager leaves the machine's devices alone: null sinks only.
        const auto config = folder_ / "home" / ".config" / "wireplumber";
        std::filesystem::create_directories(config / "main.lua.d");
        std::filesystem::create_directories(config / "bluetooth.lua.d");
        std::ofstream(config / "main.lua.d" / "90-private-test-server.lua")
            << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = "
               "false\n";
        std::ofstream(config / "bluetooth.lua.d" / "90-private-test-server.lua")
            << "bluez_monitor.enabled = false\n";
        const auto bus = folder_ / "session-bus";
        if (!spawn("/usr/bin/dbus-daemon",
                   {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
                   "dbus.log", whyNot))
            return false;
        for (int attempt = 0; attempt < 100 && !std::filesystem::exists(bus); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!spawn("/usr/bin/pipewire", {}, "pipewire.log", whyNot))
            return false;
        if (installed("/usr/bin/wireplumber") &&
            !spawn("/usr/bin/wireplumber", {}, "wireplumber.log", whyNot))
            return false;
        if (!spawn("/usr/bin/pipewire-pulse", {}, "pipewire-pulse.log", whyNot))
            return false;
        if (!answers()) {
            whyNot = "PipeWire with pipewire-pulse did not answer: " + logText("pipewire.log") +
                     logText("pipewire-pulse.log");
            stop();
            return false;
        }
        for (const auto& sink : options_.sinks) {
            auto made = pactl({"load-module", "module-null-sink", "sink_name=" + sink,
                               "rate=" + std::to_string(options_.rate)});
            if (!made.termination.succeeded()) {
                whyNot = "pipewire-pulse made no null sink: " + made.error;
                stop();
                return false;
            }
        }
        // The sinks appear a moment after they are made, and the default follows a moment later.
        for (int attempt = 0;; ++attempt) {
            if (pactl({"set-default-sink", options_.sinks.front()}).termination.succeeded()) {
                const auto current = pactl({"get-default-sink"});
                if (current.termination.succeeded() && current.output.rfind(options_.sinks.front(), 0) == 0)
                    return true;
            }
            if (attempt == 100) {
                whyNot = "pipewire-pulse did not take the default sink";
                stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::filesystem::path folder_;
    Options options_;
    std::filesystem::path socket_;
    std::vector<foundation::Process> processes_;
};

} // namespace platform::system::testsupport
