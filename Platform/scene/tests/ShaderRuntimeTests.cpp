/*
 * Runs shaders in the real runtime process and compares the pixels, sizes and error texts that
 * come back. A typical test starts a session with a hand-built archive, sends ticks, waits for the
 * matching "frame" event and then reads the surface. Scene time advances by the fixed 0.1 s step
 * set by RuntimeSession, not by the clock, so the expected colours can be computed from the number
 * of ticks. Within a test the steps build on one another: an added or removed tick shifts the
 * frame numbers and times checked after it.
 */
#include "Platform/scene/tests/SceneRuntimeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

using namespace platform;
using namespace platform::scene::testing;

namespace {

// Red runs with x, green with the scene time, blue is the tint setting's blue, alpha 1; a
// mode choice and a switch fill the top rows so their uniforms are checked too.
const char* const gradient = R"(#version 300 es
precision highp float;
uniform float u_time;
uniform vec2 u_resolution;
uniform vec3 setting_tint;
uniform int setting_mode;
uniform bool setting_on;
out vec4 color;
void main() {
    vec2 uv = gl_FragCoord.xy / u_resolution;
    color = vec4(uv.x, fract(u_time), setting_tint.b, 1.0);
    if (gl_FragCoord.y > u_resolution.y - 1.0) {
        color = vec4(float(setting_mode) / 4.0, setting_on ? 1.0 : 0.0, 0.0, 1.0);
    }
}
)";

// The defaults differ from what stateWith() sends ("c" and true), so the top-row checks fail if
// the state's settings are not applied.
const char* const settings = R"([
    {"name": "tint", "type": "color", "title": "Tint", "default": "#000000"},
    {"name": "mode", "type": "choice", "title": "Mode", "options": ["a", "b", "c"], "default": "a"},
    {"name": "on", "type": "boolean", "title": "On", "default": false}])";

// `extra` is pasted in just before the closing brace, so it must start with a comma when it is not
// empty.
std::string stateWith(const std::string& tint, const std::string& extra = "") {
    return R"({"clicks": false, "limits": {"framesPerSecond": 30, "renderScale": 1}, "settings": {"mode": "c", "on": true, "tint": ")" +
           tint + R"("}, "timeZone": "UTC")" + extra + "}";
}

// Makes a new archive at each call, because start() takes over the descriptor it is given.
int gradientArchive() {
    return writeArchive({{"manifest.json", manifest(R"({"language": "msl"})", "shader", settings)},
                         {"scene.metal", "// Metal source, not read on Linux\n"},
                         {"scene.frag", gradient}});
}

// The surface pixel (x, y), top row first, as the gradient draws it at `time`.
void expectGradient(const graphics::Image& image, double time, int blue) {
    const int width = image.width(), height = image.height();
    // Bottom left, centre and right edge. The last point uses row 1, since row 0 holds the mode
    // and switch colours instead of the gradient.
    for (const auto& [x, y] : {std::pair{0, height - 1}, {width / 2, height / 2}, {width - 1, 1}}) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const auto pixel = image.pixel(x, y);
        // Fragments are sampled at pixel centres: in an 80-pixel row, x = 40 gives 40.5 / 80 * 255
        // = 129.1. The tolerance of 1.5 leaves room for rounding to 8 bits.
        EXPECT_NEAR(pixel.r, (x + 0.5) / width * 255, 1.5);
        // Mirrors fract(u_time) in the shader: 0.3 s gives 76.5, and 1.3 s would give the same.
        EXPECT_NEAR(pixel.g, (time - std::floor(time)) * 255, 1.5);
        EXPECT_NEAR(pixel.b, blue, 1.5);
        EXPECT_EQ(pixel.a, 255);
    }
}

TEST(ShaderRuntime, DrawsTheShaderOnTicksAcrossDisplays) {
    RuntimeSession session;
    auto display0 = session.start(gradientArchive(), {40, 20, 2, 0, 0}, stateWith("#000040"));
    ASSERT_EQ(display0.error, "");
    // Checks the low 32 bits alone, so an identifier with bits just in its upper half would fail.
    ASSERT_NE(display0.context & 0xffffffffu, 0u);
    ASSERT_TRUE(display0.surface);

    // Nothing is drawn before a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(display0.surface->sequence(), 0u);

    // The first frame is at time 0, so four ticks draw 0, 0.1, 0.2 and 0.3 s.
    for (int i = 0; i < 4; ++i) {
        session.tick();
    }
    ASSERT_TRUE(session.waitFor("ready"));
    ASSERT_TRUE(session.waitFor("sceneReady"));
    const auto fourth = session.waitFor("frame", 0, 4);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->frame, std::optional<std::uint64_t>(4));
    auto frame = latest(*display0.surface);
    EXPECT_EQ(frame.sequence, 4u);
    ASSERT_EQ(frame.image.width(), 80); // 40 points at scale 2
    ASSERT_EQ(frame.image.height(), 40);
    expectGradient(frame.image, 0.3, 0x40); // three fixed steps of 0.1 s after the first frame
    // Image rows run from the top while gl_FragCoord.y runs from the bottom: row 0 of 40 has y =
    // 39.5, which passes the shader's test against 39.
    const auto top = frame.image.pixel(0, 0);
    EXPECT_NEAR(top.r, 2 / 4.0 * 255, 1.5); // "c" is the third option
    EXPECT_EQ(top.g, 255);                  // the switch is on

    // A colour setting changed through "state" reaches the next frame.
    ipc::Message state;
    state.body["state"] = stateWith("#0000ff");
    // Sent ahead of the tick, so the fifth frame, at 0.4 s, is the first with the new tint.
    session.send("state", 0, std::move(state));
    session.tick();
    ASSERT_TRUE(session.waitFor("frame", 0, 5));
    expectGradient(latest(*display0.surface).image, 0.4, 255);

    // A second display, its own context and size; a smaller render scale in its limits.
    auto display1 = session.attach(1, {30, 10, 1, 100, 0},
                                   R"({"limits": {"renderScale": 0.5}, "settings": {"tint": "#000000"}})");
    ASSERT_EQ(display1.error, "");
    ASSERT_NE(display1.context, 0u);
    EXPECT_NE(display1.context, display0.context);
    session.tick(1);
    ASSERT_TRUE(session.waitFor("ready", 1));
    frame = latest(*display1.surface);
    // 30 x 10 points at scale 1, times the render scale of 0.5, make 15 x 5 pixels.
    EXPECT_EQ(frame.image.width(), 15);
    EXPECT_EQ(frame.image.height(), 5);
    // Time 0 although display 0 has reached 0.4 s: a display's scene time starts with its own
    // first frame.
    expectGradient(frame.image, 0, 0);

    // A resize of display 0 changes its next frame's size.
    ipc::Message resize = RuntimeSession::withGeometry("resize", {50, 30, 1, 0, 0}, "");
    // withGeometry() writes a "state" key in any case; it is removed so that the resize carries no
    // state at all.
    resize.body.erase("state");
    session.send("resize", 0, std::move(resize));
    session.tick();
    ASSERT_TRUE(session.waitFor("frame", 0, 6));
    frame = latest(*display0.surface);
    EXPECT_EQ(frame.image.width(), 50);
    EXPECT_EQ(frame.image.height(), 30);
    // The resize restarts nothing: time moves on to 0.5 s and the blue tint from the earlier state
    // still holds.
    expectGradient(frame.image, 0.5, 255);

    // After "detach" display 1 draws no more; display 0 goes on.
    session.send("detach", 1);
    // The tick for the detached display goes out before display 0's. Once display 0's seventh
    // frame has arrived, the counts for display 1 can be checked without a sleep.
    session.tick(1);
    session.tick();
    ASSERT_TRUE(session.waitFor("frame", 0, 7));
    EXPECT_EQ(session.countOf("frame", 1), 1u);
    EXPECT_EQ(display1.surface->sequence(), 1u);
    EXPECT_EQ(session.countOf("audio", 0), 0u); // this scene does not listen
}

TEST(ShaderRuntime, AudioTicksDriveAShaderThatReadsTheSpectrum) {
    const char* shader = R"(#version 300 es
precision highp float;
uniform float u_audio[132];
out vec4 color;
void main() { color = vec4(u_audio[5], u_audio[131], 0.0, 1.0); }
)";
    RuntimeSession session;
    auto opened = session.start(
        writeArchive({{"manifest.json", manifest()}, {"scene.metal", ""}, {"scene.frag", shader}}),
        {8, 8, 1, 0, 0});
    ASSERT_EQ(opened.error, "");
    session.tick();
    // A shader that reads u_audio makes the runtime send "audio"; the gradient test checks that a
    // scene without it causes no such event.
    ASSERT_TRUE(session.waitFor("audio"));
    EXPECT_EQ(latest(*opened.surface).image.pixel(3, 3).r, 0); // zeros without a spectrum
    // 132 floats of 4 bytes. Index 5 starts at byte 20 and index 131 at byte 524, so the second
    // value fills the last four bytes and shows that the whole array arrives.
    std::vector<std::uint8_t> bytes(528);
    const float values[2] = {0.5f, 0.25f};
    std::memcpy(bytes.data() + 5 * 4, &values[0], 4);
    std::memcpy(bytes.data() + 131 * 4, &values[1], 4);
    session.tick(0, foundation::Data(std::move(bytes)));
    ASSERT_TRUE(session.waitFor("frame", 0, 2));
    const auto pixel = latest(*opened.surface).image.pixel(3, 3);
    // 0.5 * 255 = 127.5 and 0.25 * 255 = 63.75, hence 128 and 64 with a tolerance of 1 for
    // rounding.
    EXPECT_NEAR(pixel.r, 128, 1);
    EXPECT_NEAR(pixel.g, 64, 1);
}

TEST(ShaderRuntime, PassesFeedEachOtherAtTheirOwnSize) {
    // Pass 0 at half size writes its own resolution; pass 1 shows it through u_previous.
    const char* first = R"(#version 300 es
precision highp float;
uniform vec2 u_resolution;
out vec4 color;
void main() { color = vec4(u_resolution.x / 255.0, u_resolution.y / 255.0, 0.5, 1.0); }
)";
    const char* second = R"(#version 300 es
precision highp float;
uniform sampler2D u_previous;
uniform vec2 u_resolution;
uniform vec2 u_previousResolution;
out vec4 color;
void main() {
    color = texture(u_previous, gl_FragCoord.xy / u_resolution);
    color.b = u_previousResolution.x / 255.0;
}
)";
    RuntimeSession session;
    // With several passes the sources are named by index, scene.0.frag and scene.1.frag. An empty
    // pass object keeps the full size.
    auto opened = session.start(
        writeArchive({{"manifest.json", manifest(R"({"language": "msl", "passes": [{"scale": 0.5}, {}]})")},
                      {"scene.metal", ""},
                      {"scene.0.frag", first},
                      {"scene.1.frag", second}}),
        {40, 20, 1, 0, 0});
    ASSERT_EQ(opened.error, "");
    session.tick();
    ASSERT_TRUE(session.waitFor("frame"));
    const auto image = latest(*opened.surface).image;
    ASSERT_EQ(image.width(), 40);
    const auto pixel = image.pixel(20, 10);
    // Pass 0 runs at 20 x 10, half of 40 x 20, and stores those numbers as red and green. Blue
    // must be 20 from u_previousResolution; pass 0's own blue of 0.5 would show as about 128.
    EXPECT_EQ(pixel.r, 20);
    EXPECT_EQ(pixel.g, 10);
    EXPECT_EQ(pixel.b, 20);
}

TEST(ShaderRuntime, ACompileErrorIsReportedWithTheCompilersLine) {
    RuntimeSession session;
    auto opened =
        session.start(writeArchive({{"manifest.json", manifest()},
                                    {"scene.metal", ""},
                                    {"scene.frag", "#version 300 es\nprecision highp float;\nout vec4 "
                                                   "color;\nvoid main() { color = undefined_name; }\n"}}),
                      {8, 8, 1, 0, 0});
    // The failure is awaited as an event; the reply to "start" is not checked here.
    const auto error = session.waitFor("error");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("scene.frag: "), std::string::npos) << error->message;
    EXPECT_NE(error->message.find("undefined_name"), std::string::npos) << error->message;
    session.tick();
    // A frame that must not come has no event to wait for, so the test gives it 100 ms before
    // counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(session.countOf("frame", 0), 0u);
}

TEST(ShaderRuntime, StartRefusesScenesItCannotPlay) {
    std::string whole;
    {
        const int fd = gradientArchive();
        // Seeking to the end yields the size; pread() then reads from offset 0 without moving the
        // file offset.
        whole.resize(std::size_t(::lseek(fd, 0, SEEK_END)));
        EXPECT_EQ(::pread(fd, whole.data(), whole.size(), 0), ssize_t(whole.size()));
        ::close(fd);
    }
    // Makes an archive of the first `bytes` bytes of a valid one. 14 bytes are the magic (8), a
    // name length (4) and two letters of "manifest.json", so the error can name no entry. Dropping
    // the last 3 bytes cuts the content of scene.frag, whose name has been read by then.
    auto cutShort = [&](std::size_t bytes) {
        const int fd = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, whole.data(), bytes), ssize_t(bytes));
        return fd;
    };
    // `archive` is a function so that a descriptor is made when its case runs and goes straight to
    // start().
    struct Case {
        const char* name;
        std::function<int()> archive;
        std::string error;
    };
    const Case cases[] = {
        {"no rendition",
         [] {
             return writeArchive({{"manifest.json", manifest()}, {"scene.metal", "kernel"}});
         },
         "no GLSL rendition (scene.frag) in this shader package"},
        {"no rendition of a pass",
         [] {
             return writeArchive({{"manifest.json", manifest(R"({"language": "msl", "passes": [{}, {}]})")},
                                  {"scene.metal", ""},
                                  {"scene.0.frag", gradient}});
         },
         "no GLSL rendition (scene.1.frag) in this shader package"},
        {"cut short in the last entry", [&] { return cutShort(whole.size() - 3); },
         "the scene archive is cut short (scene.frag)"},
        {"cut short in a name", [&] { return cutShort(14); }, "the scene archive is cut short"},
        {"another kind",
         [] {
             return writeArchive({{"manifest.json", manifest("null", "threejs")}, {"scene.js", ""}});
         },
         "not a shader package (type threejs)"},
        {"a name outside the package",
         [] {
             return writeArchive({{"manifest.json", manifest()}, {"../scene.frag", gradient}});
         },
         "the scene archive holds a name outside the package"},
        {"render scale out of range",
         [] {
             // There is no shader source here either, so the expected text also fixes the order:
             // the manifest's options are checked before the renditions are looked for.
             return writeArchive({{"manifest.json", manifest(R"({"language": "msl", "renderScale": 2})")}});
         },
         "shader.renderScale must be 0.25–1"},
        {"no magic",
         [] {
             const int fd = writeArchive({});
             // Overwrites the 8 bytes of magic in place, changing the last character and nothing
             // else.
             EXPECT_EQ(::pwrite(fd, "FESCENE2", 8, 0), 8);
             return fd;
         },
         "the scene archive has no FESCENE1 magic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A session per case, so that one refusal cannot influence the next.
        RuntimeSession session;
        auto opened = session.start(c.archive(), {8, 8, 1, 0, 0});
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.context, 0u);
    }
}

// The variable is set just while the session is created and removed at once, so sessions made
// later in this test program do not inherit it. The failure must come back in the reply to
// "start".
TEST(ShaderRuntime, StartNamesTheEGLFailure) {
    // Without any EGL vendor library the client has no surfaceless platform to offer.
    ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl-vendor.json", 1);
    RuntimeSession session; // the runtime inherits the environment as it is now
    ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    auto opened = session.start(gradientArchive(), {8, 8, 1, 0, 0});
    EXPECT_EQ(opened.error, "EGL: EGL_MESA_platform_surfaceless is not available");
    EXPECT_EQ(opened.context, 0u);
}

// u_date.z is the day and u_date.w the seconds since midnight: 13:45 is 49500 s, and 49500 / 3600
// rounded down is 13. Dividing by 255 makes the 8-bit channel hold the number itself.
TEST(ShaderRuntime, TheDateUniformFollowsTheStatesTimeZone) {
    // Red is the day of the month, green the hour, in the zone of each display's state.
    const char* shader = R"(#version 300 es
precision highp float;
uniform vec4 u_date;
out vec4 color;
void main() { color = vec4(u_date.z / 255.0, floor(u_date.w / 3600.0) / 255.0, 0.0, 1.0); }
)";
    RuntimeSession session;
    auto display0 = session.start(
        writeArchive({{"manifest.json", manifest()}, {"scene.metal", ""}, {"scene.frag", shader}}),
        {4, 4, 1, 0, 0}, R"({"timeZone": "Etc/GMT-14"})");
    ASSERT_EQ(display0.error, "");
    auto display1 = session.attach(1, {4, 4, 1, 0, 0}, R"({"timeZone": "../../etc/passwd"})");
    ASSERT_EQ(display1.error, "");
    const std::time_t now = std::time(nullptr);
    session.tick();
    session.tick(1);
    ASSERT_TRUE(session.waitFor("frame", 0));
    ASSERT_TRUE(session.waitFor("frame", 1));
    std::tm ahead{};
    // Adding the offset and converting as UTC gives the zone's wall clock without touching TZ. At
    // 20:00 UTC on the 3rd it yields the 4th at 10:00, so a wrong zone can show in the day as well
    // as in the hour.
    const std::time_t shifted = now + 14 * 3600; // Etc/GMT-14 is UTC+14
    ::gmtime_r(&shifted, &ahead);
    const auto pixel = latest(*display0.surface).image.pixel(1, 1);
    EXPECT_EQ(pixel.r, ahead.tm_mday);
    EXPECT_EQ(pixel.g, ahead.tm_hour);
    // A zone that is no plain identifier is not looked up: the system's own zone stands.
    const char* saved = std::getenv("TZ");
    // Copied because the pointer from getenv() may not survive the change to the environment.
    // `saved` itself is used afterwards just to tell an unset TZ from an empty one.
    const std::string savedZone = saved ? saved : "";
    ::unsetenv("TZ");
    ::tzset();
    // localtime_r() need not re-read TZ by itself, which is why tzset() comes before it and again
    // after the restore.
    std::tm local{};
    ::localtime_r(&now, &local);
    if (saved) {
        ::setenv("TZ", savedZone.c_str(), 1);
    }
    ::tzset();
    const auto other = latest(*display1.surface).image.pixel(1, 1);
    EXPECT_EQ(other.r, local.tm_mday);
    EXPECT_EQ(other.g, local.tm_hour);
}

} // namespace
