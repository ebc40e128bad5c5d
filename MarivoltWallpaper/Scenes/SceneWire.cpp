/*
 * Builds and reads the property-list messages that pass between a scene view and its engine.
 * Requests built here are parsed by readRequest, while replies and events built here are parsed by
 * readReply and readEvent, so a key or value type changed on one path must change on the other. A
 * descriptor travels beside the body, which refers to it by index. Readers turn a missing or
 * mistyped field into an empty optional or a default, whereas start, attach and detach throw on
 * arguments they cannot accept.
 */
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace marivolt::wallpaper {

using platform::foundation::Data;
using platform::foundation::PropertyList;
using platform::ipc::FileDescriptor;
using platform::ipc::Message;

namespace {

// 64 bits carried in a property-list integer.
PropertyList unsigned64(std::uint64_t value) {
    // Values above the signed maximum turn negative here and are restored by the opposite cast in
    // readUnsigned64: 2^64 - 1 travels as -1.
    return static_cast<std::int64_t>(value);
}

// Negative integers are accepted and come out as very large values, so a caller using the result
// as an index must check its range.
std::optional<std::uint64_t> readUnsigned64(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    if (!value || !value->integer()) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value->integer());
}

std::optional<std::string> readString(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    return value && value->string() ? std::optional<std::string>(*value->string()) : std::nullopt;
}

std::optional<double> readDouble(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    return value ? value->real() : std::nullopt;
}

std::optional<bool> readBool(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    return value ? value->boolean() : std::nullopt;
}

// All five keys are written together because readRequest yields a geometry only when it finds
// every one of them.
void putGeometry(Message& message, const SceneWire::Geometry& geometry) {
    message.body["width"] = geometry.width;
    message.body["height"] = geometry.height;
    message.body["scale"] = geometry.scale;
    message.body["x"] = geometry.x;
    message.body["y"] = geometry.y;
}

// Leaving the key out loses nothing, since the readers take a missing display as 0.
void putDisplayUnlessZero(Message& message, std::uint64_t display) {
    if (display != 0) {
        message.body["display"] = unsigned64(display);
    }
}

Message withOp(const char* op) {
    Message message;
    message.body["op"] = op;
    return message;
}

} // namespace

Message SceneWire::start(FileDescriptor archive, const Geometry& geometry, const std::string& locale,
                         const std::string& timeZone, const std::string& state) {
    if (!archive.isValid()) {
        throw std::invalid_argument("start needs the scene archive's descriptor");
    }
    Message message = withOp("start");
    // The index is taken before the descriptor is appended, so it names the slot the archive is
    // about to fill, which is 0 in a fresh message. Swapping the two lines would point one past
    // the end.
    message.body["scene"] = static_cast<std::int64_t>(message.descriptors.size());
    message.descriptors.push_back(std::move(archive));
    putGeometry(message, geometry);
    message.body["fps"] = framesPerSecond;
    message.body["locale"] = locale;
    message.body["timeZone"] = timeZone;
    message.body["state"] = state;
    return message;
}

// Display 0 is refused because it belongs to the start request, which carries no display key and
// is therefore read back as display 0.
Message SceneWire::attach(std::uint64_t display, const Geometry& geometry, const std::string& state) {
    if (display == 0) {
        throw std::invalid_argument("display 0 is made by start, never attached");
    }
    Message message = withOp("attach");
    message.body["display"] = unsigned64(display);
    putGeometry(message, geometry);
    message.body["state"] = state;
    return message;
}

Message SceneWire::detach(std::uint64_t display) {
    if (display == 0) {
        throw std::invalid_argument("display 0 is never detached");
    }
    Message message = withOp("detach");
    message.body["display"] = unsigned64(display);
    return message;
}

Message SceneWire::resize(std::uint64_t display, const Geometry& geometry) {
    Message message = withOp("resize");
    putGeometry(message, geometry);
    putDisplayUnlessZero(message, display);
    return message;
}

Message SceneWire::state(std::uint64_t display, const std::string& state) {
    Message message = withOp("state");
    message.body["state"] = state;
    putDisplayUnlessZero(message, display);
    return message;
}

Message SceneWire::tick(std::uint64_t display, bool covered, const std::optional<AudioSpectrum>& audio) {
    Message message = withOp("tick");
    message.body["covered"] = covered;
    // Without a spectrum the key is absent, so the receiver can tell "no audio" from a spectrum of
    // zeros.
    if (audio) {
        message.body["audio"] = encodeAudio(*audio);
    }
    putDisplayUnlessZero(message, display);
    return message;
}

SceneWire::Reply SceneWire::readReply(const Message& reply) {
    Reply result;
    if (auto context = readUnsigned64(reply, "context")) {
        // Only the low 32 bits identify a context, and zero there counts as none: 0x100000007
        // gives 7, while 0x100000000 gives no context.
        const auto low = static_cast<std::uint32_t>(*context & 0xffffffffu);
        if (low != 0) {
            result.context = low;
        }
    }
    result.error = readString(reply, "error");
    return result;
}

// An empty result means success. A usable context wins even if the reply also carries an error;
// with neither, a "start" operation gives "engine start: no context".
std::optional<std::string> SceneWire::replyFailure(const Message& reply, std::string_view operation) {
    Reply read = readReply(reply);
    if (read.context) {
        return std::nullopt;
    }
    return "engine " + std::string(operation) + ": " + read.error.value_or("no context");
}

SceneWire::Event::Kind SceneWire::Event::kind() const {
    // Names are matched exactly, including case. A name not listed becomes Kind::other, so an
    // unfamiliar event is still delivered with its fields instead of being rejected.
    static const std::pair<std::string_view, Kind> names[] = {
        {"ready", Kind::ready},           {"frame", Kind::frame}, {"audio", Kind::audio},
        {"sceneReady", Kind::sceneReady}, {"alive", Kind::alive}, {"quality", Kind::quality},
        {"memory", Kind::memory},         {"error", Kind::error}, {"detached", Kind::detached},
    };
    for (const auto& [text, kind] : names) {
        if (name == text) {
            return kind;
        }
    }
    return Kind::other;
}

std::string SceneWire::Event::failureText() const {
    return "engine: " + message.value_or("error");
}

std::optional<SceneWire::Event> SceneWire::readEvent(const Message& message) {
    // A message with neither key as a string is no event at all. This check belongs here because
    // readEventFields never refuses: it would return an event with an empty name.
    if (!readString(message, "event") && !readString(message, "op")) {
        return std::nullopt;
    }
    return readEventFields(message);
}

SceneWire::Event SceneWire::readEventFields(const Message& message) {
    auto name = readString(message, "event");
    // "event" takes precedence, and "op" is consulted only when it is missing or not a string.
    if (!name) {
        name = readString(message, "op");
    }
    Event event;
    event.name = name.value_or("");
    event.display = readUnsigned64(message, "display").value_or(0);
    event.frame = readUnsigned64(message, "frame");
    event.message = readString(message, "message");
    return event;
}

// Only "op" is required. Each other field is read independently, so a bad one is left empty, or 0
// for the display, without losing the rest of the request.
std::optional<SceneWire::Request> SceneWire::readRequest(const Message& message) {
    auto op = readString(message, "op");
    if (!op) {
        return std::nullopt;
    }
    Request request;
    request.op = std::move(*op);
    request.display = readUnsigned64(message, "display").value_or(0);
    auto width = readDouble(message, "width");
    auto height = readDouble(message, "height");
    auto scale = readDouble(message, "scale");
    auto x = readDouble(message, "x");
    auto y = readDouble(message, "y");
    // A partial geometry is dropped whole, so no size can arrive without its scale or position.
    if (width && height && scale && x && y) {
        request.geometry = Geometry{*width, *height, *scale, *x, *y};
    }
    request.fps = readDouble(message, "fps");
    request.locale = readString(message, "locale");
    request.timeZone = readString(message, "timeZone");
    request.state = readString(message, "state");
    request.covered = readBool(message, "covered");
    if (const auto* audio = message.find("audio"); audio && audio->data()) {
        request.audio = decodeAudio(*audio->data());
    }
    // The bounds check also catches negative indexes: -1 is read as 2^64 - 1, which exceeds any
    // descriptor count, and the scene stays unset.
    if (auto index = readUnsigned64(message, "scene"); index && *index < message.descriptors.size()) {
        request.scene = message.descriptors[static_cast<std::size_t>(*index)];
    }
    return request;
}

Message SceneWire::contextReply(std::uint64_t context) {
    Message message;
    message.body["context"] = unsigned64(context);
    return message;
}

Message SceneWire::errorReply(const std::string& error) {
    Message message;
    message.body["error"] = error;
    return message;
}

Message SceneWire::event(const std::string& name, std::uint64_t display, std::optional<std::uint64_t> frame,
                         std::optional<std::string> text) {
    Message message;
    message.body["event"] = name;
    // Unlike the requests, an event states display 0 explicitly; the reader gets 0 either way.
    message.body["display"] = unsigned64(display);
    if (frame) {
        message.body["frame"] = unsigned64(*frame);
    }
    if (text) {
        message.body["message"] = std::move(*text);
    }
    return message;
}

Data SceneWire::encodeAudio(const AudioSpectrum& audio) {
    std::vector<std::uint8_t> bytes(audioByteCount);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(audio[i]);
        // Each float is written lowest byte first by shifting, so the layout does not depend on
        // the machine's byte order. 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F; the
        // value at index 1 fills bytes 4 to 7.
        for (std::size_t b = 0; b < 4; ++b) {
            bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    return Data(std::move(bytes));
}

std::optional<SceneWire::AudioSpectrum> SceneWire::decodeAudio(const Data& data) {
    // The exact length is required because the loops below index the bytes without further checks.
    // A shorter or longer block yields no spectrum rather than a partial one.
    if (data.size() != audioByteCount) {
        return std::nullopt;
    }
    const auto& bytes = data.bytes();
    AudioSpectrum audio{};
    for (std::size_t i = 0; i < audio.size(); ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            bits |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
        }
        audio[i] = std::bit_cast<float>(bits);
    }
    return audio;
}

} // namespace marivolt::wallpaper
