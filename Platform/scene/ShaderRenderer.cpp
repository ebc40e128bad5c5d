/*
 * Renders a scene of fragment shader passes without a window and hands the finished pixels to a
 * shared surface. The constructor sets up an EGL context with no surface and makes it current on
 * the calling thread, so the other GL work belongs on that thread too. Compiling turns each pass
 * into a linked program with its uniform locations; drawing then runs them in order, each pass
 * able to sample the one before, and reads the last one back. The compiled scene is kept by
 * pointer, so it must outlive the drawing. Targets hold GL objects and must be destroyed while the
 * context is still current.
 */
#include "Platform/scene/ShaderRenderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

namespace platform::scene {

namespace {

// GL_EXT_read_format_bgra (present on Mesa): glReadPixels straight into the surface's BGRA layout.
constexpr GLenum readFormatBGRA = 0x80E1;

// Needs no vertex buffer: ids 0, 1, 2 give corners (0,0), (2,0), (0,2), that is positions (-1,-1),
// (3,-1), (-1,3). The part outside the target is clipped away.
const char* const vertexSource = R"(#version 300 es
void main() {
    // One triangle that covers the whole target.
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

std::string eglFailure(const char* call) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    return std::string("EGL: ") + call + " failed (" + code + ")";
}

// Blank lines are skipped: "\n  \nerror: x\nmore" gives "error: x". An empty or blank log gives
// the fixed text, so a failure never has an empty message.
std::string firstLogLine(const std::string& log) {
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        std::string line = log.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            return line;
        }
        start = end + 1;
    }
    return "unknown error";
}

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the closing NUL and is 0 when there is no log. At least one
    // byte is kept, so the buffer passed on is never empty.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    // Going through c_str() cuts the text at its first NUL, so the terminator does not end up in
    // the message.
    return firstLogLine(log.c_str());
}

std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    return firstLogLine(log.c_str());
}

// Compiles one stage; the info log's first line on failure.
std::optional<std::string> compileStage(GLuint shader, const std::string& source) {
    const char* text = source.c_str();
    // With an explicit length GL takes exactly the string's bytes and does not look for a NUL.
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? std::nullopt : std::optional<std::string>(shaderLog(shader));
}

// GL keeps an error until it is asked for, so what is found here may come from an earlier call
// than the last one; `what` therefore names a whole stage of work.
void checkGL(const char* what) {
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", unsigned(error));
        throw SceneError(std::string("GL: ") + what + " failed (" + code + ")");
    }
}

} // namespace

// The GL program of one pass and where its uniforms are. A location of -1 means that the linked
// program has no such active uniform, and the value is skipped when drawing. `settings` points
// into the compiled scene and lists just the settings this pass uses. The destructor needs the
// context to be current.
struct ShaderRenderer::Program {
    GLuint id = 0;
    GLint time = -1, frame = -1, resolution = -1, pointer = -1, audio = -1, covered = -1, date = -1;
    GLint previous = -1, previousResolution = -1;
    std::vector<std::pair<const ShaderSetting*, GLint>> settings;
    ~Program() {
        if (id) {
            glDeleteProgram(id);
        }
    }
};

namespace {

// The framebuffers behind one render target, kept between frames and rebuilt when their size
// changes. It starts empty; the first draw creates what it needs.
class FrameTargets final : public ShaderRenderer::Target {
public:
    struct Buffer {
        GLuint framebuffer = 0, texture = 0, renderbuffer = 0;
        int width = 0, height = 0;
    };
    std::vector<Buffer> passes;             // intermediate passes, as textures the next pass samples
    Buffer final;                           // the last pass, read back
    // Shared by all targets: once the driver has refused a BGRA texture, no later buffer tries
    // again.
    static inline bool bgraTextures = true; // until the driver refuses one

    ~FrameTargets() override {
        for (auto* buffer : all()) {
            release(*buffer);
        }
    }
    // The pointers lead into `passes` and hold only until that vector is resized.
    std::vector<Buffer*> all() {
        std::vector<Buffer*> out{&final};
        for (auto& pass : passes) {
            out.push_back(&pass);
        }
        return out;
    }
    // Names of 0 are skipped and the buffer is reset at the end, so releasing an empty or already
    // released buffer does nothing.
    static void release(Buffer& buffer) {
        if (buffer.framebuffer)
            glDeleteFramebuffers(1, &buffer.framebuffer);
        if (buffer.texture)
            glDeleteTextures(1, &buffer.texture);
        if (buffer.renderbuffer)
            glDeleteRenderbuffers(1, &buffer.renderbuffer);
        buffer = {};
    }
    enum class Kind { sampled, readBack };
    // A pass that the next one samples is an RGBA8 texture; the last pass draws into a BGRA
    // texture (GL_EXT_texture_format_BGRA8888) when the driver can render to one, so reading it
    // back in BGRA is a plain copy, else into an RGBA8 renderbuffer.
    static void ensure(Buffer& buffer, int width, int height, Kind kind) {
        // The kind is not compared: `final` is always asked for as readBack and the passes as
        // sampled, so a buffer never changes its kind.
        if (buffer.framebuffer && buffer.width == width && buffer.height == height) {
            return;
        }
        release(buffer);
        glGenFramebuffers(1, &buffer.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
        if (kind == Kind::sampled) {
            glGenTextures(1, &buffer.texture);
            glBindTexture(GL_TEXTURE_2D, buffer.texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
            // A pass may be smaller or larger than the one that samples it, so it is filtered
            // linearly; clamping keeps colours of the opposite edge from bleeding in at the
            // border.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.texture, 0);
        } else {
            if (bgraTextures) {
                glGenTextures(1, &buffer.texture);
                glBindTexture(GL_TEXTURE_2D, buffer.texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(readFormatBGRA), width, height, 0, readFormatBGRA,
                             GL_UNSIGNED_BYTE, nullptr);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.texture,
                                       0);
                // A refusal can show up in two ways, as an error from creating the texture or as
                // an incomplete framebuffer, and either leads to the fallback.
                if (glGetError() != GL_NO_ERROR ||
                    glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                    bgraTextures = false;
                    release(buffer);
                    // Goes one level deep at most: the flag is false now, so the second call takes
                    // the renderbuffer branch.
                    ensure(buffer, width, height, kind);
                    return;
                }
            } else {
                glGenRenderbuffers(1, &buffer.renderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, buffer.renderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          buffer.renderbuffer);
            }
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            throw SceneError("GL: a " + std::to_string(width) + " x " + std::to_string(height) +
                             " framebuffer is incomplete");
        }
        // Set last. If the build throws, the size stays 0 x 0, so the next call does not mistake
        // the buffer for a usable one and builds it again.
        buffer.width = width;
        buffer.height = height;
    }
};

} // namespace

ShaderRenderer::ShaderRenderer() {
    // This is an extension function, so it is looked up at run time. The extension list is asked
    // for without a display, which can return null where client extensions are not supported.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!getPlatformDisplay || !extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        throw SceneError("EGL: EGL_MESA_platform_surfaceless is not available");
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // The destructor does not run when a constructor throws, so from here on each failure path has
    // to undo the earlier steps itself.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        throw SceneError(eglFailure("eglInitialize"));
    }
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        eglTerminate(display);
        throw SceneError(eglFailure("eglBindAPI"));
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // No config is needed, since no EGL surface is ever created; all drawing goes into framebuffer
    // objects.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        // The text is built before the cleanup, because eglGetError reports on the latest EGL call
        // and eglTerminate would replace the code.
        const auto text = eglFailure("eglCreateContext");
        eglTerminate(display);
        throw SceneError(text);
    }
    context_ = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        const auto text = eglFailure("eglMakeCurrent");
        eglDestroyContext(display, context);
        eglTerminate(display);
        throw SceneError(text);
    }
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Drawing depends on this extension for reading pixels back in BGRA, so its absence is
    // reported here rather than at the first frame.
    if (!glExtensions || !std::strstr(glExtensions, "GL_EXT_read_format_bgra")) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglTerminate(display);
        throw SceneError("GL: GL_EXT_read_format_bgra is not available");
    }
    // Holds no attributes, since the vertex stage computes its positions from the vertex id alone.
    glGenVertexArrays(1, &vertexArray_);
    // Pixels of 4 bytes always fill rows to a multiple of 4, so there is no padding and a row is
    // exactly width * 4 bytes, as the flip in `draw` assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

ShaderRenderer::~ShaderRenderer() {
    // Programs delete their GL objects, so they have to go while the context is still current;
    // only then is it released and destroyed.
    programs_.clear();
    if (vertexArray_) {
        glDeleteVertexArrays(1, &vertexArray_);
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

std::optional<std::string> ShaderRenderer::compile(const ShaderScene& scene) {
    // The old programs go first, so after a failed compile there are none and `draw` throws
    // instead of showing the previous scene.
    programs_.clear();
    readsAudio_ = false;
    scene_ = &scene;
    GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    if (auto failure = compileStage(vertex, vertexSource)) {
        glDeleteShader(vertex);
        return "vertex stage: " + *failure;
    }
    // Collected locally and moved into the member at the end, so a scene is either compiled with
    // all its passes or not at all.
    std::vector<std::unique_ptr<Program>> programs;
    for (const auto& pass : scene.passes) {
        GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
        if (auto failure = compileStage(fragment, pass.source)) {
            glDeleteShader(fragment);
            glDeleteShader(vertex);
            return pass.renditionName + ": " + *failure;
        }
        auto program = std::make_unique<Program>();
        program->id = glCreateProgram();
        glAttachShader(program->id, vertex);
        glAttachShader(program->id, fragment);
        glLinkProgram(program->id);
        // Still attached, so GL only marks the shader and frees it together with the program. The
        // vertex shader is shared by all passes and is deleted after the loop.
        glDeleteShader(fragment);
        GLint linked = 0;
        glGetProgramiv(program->id, GL_LINK_STATUS, &linked);
        if (!linked) {
            // Copied out before returning, because leaving the function destroys `program` and its
            // log with it.
            const auto log = programLog(program->id);
            glDeleteShader(vertex);
            return pass.renditionName + ": " + log;
        }
        const GLuint id = program->id;
        program->time = glGetUniformLocation(id, "u_time");
        program->frame = glGetUniformLocation(id, "u_frame");
        program->resolution = glGetUniformLocation(id, "u_resolution");
        program->pointer = glGetUniformLocation(id, "u_pointer");
        program->audio = glGetUniformLocation(id, "u_audio");
        program->covered = glGetUniformLocation(id, "u_covered");
        program->date = glGetUniformLocation(id, "u_date");
        program->previous = glGetUniformLocation(id, "u_previous");
        program->previousResolution = glGetUniformLocation(id, "u_previousResolution");
        for (const auto& setting : scene.settings) {
            // A setting named "speed" is the uniform "setting_speed" in the shader. One that the
            // pass does not use has no location and is left out.
            const GLint location = glGetUniformLocation(id, ("setting_" + setting.name).c_str());
            if (location >= 0) {
                program->settings.emplace_back(&setting, location);
            }
        }
        // True as soon as one pass reads the audio uniform.
        readsAudio_ = readsAudio_ || program->audio >= 0;
        programs.push_back(std::move(program));
    }
    glDeleteShader(vertex);
    programs_ = std::move(programs);
    return std::nullopt;
}

std::unique_ptr<ShaderRenderer::Target> ShaderRenderer::makeTarget() {
    return std::make_unique<FrameTargets>();
}

void ShaderRenderer::setUniforms(const Program& program, int width, int height,
                                 const ShaderFrameInputs& inputs) {
    // `width` and `height` are the size of the pass being drawn, which can differ from that of the
    // frame.
    if (program.time >= 0)
        glUniform1f(program.time, float(inputs.time));
    if (program.frame >= 0)
        glUniform1i(program.frame, GLint(inputs.frame));
    if (program.resolution >= 0)
        glUniform2f(program.resolution, float(width), float(height));
    if (program.pointer >= 0)
        glUniform2f(program.pointer, inputs.pointer[0], inputs.pointer[1]);
    if (program.audio >= 0)
        glUniform1fv(program.audio, GLsizei(inputs.audio.size()), inputs.audio.data());
    if (program.covered >= 0)
        glUniform1i(program.covered, inputs.covered ? 1 : 0);
    if (program.date >= 0)
        glUniform4fv(program.date, 1, inputs.date.data());
    // Uniform values belong to the program and survive between frames, so a setting skipped here
    // or below keeps the value it was last given, or its initial one.
    if (!inputs.state) {
        return;
    }
    for (const auto& [setting, location] : program.settings) {
        const auto found = inputs.state->settings.find(setting->name);
        if (found == inputs.state->settings.end()) {
            continue;
        }
        const auto value = settingUniform(*setting, found->second);
        if (!value) {
            continue;
        }
        // The type held decides the GL call; booleans and indexes both go in as integers, a colour
        // as three floats.
        if (const auto* number = std::get_if<float>(&*value)) {
            glUniform1f(location, *number);
        } else if (const auto* flag = std::get_if<bool>(&*value)) {
            glUniform1i(location, *flag ? 1 : 0);
        } else if (const auto* index = std::get_if<int>(&*value)) {
            glUniform1i(location, *index);
        } else if (const auto* rgb = std::get_if<std::array<float, 3>>(&*value)) {
            glUniform3fv(location, 1, rgb->data());
        }
    }
}

std::uint64_t ShaderRenderer::draw(Target& base, int width, int height, const ShaderFrameInputs& inputs,
                                   graphics::SharedSurfaceWriter& surface) {
    if (programs_.empty()) {
        throw SceneError("GL: no compiled program");
    }
    // The cast is unchecked, so `base` has to come from makeTarget.
    auto& target = static_cast<FrameTargets&>(base);
    glBindVertexArray(vertexArray_);
    // There is at least one program here, so the subtraction cannot wrap. The resize comes before
    // the loop because `previous` points into this vector.
    target.passes.resize(programs_.size() - 1);
    FrameTargets::Buffer* previous = nullptr;
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        const bool last = i + 1 == programs_.size();
        int passWidth = width, passHeight = height;
        // The last pass always has the size of the frame; a scale or size given for it is not
        // looked at.
        if (!last) {
            const auto& pass = scene_->passes[i];
            // A scale wins over a fixed size, and with neither the pass is as large as the frame.
            // 1920 x 1080 at 0.25 gives 480 x 270; a width of 3 at 0.1 rounds to 0 and is raised
            // to 1.
            if (pass.scale) {
                passWidth = std::max(1, int(std::lround(width * *pass.scale)));
                passHeight = std::max(1, int(std::lround(height * *pass.scale)));
            } else if (pass.width && pass.height) {
                passWidth = *pass.width;
                passHeight = *pass.height;
            }
        }
        FrameTargets::Buffer& buffer = last ? target.final : target.passes[i];
        FrameTargets::ensure(buffer, passWidth, passHeight,
                             last ? FrameTargets::Kind::readBack : FrameTargets::Kind::sampled);
        // Needed even after `ensure`, which returns without binding anything when the buffer
        // already fits.
        glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
        glViewport(0, 0, passWidth, passHeight);
        const Program& program = *programs_[i];
        glUseProgram(program.id);
        // A pass sees its direct predecessor only, always on texture unit 0, which is the number
        // the sampler is set to. The first pass has none.
        if (previous) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, previous->texture);
            if (program.previous >= 0)
                glUniform1i(program.previous, 0);
            if (program.previousResolution >= 0)
                glUniform2f(program.previousResolution, float(previous->width), float(previous->height));
        }
        setUniforms(program, passWidth, passHeight, inputs);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        previous = &buffer;
    }
    // GL's rows run bottom up, the surface's top down: read straight into the back buffer and
    // turn the rows over in place (a GL blit would cost llvmpipe far more than this copy).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.final.framebuffer);
    std::uint8_t* pixels = surface.beginFrame(width, height);
    // Writes width * height * 4 bytes, so the memory from beginFrame has to hold that many without
    // gaps between rows.
    glReadPixels(0, 0, width, height, readFormatBGRA, GL_UNSIGNED_BYTE, pixels);
    const std::size_t row = std::size_t(width) * 4;
    rowScratch_.resize(row);
    // Swaps rows from both ends towards the middle: with a height of 5, rows 0 and 4, then 1 and
    // 3, while row 2 stays where it is.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + std::size_t(top) * row;
        std::uint8_t* b = pixels + std::size_t(bottom) * row;
        std::memcpy(rowScratch_.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, rowScratch_.data(), row);
    }
    // Checked before publishing, so a frame with a GL error throws and is not published.
    checkGL("drawing a frame");
    return surface.publish();
}

} // namespace platform::scene
