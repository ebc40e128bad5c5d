/*
 * Turns messages into per-display state and drawn frames, all displays sharing one renderer and
 * one scene. A message enters through handle, which picks the operation; start must succeed in
 * loading the scene before the others have any effect, since open needs the renderer that start
 * makes. Both start and attach go through open, which answers the request itself on success and on
 * failure. A tick then advances that display's own clock, gathers the frame's inputs, draws into
 * its surface and reports the result through event.
 */
#include "Platform/scene/ShaderRuntime.hpp"

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform::scene {

using foundation::PropertyList;
using ipc::Message;

namespace {

// Gives no value both when the key is absent and when its value can't be read as a real, so
// callers test one optional for either case.
std::optional<double> readDouble(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    return value ? value->real() : std::nullopt;
}

std::optional<std::string> readString(const Message& message, std::string_view key) {
    const auto* value = message.find(key);
    return value && value->string() ? std::optional<std::string>(*value->string()) : std::nullopt;
}

// A missing or non-integer "display" reads as 0, so a message that names no display acts on
// display 0.
std::uint64_t readDisplay(const Message& message) {
    const auto* value = message.find("display");
    return value && value->integer() ? static_cast<std::uint64_t>(*value->integer()) : 0;
}

// The local date and time in `zone` (the process's own when empty or not a plain identifier):
// year, month, day, seconds since midnight.
std::array<float, 4> localDate(const std::string& zone) {
    // Starts as a non-empty value so that a first call with an empty zone still enters the branch
    // below. TZ belongs to the whole process, so the last zone applied is remembered here and the
    // environment changes only when a call asks for a different one, as when displays with
    // different zones tick in turn.
    static std::string current = "\x01";
    if (zone != current) {
        current = zone;
        if (isTimeZoneIdentifier(zone)) {
            ::setenv("TZ", zone.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // For example, 01:30:15 and half a second gives 3600 + 1800 + 15 + 0.5 = 5415.5. On the next
    // line, tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
    return {float(local.tm_year + 1900), float(local.tm_mon + 1), float(local.tm_mday), float(seconds)};
}

} // namespace

ShaderRuntime::ShaderRuntime(Environment environment) : environment_(std::move(environment)) {}
ShaderRuntime::~ShaderRuntime() {
    displays_.clear(); // the targets go before the context
    renderer_.reset();
}

// Leaves out "frame" and "message" when they have no value, instead of sending empty ones. Without
// a send callback the event is dropped.
void ShaderRuntime::event(const char* name, std::uint64_t display, std::optional<std::uint64_t> frame,
                          std::optional<std::string> text) {
    Message message;
    message.body["event"] = name;
    message.body["display"] = static_cast<std::int64_t>(display);
    if (frame) {
        message.body["frame"] = static_cast<std::int64_t>(*frame);
    }
    if (text) {
        message.body["message"] = *text;
    }
    if (environment_.send) {
        environment_.send(std::move(message));
    }
}

// Draws numbers until one is held by no current display. The range starts at 1, so 0 is never
// given out; a detached display's number may come up again.
std::uint32_t ShaderRuntime::newContext() {
    static std::random_device device;
    for (;;) {
        const std::uint32_t context = std::uniform_int_distribution<std::uint32_t>(1, 0xffffffffu)(device);
        bool used = false;
        for (const auto& [number, display] : displays_) {
            used = used || display.context == context;
        }
        if (!used) {
            return context;
        }
    }
}

void ShaderRuntime::handle(const Message& message, std::optional<ipc::Reply> reply) {
    const auto op = readString(message, "op");
    if (!op) {
        return;
    }
    // Handled ahead of the started check, as it is the one operation allowed before it. Both start
    // and attach do nothing without a reply, because their result travels in it.
    if (*op == "start") {
        if (reply) {
            start(message, std::move(*reply));
        }
        return;
    }
    if (!started_) {
        if (reply) {
            reply->send([] {
                Message answer;
                answer.body["error"] = "the scene has not been started";
                return answer;
            }());
        }
        return;
    }
    const std::uint64_t number = readDisplay(message);
    if (*op == "attach") {
        if (reply) {
            attach(number, message, std::move(*reply));
        }
        return;
    }
    const auto found = displays_.find(number);
    if (found == displays_.end()) {
        return; // detached, or never attached
    }
    Display& display = found->second;
    if (*op == "detach") {
        // Display 0 can't be detached; it lasts as long as the runtime. The erase ends the life of
        // the `display` reference, so nothing may use it afterwards.
        if (number != 0) {
            displays_.erase(found);
        }
    } else if (*op == "resize") {
        const auto width = readDouble(message, "width"), height = readDouble(message, "height"),
                   scale = readDouble(message, "scale"), x = readDouble(message, "x"),
                   y = readDouble(message, "y");
        // All five numbers must be present or the old geometry stays whole. Nothing is redrawn
        // here: the next tick works out the pixel size afresh.
        if (width && height && scale && x && y) {
            display.geometry = {*width, *height, *scale, *x, *y};
        }
    } else if (*op == "state") {
        if (const auto state = readString(message, "state")) {
            display.state.apply(*state);
        }
    } else if (*op == "tick") {
        tick(number, display, message);
    }
}

// Multiplies the point size by three factors: the display's scale, its state's render scale and
// the scene's. A width of 1920 points with factors 2, 0.5 and 1 gives 1920 pixels.
std::pair<int, int> ShaderRuntime::pixelSize(const Display& display) const {
    const double factor =
        display.geometry.scale * display.state.renderScale * (scene_ ? scene_->renderScale : 1.0);
    auto side = [&](double points) {
        // The finite test must come before the conversion, since turning NaN into an int is
        // undefined; NaN and infinity become 1. Other sizes are held between 1 and the largest
        // side a shared surface allows.
        const double pixels = std::round(points * factor);
        return std::isfinite(pixels) ? int(std::clamp(pixels, 1.0, double(graphics::shared_surface::maxSide)))
                                     : 1;
    };
    return {side(display.geometry.width), side(display.geometry.height)};
}

// Builds the display in a local variable and stores it only once its surface and target exist, so
// a failure leaves displays_ unchanged. Each path sends exactly one answer, so callers must not
// use the reply again.
bool ShaderRuntime::open(std::uint64_t number, const Message& message, ipc::Reply& reply) {
    auto fail = [&](const std::string& text) {
        Message answer;
        answer.body["error"] = text;
        reply.send(std::move(answer));
        return false;
    };
    const auto width = readDouble(message, "width"), height = readDouble(message, "height"),
               scale = readDouble(message, "scale"), x = readDouble(message, "x"),
               y = readDouble(message, "y");
    // Written as !(value > 0) so that NaN is refused along with zero and negatives.
    if (!width || !height || !scale || !x || !y || !(*width > 0) || !(*height > 0) || !(*scale > 0)) {
        return fail("the display needs a positive width, height and scale");
    }
    Display display;
    display.geometry = {*width, *height, *scale, *x, *y};
    if (const auto state = readString(message, "state")) {
        display.state.apply(*state);
    }
    // The message's zone is only a fallback for a state that names none. The state has to be
    // applied first, both for this test and because its render scale feeds the pixel size below.
    if (const auto zone = readString(message, "timeZone"); zone && display.state.timeZone.empty()) {
        display.state.timeZone = *zone;
    }
    display.context = newContext();
    try {
        const auto [pixelsWide, pixelsHigh] = pixelSize(display);
        display.surface = std::make_unique<graphics::SharedSurfaceWriter>(pixelsWide, pixelsHigh);
        display.target = renderer_->makeTarget();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    Message answer;
    answer.body["context"] = static_cast<std::int64_t>(display.context);
    // The position of the surface's descriptor within the answer's descriptors, just as "scene" is
    // a position in the start message's.
    answer.body["surface"] = static_cast<std::int64_t>(0);
    answer.descriptors.push_back(ipc::FileDescriptor::duplicate(display.surface->descriptor()));
    displays_[number] = std::move(display);
    reply.send(std::move(answer));
    return true;
}

void ShaderRuntime::start(const Message& message, ipc::Reply reply) {
    auto fail = [&](const std::string& text) {
        Message answer;
        answer.body["error"] = text;
        reply.send(std::move(answer));
    };
    if (started_) {
        return fail("the scene is already started");
    }
    const auto* index = message.find("scene");
    if (!index || !index->integer() || *index->integer() < 0 ||
        std::size_t(*index->integer()) >= message.descriptors.size()) {
        return fail("start carries no scene archive");
    }
    const int archiveFd = message.descriptors[std::size_t(*index->integer())].get();
    try {
        const SceneArchiveReader archive(archiveFd);
        scene_ = ShaderScene::load(archive);
        renderer_ = std::make_unique<ShaderRenderer>();
    } catch (const std::exception& error) {
        // started_ is still false here, so another start may follow a failed load.
        scene_.reset();
        return fail(error.what());
    }
    // A compile failure doesn't fail the start: the display is still opened and answered, and the
    // error goes out as an event after the reply. The text is kept so that attach can report it
    // for later displays and tick can skip drawing.
    compileFailure_ = renderer_->compile(*scene_);
    started_ = true;
    if (!open(0, message, reply)) {
        return;
    }
    if (compileFailure_) {
        event("error", 0, std::nullopt, *compileFailure_);
    }
}

void ShaderRuntime::attach(std::uint64_t number, const Message& message, ipc::Reply reply) {
    // Numbers must rise above the highest one present, which is the map's last key. With displays
    // 0 and 2, a request for 1 is refused and 3 is accepted.
    if (number == 0 || displays_.count(number) ||
        (!displays_.empty() && number <= displays_.rbegin()->first)) {
        Message answer;
        answer.body["error"] = "display " + std::to_string(number) + " cannot be attached";
        reply.send(std::move(answer));
        return;
    }
    if (open(number, message, reply) && compileFailure_) {
        event("error", number, std::nullopt, *compileFailure_);
    }
}

// Draws one frame and sends its events. After a compile failure or an earlier draw failure it
// returns at once, leaving the display's clock and frame count alone.
void ShaderRuntime::tick(std::uint64_t number, Display& display, const Message& message) {
    if (compileFailure_ || display.failed) {
        return;
    }
    const auto now = environment_.now();
    double step = 0;
    if (environment_.fixedTimeStep) {
        // The first tick has no previous one to measure from, so its step is 0 and the first frame
        // is drawn at time 0.
        step = display.lastTick ? *environment_.fixedTimeStep : 0;
    } else if (display.lastTick) {
        step = std::chrono::duration<double>(now - *display.lastTick).count();
    }
    display.lastTick = now;
    // After a 10 second pause the scene moves on by 0.25 seconds. The lower bound keeps time from
    // running backwards.
    display.time += std::clamp(step, 0.0, maxTimeStep);

    ShaderFrameInputs inputs;
    inputs.time = display.time;
    inputs.frame = display.frames;
    inputs.state = &display.state;
    if (const auto* covered = message.find("covered"); covered && covered->boolean()) {
        inputs.covered = *covered->boolean();
    }
    // 528 bytes are the 132 floats of the audio input at 4 bytes each. Data of another size is
    // ignored and the input stays all zeros.
    if (const auto* audio = message.find("audio"); audio && audio->data() && audio->data()->size() == 528) {
        for (std::size_t i = 0; i < inputs.audio.size(); ++i) {
            std::uint32_t bits = 0;
            const std::uint8_t* bytes = audio->data()->data() + i * 4;
            // Assembles the float's bits lowest byte first, whatever the machine's byte order: 00
            // 00 80 3F becomes 0x3F800000, which is 1.0.
            bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                   std::uint32_t(bytes[3]) << 24;
            std::memcpy(&inputs.audio[i], &bits, 4);
        }
    }
    inputs.date = localDate(display.state.timeZone);
    const auto [width, height] = pixelSize(display);
    if (display.state.clicks && environment_.pointer) {
        if (const auto point = environment_.pointer()) {
            // Maps screen points to target pixels. On a display at x 100, 800 points wide and
            // drawn 1600 pixels wide, a pointer at 150 lands at (150 - 100) * 2 = 100. Outside the
            // display the pointer keeps its default of -1, -1.
            const double perPointX = width / display.geometry.width,
                         perPointY = height / display.geometry.height;
            const double localX = (point->x - display.geometry.x) * perPointX;
            const double localY = (point->y - display.geometry.y) * perPointY;
            if (localX >= 0 && localY >= 0 && localX < width && localY < height) {
                // Flips y to the bottom-left origin the inputs use: 200 pixels down a 1200 pixel
                // target becomes 1000.
                inputs.pointer = {float(localX), float(height - localY)};
            }
        }
    }
    std::uint64_t sequence = 0;
    try {
        sequence = renderer_->draw(*display.target, width, height, inputs, *display.surface);
    } catch (const std::exception& error) {
        // Stops this display for good, so the error is sent once and not on every tick; other
        // displays go on drawing.
        display.failed = true;
        event("error", number, std::nullopt, error.what());
        return;
    }
    // Counts only frames that were drawn, and after the draw, so the shader sees frame 0 first.
    // The count of 1 below therefore marks the first success, whose one-time events go out ahead
    // of its "frame" event.
    ++display.frames;
    if (display.frames == 1) {
        event("ready", number, sequence);
        event("sceneReady", number);
        if (renderer_->readsAudio()) {
            event("audio", number);
        }
    }
    event("frame", number, sequence);
}

} // namespace platform::scene
