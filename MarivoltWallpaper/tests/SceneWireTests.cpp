/*
 * Checks the messages that pass between the agent and the scene runtime by sending them through a
 * real socket pair and reading them on the other end. Messages are made by SceneWire's builders,
 * or by hand through body() when a malformed one is needed, then go through WireLoop and into the
 * matching reader. Three directions of use are covered: requests with their ticks, replies and
 * events. The tables pin down what the readers do with missing keys, wrong types and numbers
 * beyond the signed 64-bit range.
 */
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"
#include "Platform/ipc/Wire.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using marivolt::wallpaper::SceneWire;
using platform::foundation::Data;
using platform::foundation::PropertyList;
using platform::ipc::FileDescriptor;
using platform::ipc::Message;

namespace {

// Sends a message through a real socket pair, as it travels between the two processes.
class WireLoop {
public:
    // SOCK_SEQPACKET keeps message boundaries, so one send matches one receive. EXPECT is used
    // because ASSERT returns from the function, which a constructor does not allow.
    WireLoop() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_), 0); }
    ~WireLoop() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    // Sending and receiving happen on one thread, which works as long as the message fits into the
    // socket's buffer. If nothing arrives the caller gets an empty message, and the test goes on
    // to fail in its own checks instead of crashing.
    Message travel(const Message& message) {
        platform::ipc::wire::Frame frame;
        frame.message = message;
        platform::ipc::wire::send(ends_[0], frame);
        auto received = platform::ipc::wire::receive(ends_[1]);
        EXPECT_TRUE(received);
        return received ? received->message : Message{};
    }

private:
    // With -1 the destructor's close calls touch no real descriptor when the pair could not be
    // made.
    int ends_[2] = {-1, -1};
};

// Builds messages that SceneWire's own builders would not give, such as a number stored as text.
Message body(PropertyList::Dictionary dictionary) {
    Message message;
    message.body = std::move(dictionary);
    return message;
}

// The value is 9223372036854775809, above the signed 64-bit maximum, so a reader that passes
// through a signed integer must restore it exactly. Its low 32 bits are 1, which the reply test
// relies on.
constexpr std::uint64_t big = (std::uint64_t{1} << 63) + 1; // the top bit set

// The negative origin and the fractions would expose a lost sign or rounding to whole numbers. The
// fractions .5 and .25 are exact in binary, so plain equality is enough.
const SceneWire::Geometry geometry{1512.0, 982.5, 2.0, -1512.0, 40.25};

TEST(SceneWireTest, AgentMessagesReachTheRuntimeAsBuilt) {
    WireLoop loop;
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    struct stat sent {};
    ::fstat(::fileno(file), &sent);

    // The message gets its own duplicate of the descriptor, so the test can close its file while
    // the received one stays open.
    auto start = SceneWire::readRequest(loop.travel(SceneWire::start(
        FileDescriptor::duplicate(::fileno(file)), geometry, "de-CH", "Europe/Zurich", R"({"a":1})")));
    // Closing before the first ASSERT on the result means the file is released even when the test
    // stops there.
    std::fclose(file);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->op, "start");
    // start takes neither a display nor a frame rate, so this and the rate below are what the
    // reader reports for a request built without them.
    EXPECT_EQ(start->display, 0u);
    EXPECT_EQ(start->geometry, geometry);
    EXPECT_EQ(start->fps, 30.0);
    EXPECT_EQ(start->locale, "de-CH");
    EXPECT_EQ(start->timeZone, "Europe/Zurich");
    EXPECT_EQ(start->state, R"({"a":1})");
    ASSERT_TRUE(start->scene.isValid());
    struct stat received {};
    ::fstat(start->scene.get(), &received);
    EXPECT_EQ(received.st_ino, sent.st_ino); // the same open file, not a copy

    struct Case {
        const char* name;
        Message message;
        std::string op;
        std::uint64_t display;
        // Display 0 is expressed by leaving the key out, and the reader turns a missing key back
        // into 0.
        bool hasDisplayKey;
    };
    const Case cases[] = {
        {"attach", SceneWire::attach(3, geometry, "{}"), "attach", 3, true},
        {"detach", SceneWire::detach(7), "detach", 7, true},
        {"resize of display 0", SceneWire::resize(0, geometry), "resize", 0, false},
        {"resize", SceneWire::resize(2, geometry), "resize", 2, true},
        {"state of display 0", SceneWire::state(0, "{}"), "state", 0, false},
        {"state of a display with the top bit set", SceneWire::state(big, "{}"), "state", big, true},
        {"tick of display 0", SceneWire::tick(0, true, std::nullopt), "tick", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message arrived = loop.travel(c.message);
        // This looks at the raw message, since the read request shows 0 for a display in both
        // cases, missing key or stored zero.
        EXPECT_EQ(arrived.find("display") != nullptr, c.hasDisplayKey);
        auto request = SceneWire::readRequest(arrived);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->op, c.op);
        EXPECT_EQ(request->display, c.display);
    }
    // Attach and detach refuse display 0, while resize, state and tick accept it. A start without
    // a valid scene descriptor is refused as well. All three throw while building, before anything
    // is sent.
    EXPECT_THROW(SceneWire::attach(0, geometry, "{}"), std::invalid_argument);
    EXPECT_THROW(SceneWire::detach(0), std::invalid_argument);
    EXPECT_THROW(SceneWire::start(FileDescriptor(), geometry, "en", "UTC", "{}"), std::invalid_argument);
}

TEST(SceneWireTest, TheTickCarriesCoverageAndA528ByteLittleEndianSpectrum) {
    WireLoop loop;
    SceneWire::AudioSpectrum spectrum{};
    // 528 bytes at 4 bytes per float make 132 values. They rise from 0 to 131/131 = 1, so values
    // that were shifted or swapped on the way would be noticed.
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        spectrum[i] = static_cast<float>(i) / 131.0f;
    }
    // Slot 0 gets 1.0f because its bit pattern, 0x3f800000, makes the byte order visible in the
    // first four bytes.
    spectrum[0] = 1.0f;
    const Message arrived = loop.travel(SceneWire::tick(4, false, spectrum));
    const auto* audio = arrived.find("audio");
    ASSERT_TRUE(audio && audio->data());
    ASSERT_EQ(audio->data()->size(), 528u);
    const auto& bytes = audio->data()->bytes();
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f})); // 1.0f, least significant byte first
    auto request = SceneWire::readRequest(arrived);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->covered, false);
    // The floats travel as raw bytes, so exact equality holds without a tolerance.
    EXPECT_EQ(request->audio, spectrum);

    // A tick without a spectrum leaves the key out altogether instead of sending empty data.
    EXPECT_EQ(loop.travel(SceneWire::tick(4, true, std::nullopt)).find("audio"), nullptr);
    // Any other length is no spectrum.
    EXPECT_FALSE(SceneWire::decodeAudio(Data(std::vector<std::uint8_t>(527))));
    // One byte too few and one too many are both refused, so neither a cut nor a padded spectrum
    // is read in part.
    EXPECT_FALSE(SceneWire::decodeAudio(Data(std::vector<std::uint8_t>(529))));
}

TEST(SceneWireTest, RepliesGiveTheContextsLow32BitsOrTheFailure) {
    WireLoop loop;
    struct Case {
        const char* name;
        Message reply;
        std::optional<std::uint32_t> context;
        std::optional<std::string> failure; // as "start"
    };
    // Only the low 32 bits count, and 0 means no context: 2^32 leaves 0 and fails, 2^32 + 5 leaves
    // 5, and the value with the top bit set leaves 1. Without a context the failure quotes a
    // string error if there is one, and otherwise says "no context".
    const Case cases[] = {
        {"a context", SceneWire::contextReply(7), 7, std::nullopt},
        {"2^32 is no context", SceneWire::contextReply(std::uint64_t{1} << 32), std::nullopt,
         "engine start: no context"},
        {"the high bits are dropped", SceneWire::contextReply((std::uint64_t{1} << 32) + 5), 5, std::nullopt},
        {"the top bit set", SceneWire::contextReply(big), 1, std::nullopt},
        {"zero with an error", body({{"context", 0}, {"error", "no GPU"}}), std::nullopt,
         "engine start: no GPU"},
        {"an error alone", SceneWire::errorReply("bad archive"), std::nullopt, "engine start: bad archive"},
        {"a context as text counts as missing", body({{"context", "7"}}), std::nullopt,
         "engine start: no context"},
        {"a context as a real counts as missing", body({{"context", 7.0}}), std::nullopt,
         "engine start: no context"},
        {"an error that is no string", body({{"error", 3}}), std::nullopt, "engine start: no context"},
        {"nothing", body({}), std::nullopt, "engine start: no context"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message arrived = loop.travel(c.reply);
        EXPECT_EQ(SceneWire::readReply(arrived).context, c.context);
        EXPECT_EQ(SceneWire::replyFailure(arrived, "start"), c.failure);
    }
    // The second argument only names the step in the text, so the same reply reads differently for
    // attach and start.
    EXPECT_EQ(SceneWire::replyFailure(SceneWire::errorReply("timed out"), "attach"),
              "engine attach: timed out");
}

TEST(SceneWireTest, EventsAreReadByNameDisplayAndFrame) {
    WireLoop loop;
    using Kind = SceneWire::Event::Kind;
    struct Case {
        const char* name;
        Message event;
        std::optional<std::string> eventName;
        Kind kind;
        std::uint64_t display;
        std::optional<std::uint64_t> frame;
    };
    // The name is the string under "event", else the string under "op", else there is no event at
    // all. Wrong types are treated as missing keys and do not reject the message: "3" as a display
    // gives 0, and 1.5 as a frame gives none.
    const Case cases[] = {
        {"built by the runtime", SceneWire::event("frame", 2, big, std::nullopt), "frame", Kind::frame, 2,
         big},
        {"no display is display 0", body({{"event", "ready"}}), "ready", Kind::ready, 0, std::nullopt},
        {"op when event is missing", body({{"op", "audio"}, {"display", 1}}), "audio", Kind::audio, 1,
         std::nullopt},
        {"event wins over op", body({{"event", "alive"}, {"op", "frame"}}), "alive", Kind::alive, 0,
         std::nullopt},
        {"an event that is no string counts as missing", body({{"event", 5}, {"op", "memory"}}), "memory",
         Kind::memory, 0, std::nullopt},
        {"a display that is no integer is display 0", body({{"event", "quality"}, {"display", "3"}}),
         "quality", Kind::quality, 0, std::nullopt},
        {"a frame that is no integer is no frame", body({{"event", "frame"}, {"frame", 1.5}}), "frame",
         Kind::frame, 0, std::nullopt},
        {"detached", body({{"event", "detached"}, {"display", 4}}), "detached", Kind::detached, 4,
         std::nullopt},
        {"sceneReady", body({{"event", "sceneReady"}}), "sceneReady", Kind::sceneReady, 0, std::nullopt},
        {"an unknown name", body({{"event", "sparkle"}}), "sparkle", Kind::other, 0, std::nullopt},
        {"no name at all", body({{"display", 1}}), std::nullopt, Kind::other, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = SceneWire::readEvent(loop.travel(c.event));
        ASSERT_EQ(event.has_value(), c.eventName.has_value());
        // A row without a name has no event to look into, so the remaining checks are skipped.
        if (!event) {
            continue;
        }
        EXPECT_EQ(event->name, *c.eventName);
        EXPECT_EQ(event->kind(), c.kind);
        EXPECT_EQ(event->display, c.display);
        EXPECT_EQ(event->frame, c.frame);
    }
    // An error event without a text of its own falls back to its name.
    EXPECT_EQ(SceneWire::readEvent(body({{"event", "error"}}))->failureText(), "engine: error");
    EXPECT_EQ(
        SceneWire::readEvent(SceneWire::event("error", 0, std::nullopt, "shader failed"))->failureText(),
        "engine: shader failed");
}

} // namespace
