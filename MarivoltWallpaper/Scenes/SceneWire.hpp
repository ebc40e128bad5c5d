#pragma once

// The messages between the agent and a scene runtime process, as Platform/ipc messages. One
// spelling of every key for both sides: the agent builds "start", "attach", "detach", "resize",
// "state" and "tick" and reads replies and events; a runtime reads requests and builds replies
// and events.
//
// Value types: strings, doubles, booleans and data are the property-list values of those types;
// "display", "context" and "frame" (unsigned 64-bit on the wire) are property-list integers
// carrying the 64 bits; the scene archive is a passed descriptor, and "scene" holds its position
// in the message's descriptors. A key that holds another type than its own counts as missing.

#include "Platform/ipc/FileDescriptor.hpp"
#include "Platform/ipc/Message.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::wallpaper {

class SceneWire {
public:
    SceneWire() = delete;

    // "width", "height" in points, "scale" in pixels per point, "x", "y" the screen origin.
    struct Geometry {
        double width = 0;
        double height = 0;
        double scale = 1;
        double x = 0;
        double y = 0;
        bool operator==(const Geometry&) const = default;
    };

    static constexpr double framesPerSecond = 30.0; // "fps" of "start", whatever the view's limit
    static constexpr std::size_t audioValueCount = 132;
    static constexpr std::size_t audioByteCount = audioValueCount * 4; // float32, little-endian
    using AudioSpectrum = std::array<float, audioValueCount>;

    // MARK: From the agent

    // Display 0 is made by "start"; its reply carries the context of display 0.
    // std::invalid_argument without a valid archive descriptor.
    static platform::ipc::Message start(platform::ipc::FileDescriptor archive, const Geometry& geometry,
                                        const std::string& locale, const std::string& timeZone,
                                        const std::string& state);
    // Displays 1, 2, ... are attached; std::invalid_argument for display 0.
    static platform::ipc::Message attach(std::uint64_t display, const Geometry& geometry,
                                         const std::string& state);
    // std::invalid_argument for display 0, which is never detached.
    static platform::ipc::Message detach(std::uint64_t display);
    // For these three, display 0 leaves "display" out.
    static platform::ipc::Message resize(std::uint64_t display, const Geometry& geometry);
    static platform::ipc::Message state(std::uint64_t display, const std::string& state);
    static platform::ipc::Message tick(std::uint64_t display, bool covered,
                                       const std::optional<AudioSpectrum>& audio);

    // A "start" or "attach" reply: the context's low 32 bits, nothing when "context" is missing
    // or its low 32 bits are all zero (no context).
    struct Reply {
        std::optional<std::uint32_t> context;
        std::optional<std::string> error;
        bool operator==(const Reply&) const = default;
    };
    static Reply readReply(const platform::ipc::Message& reply);
    // Nothing for a reply with a context; else "engine <operation>: <error>" ("no context" when
    // the reply has no "error").
    static std::optional<std::string> replyFailure(const platform::ipc::Message& reply,
                                                   std::string_view operation);

    // An event: its name from "event", else from "op"; "display" 0 when missing.
    struct Event {
        enum class Kind { ready, frame, audio, sceneReady, alive, quality, memory, error, detached, other };
        std::string name;
        std::uint64_t display = 0;
        std::optional<std::uint64_t> frame;
        std::optional<std::string> message;

        Kind kind() const;
        // The failure an "error" event stands for: "engine: <message>", "engine: error" without one.
        std::string failureText() const;
        bool operator==(const Event&) const = default;
    };
    // Nothing when the message names no event in either key.
    static std::optional<Event> readEvent(const platform::ipc::Message& event);
    // Every field of the event, the name left empty when the message names none.
    static Event readEventFields(const platform::ipc::Message& event);

    // MARK: From the runtime

    // A request as a runtime reads it: every field that is present with its own type.
    struct Request {
        std::string op;
        std::uint64_t display = 0;        // 0 when missing
        std::optional<Geometry> geometry; // all five present as doubles
        std::optional<double> fps;
        std::optional<std::string> locale;
        std::optional<std::string> timeZone;
        std::optional<std::string> state;
        std::optional<bool> covered;
        std::optional<AudioSpectrum> audio;  // exactly audioByteCount bytes
        platform::ipc::FileDescriptor scene; // invalid when missing
    };
    // Nothing when "op" is missing.
    static std::optional<Request> readRequest(const platform::ipc::Message& request);

    static platform::ipc::Message contextReply(std::uint64_t context);
    static platform::ipc::Message errorReply(const std::string& error);
    static platform::ipc::Message event(const std::string& name, std::uint64_t display,
                                        std::optional<std::uint64_t> frame = std::nullopt,
                                        std::optional<std::string> message = std::nullopt);

    // The 528 bytes of a spectrum, and back (nothing unless exactly 528 bytes).
    static platform::foundation::Data encodeAudio(const AudioSpectrum& audio);
    static std::optional<AudioSpectrum> decodeAudio(const platform::foundation::Data& bytes);
};

} // namespace marivolt::wallpaper
