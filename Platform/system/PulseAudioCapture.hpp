#pragma once
// The system's capture of what the computer plays, over the PulseAudio protocol (libpulse), which
// PulseAudio serves and PipeWire serves through pipewire-pulse: a record stream on the default
// sink's monitor source ("@DEFAULT_MONITOR@"), float32 little-endian stereo at the sink's rate,
// in fragments of about 10 ms, run by the library's threaded main loop. The default output
// changing is the server's default sink changing (a subscription to server events).
#include "Platform/system/AudioCapture.hpp"

#include <optional>
#include <string>

namespace platform::system {

class PulseAudioCapture final : public AudioCapture {
public:
    struct Options {
        // The server address ("unix:/path/native"); none: the library's own choice ($PULSE_SERVER,
        // the client configuration, the user's runtime folder). A server is never started.
        std::optional<std::string> server;
        // The client's and the stream's name.
        std::string name = "Marivolt wallpaper sound";
        // Seconds of audio per delivery.
        double fragmentSeconds = 0.010;
        // How long each step of a build may wait for the server, in seconds.
        double stepTimeout = 5;
    };

    static std::shared_ptr<PulseAudioCapture> make(Options options);
    explicit PulseAudioCapture(Options options) : options_(std::move(options)) {}

    // Steps and their failure texts: "sound server <code>" (connecting the client), "default sink
    // <code>" (reading the default sink and its rate), "record stream <code>" (making the stream),
    // "start <code>" (connecting the stream to the monitor); <code> is the library's error code
    // (PA_ERR_*).
    std::unique_ptr<AudioCaptureStream> open(AudioCaptureReceiver receiver) override;
    std::unique_ptr<Observation> observeDefaultOutput(std::shared_ptr<core::Executor> executor,
                                                      std::function<void()> changed) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

} // namespace platform::system
