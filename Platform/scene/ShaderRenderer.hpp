#pragma once

// Draws shader scenes without a window: EGL on Mesa's surfaceless platform, an OpenGL ES 3
// context with no default framebuffer, every target an offscreen framebuffer. One renderer per
// process; all calls on the thread that made it.

#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/scene/ShaderScene.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::scene {

/// The per-frame inputs of one display.
struct ShaderFrameInputs {
    double time = 0;
    std::int64_t frame = 0;
    std::array<float, 2> pointer{-1, -1}; // target pixels, origin at the bottom left
    std::array<float, 132> audio{};
    bool covered = false;
    std::array<float, 4> date{}; // year, month (1-12), day, seconds since local midnight
    const ShaderState* state = nullptr;
};

class ShaderRenderer {
public:
    /// Opens the EGL display and an OpenGL ES 3 context. Throws SceneError naming the EGL call
    /// that failed.
    ShaderRenderer();
    ~ShaderRenderer();
    ShaderRenderer(const ShaderRenderer&) = delete;
    ShaderRenderer& operator=(const ShaderRenderer&) = delete;

    /// Compiles and links every pass. On failure returns the compiler's or linker's first log
    /// line, prefixed with the rendition's name; the scene then draws nothing.
    std::optional<std::string> compile(const ShaderScene& scene);
    bool isCompiled() const { return !programs_.empty(); }
    /// True when a pass reads "u_audio".
    bool readsAudio() const { return readsAudio_; }

    /// One display's drawing targets (the intermediate passes and the final frame).
    class Target {
    public:
        virtual ~Target() = default;
    };
    std::unique_ptr<Target> makeTarget();
    /// Draws every pass at `width` x `height` (the last into the surface's back buffer, top row
    /// first) and publishes it. Returns the surface's sequence. Throws SceneError on a GL error.
    std::uint64_t draw(Target& target, int width, int height, const ShaderFrameInputs& inputs,
                       graphics::SharedSurfaceWriter& surface);

private:
    struct Program;
    void setUniforms(const Program& program, int width, int height, const ShaderFrameInputs& inputs);

    void* display_ = nullptr;
    void* context_ = nullptr;
    unsigned vertexArray_ = 0;
    const ShaderScene* scene_ = nullptr;
    std::vector<std::unique_ptr<Program>> programs_;
    bool readsAudio_ = false;
    std::vector<std::uint8_t> rowScratch_;
};

} // namespace platform::scene
