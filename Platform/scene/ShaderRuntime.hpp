#pragma once

// The shader scene runtime's side of the scene conversation: "start" reads the archive and makes
// display 0, "attach" and "detach" add and forget displays, "resize" and "state" change one,
// "tick" draws one frame of it. Each display draws into a shared surface of its own, named to
// the agent by a random non-zero 32-bit context. Not thread-safe: the service calls it from one
// thread, the one that owns the GL context.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/scene/ShaderRenderer.hpp"
#include "Platform/scene/ShaderScene.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform::scene {

class ShaderRuntime {
public:
    struct Environment {
        /// Sends an event to the agent.
        std::function<void(ipc::Message)> send;
        /// The pointer in screen coordinates (those of "x" and "y"), when known.
        std::function<std::optional<graphics::Point>()> pointer;
        /// When set, every tick advances scene time by this many seconds (tests).
        std::optional<double> fixedTimeStep;
        std::function<std::chrono::steady_clock::time_point()> now = [] {
            return std::chrono::steady_clock::now();
        };
    };

    explicit ShaderRuntime(Environment environment);
    ~ShaderRuntime();

    /// One message from the agent, with its reply when it expects one.
    void handle(const ipc::Message& message, std::optional<ipc::Reply> reply);

    /// The longest scene-time step of one tick, so a pause resumes where it stopped.
    static constexpr double maxTimeStep = 0.25;

private:
    struct Geometry {
        double width = 0, height = 0, scale = 1, x = 0, y = 0;
    };
    struct Display {
        std::uint32_t context = 0;
        Geometry geometry;
        ShaderState state;
        std::unique_ptr<graphics::SharedSurfaceWriter> surface;
        std::unique_ptr<ShaderRenderer::Target> target;
        double time = 0;
        std::int64_t frames = 0;
        std::optional<std::chrono::steady_clock::time_point> lastTick;
        bool failed = false;
    };

    void start(const ipc::Message& message, ipc::Reply reply);
    void attach(std::uint64_t number, const ipc::Message& message, ipc::Reply reply);
    void tick(std::uint64_t number, Display& display, const ipc::Message& message);
    /// Makes display `number` and answers with its context and surface; false when it failed.
    bool open(std::uint64_t number, const ipc::Message& message, ipc::Reply& reply);
    std::pair<int, int> pixelSize(const Display& display) const;
    void event(const char* name, std::uint64_t display, std::optional<std::uint64_t> frame = std::nullopt,
               std::optional<std::string> message = std::nullopt);
    std::uint32_t newContext();

    Environment environment_;
    std::unique_ptr<ShaderRenderer> renderer_;
    std::optional<ShaderScene> scene_;
    std::optional<std::string> compileFailure_;
    bool started_ = false;
    std::map<std::uint64_t, Display> displays_;
};

} // namespace platform::scene
