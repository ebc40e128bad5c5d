#pragma once

#include "Platform/graphics/Image.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct xcb_connection_t;

namespace platform::ui {

/// Pictures shown on an X11 server straight from memory the server shares (MIT-SHM segments
/// passed as file descriptors): an image made by `makeImage` lives in such a segment, and
/// `present` has the server copy it into a window, so showing a video picture costs the client no
/// copy of its pixels. It talks over a connection of its own (Qt's stays Qt's); the process keeps
/// it to the end. Only for 24-bit TrueColor windows of a server with 32 bits per pixel, BGRX
/// order, as every current X server offers; anything else is refused and drawn as before.
class X11Pictures {
public:
    /// The process's, made on first use when the application runs on X11 and the server can share
    /// memory with file descriptors; null otherwise. Main thread on first use.
    static X11Pictures* shared();
    /// Pictures over `connection`, set up as the process's are but installed nowhere and trimmed
    /// only by `trimKept`; null when the server cannot share memory so. For tests.
    static std::unique_ptr<X11Pictures> forConnection(xcb_connection_t* connection);
    ~X11Pictures();
    X11Pictures(const X11Pictures&) = delete;
    X11Pictures& operator=(const X11Pictures&) = delete;

    /// A segment whose last image went is kept this long for the next image of its byte size,
    /// up to this much memory in all: a player that ends and the next one that starts (a
    /// playlist's next item, a card's preview after another's) take over its segments, where the
    /// server would unmap the old ones and map and fault in new ones, 14 MB a picture of a
    /// 2560 x 1440 screen, while every other client waits.
    static constexpr std::chrono::seconds kKeepFor{2};
    static constexpr std::size_t kKeptBytes = std::size_t(192) << 20;

    /// A BGRA image (of `format`, BGRA8 or BGRA8Premultiplied) in a new segment the server
    /// knows; empty when one cannot be made. Any thread.
    graphics::Image makeImage(int width, int height,
                              graphics::PixelFormat format = graphics::PixelFormat::BGRA8);

    /// Copies `picture` (made by makeImage, exactly the window's size) into `window` at its
    /// origin. False when it cannot (another kind of image, a window of another depth or visual):
    /// the caller then draws as usual. The picture is kept until the server has read it. Main
    /// thread.
    bool present(std::uint32_t window, const std::shared_ptr<const graphics::Image>& picture);

    /// Forgets what was set up for `window` (it is being destroyed). Main thread.
    void forgetWindow(std::uint32_t window);

    /// Pictures presented whose reading the server has not yet confirmed (for tests).
    std::size_t picturesInFlight() const { return inFlight_.size(); }
    /// Pictures presented so far (for tests).
    std::uint64_t picturesPresented() const { return presented_; }
    /// Segments the server was asked to attach so far, and those kept for reuse now (for tests).
    std::uint64_t segmentsAttached() const { return attached_; }
    std::size_t keptSegments() const;
    /// Detaches the kept segments released `kKeepFor` or more before `now`. The process's
    /// instance does so on a timer of its own; any thread.
    void trimKept(std::chrono::steady_clock::time_point now);

private:
    class Segment;
    struct WindowState {
        std::uint32_t gc = 0;
        bool usable = false;
    };
    struct Kept {
        std::uint32_t id = 0;
        std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        std::chrono::steady_clock::time_point since;
    };
    struct InFlight {
        std::shared_ptr<const graphics::Image> picture;
        unsigned int sequence = 0;
    };

    explicit X11Pictures(xcb_connection_t* connection);
    bool setUp();
    const WindowState& stateOf(std::uint32_t window);
    void reap();
    std::optional<Kept> reuse(std::size_t size);
    void keep(std::uint32_t id, std::uint8_t* bytes, std::size_t size);
    std::vector<Kept> takeExpired(std::chrono::steady_clock::time_point now); // under keptMutex_
    void scheduleTrim();
    void detach(const std::vector<Kept>& segments);

    xcb_connection_t* connection_;
    std::uint32_t rootVisual_ = 0;
    std::vector<std::uint32_t> trueColorVisuals_; // depth 24, 8 bits per channel, BGRX in memory
    std::unordered_map<std::uint32_t, WindowState> windows_;
    std::vector<InFlight> inFlight_;
    std::uint64_t presented_ = 0;
    std::atomic<std::uint64_t> attached_{0};
    mutable std::mutex keptMutex_;
    std::vector<Kept> kept_;     // oldest first
    std::size_t keptBytes_ = 0;
    bool trimScheduled_ = false; // a timer will trim (the process's instance only)
    bool trimsOnItsOwn_ = false;
};

} // namespace platform::ui
