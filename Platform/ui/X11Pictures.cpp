#include "Platform/ui/X11Pictures.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/PlaybackPipeline.hpp"
#include "Platform/ui/LayerHost.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace platform::ui {

/// One shared segment: mapped here and attached on the server. When the last image using it goes
/// (on whichever thread drops it; xcb connections may be used from any thread) it is kept a while
/// for the next image of its size, then detached.
class X11Pictures::Segment final : public graphics::ImageStorage {
public:
    Segment(X11Pictures* owner, std::uint32_t id, std::uint8_t* bytes, std::size_t size)
        : owner_(owner), id_(id), bytes_(bytes), size_(size) {}
    ~Segment() override {
        // Nothing the server was asked to copy from it is pending: a presented picture is held
        // until a request sent after its copy is answered, so the memory may be written again.
        owner_->keep(id_, bytes_, size_);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    std::uint8_t* bytes() override { return bytes_; }
    std::size_t size() const override { return size_; }
    const X11Pictures* owner() const { return owner_; }
    std::uint32_t id() const { return id_; }

private:
    X11Pictures* owner_;
    std::uint32_t id_;
    std::uint8_t* bytes_;
    std::size_t size_;
};

X11Pictures* X11Pictures::shared() {
    static X11Pictures* pictures = []() -> X11Pictures* {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return nullptr;
        }
        // Qt connects to $DISPLAY unless told otherwise on its command line; so does this.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection) {
                xcb_disconnect(connection);
            }
            return nullptr;
        }
        auto* made = new X11Pictures(connection);
        made->trimsOnItsOwn_ = true;
        if (!made->setUp()) {
            xcb_disconnect(connection);
            delete made;
            return nullptr;
        }
        media::PlaybackPipeline::setPictureAllocator(
            [made](int width, int height) { return made->makeImage(width, height); });
        // Frames of other processes' contexts land in segments too, so one that makes up a whole
        // window is presented as it was read.
        LayerHost::setFrameAllocator([made](int width, int height) {
            return made->makeImage(width, height, graphics::PixelFormat::BGRA8Premultiplied);
        });
        return made;
    }();
    return pictures;
}

X11Pictures::X11Pictures(xcb_connection_t* connection) : connection_(connection) {}

X11Pictures::~X11Pictures() {
    // The pictures still in flight go first: their segments come back to be kept.
    inFlight_.clear();
    std::vector<Kept> kept;
    {
        std::lock_guard lock(keptMutex_);
        kept.swap(kept_);
    }
    detach(kept);
}

std::unique_ptr<X11Pictures> X11Pictures::forConnection(xcb_connection_t* connection) {
    std::unique_ptr<X11Pictures> made(new X11Pictures(connection));
    if (!made->setUp()) {
        return nullptr;
    }
    return made;
}

bool X11Pictures::setUp() {
    auto version = xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr);
    if (!version) {
        return false;
    }
    // Segments are passed as file descriptors from version 1.2 on.
    bool fds = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    std::free(version);
    if (!fds) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    bool fourBytes = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == 24 && it.data->bits_per_pixel == 32) {
            fourBytes = true;
        }
    }
    if (!fourBytes) {
        return false;
    }
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != 24) {
                continue;
            }
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* v = visuals.data;
                if (v->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v->red_mask == 0xff0000 &&
                    v->green_mask == 0xff00 && v->blue_mask == 0xff) {
                    trueColorVisuals_.push_back(v->visual_id);
                }
            }
        }
    }
    return !trueColorVisuals_.empty();
}

graphics::Image X11Pictures::makeImage(int width, int height, graphics::PixelFormat format) {
    if (width < 1 || height < 1 || width > 1 << 15 || height > 1 << 15 || !graphics::isBGR(format)) {
        return {};
    }
    // The converter may write a little past the last row.
    std::size_t size = std::size_t(width) * std::size_t(height) * 4 + media::FrameScaler::kOutputSlack;
    if (auto reused = reuse(size)) {
        auto segment = std::make_shared<Segment>(this, reused->id, reused->bytes, reused->size);
        return graphics::Image(width, height, format, std::size_t(width) * 4, std::move(segment));
    }
    int fd = memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return {};
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return {};
    }
    std::uint32_t id = xcb_generate_id(connection_);
    // xcb closes the descriptor once it is sent; the server reads the segment only.
    auto error = xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, id, fd, 1));
    if (error) {
        std::free(error);
        munmap(mapped, size);
        return {};
    }
    ++attached_;
    auto segment = std::make_shared<Segment>(this, id, static_cast<std::uint8_t*>(mapped), size);
    return graphics::Image(width, height, format, std::size_t(width) * 4, std::move(segment));
}

std::optional<X11Pictures::Kept> X11Pictures::reuse(std::size_t size) {
    std::lock_guard lock(keptMutex_);
    // The newest of the size: the one most likely still in the caches.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->size == size) {
            Kept found = *it;
            keptBytes_ -= found.size;
            kept_.erase(std::next(it).base());
            return found;
        }
    }
    return std::nullopt;
}

void X11Pictures::keep(std::uint32_t id, std::uint8_t* bytes, std::size_t size) {
    // MARIVOLT_NO_SEGMENT_REUSE=1 keeps none: each goes with its last image, as before.
    static const bool keepsNone = foundation::environmentSwitch("MARIVOLT_NO_SEGMENT_REUSE");
    if (keepsNone) {
        detach({{id, bytes, size, {}}});
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<Kept> gone;
    bool schedule = false;
    {
        std::lock_guard lock(keptMutex_);
        kept_.push_back({id, bytes, size, now});
        keptBytes_ += size;
        gone = takeExpired(now);
        schedule = trimsOnItsOwn_ && !kept_.empty() && !trimScheduled_;
        trimScheduled_ = trimScheduled_ || schedule;
    }
    detach(gone);
    if (schedule) {
        scheduleTrim();
    }
}

std::vector<X11Pictures::Kept> X11Pictures::takeExpired(std::chrono::steady_clock::time_point now) {
    // Oldest first: past their time, or beyond the memory the kept ones may hold.
    std::vector<Kept> gone;
    std::size_t drop = 0;
    std::size_t bytes = keptBytes_;
    while (drop < kept_.size() && (now - kept_[drop].since >= kKeepFor || bytes > kKeptBytes)) {
        bytes -= kept_[drop].size;
        ++drop;
    }
    gone.assign(kept_.begin(), kept_.begin() + std::ptrdiff_t(drop));
    kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(drop));
    keptBytes_ = bytes;
    return gone;
}

void X11Pictures::trimKept(std::chrono::steady_clock::time_point now) {
    std::vector<Kept> gone;
    {
        std::lock_guard lock(keptMutex_);
        gone = takeExpired(now);
    }
    detach(gone);
}

void X11Pictures::scheduleTrim() {
    // Released on any thread; the timer runs on the main thread, once a keeping time after, and
    // again while some are kept (the process's instance lives to the end).
    auto* application = QCoreApplication::instance();
    if (!application) {
        std::lock_guard lock(keptMutex_);
        trimScheduled_ = false;
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [this] {
            QTimer::singleShot(kKeepFor + std::chrono::milliseconds(100), QCoreApplication::instance(), [this] {
                trimKept(std::chrono::steady_clock::now());
                bool again = false;
                {
                    std::lock_guard lock(keptMutex_);
                    again = !kept_.empty();
                    trimScheduled_ = again;
                }
                if (again) {
                    scheduleTrim();
                }
            });
        },
        Qt::QueuedConnection);
}

void X11Pictures::detach(const std::vector<Kept>& segments) {
    if (segments.empty()) {
        return;
    }
    // The server runs requests in order: a copy from a segment asked for before is done before
    // the segment goes.
    for (const auto& segment : segments) {
        xcb_shm_detach(connection_, segment.id);
    }
    xcb_flush(connection_);
    for (const auto& segment : segments) {
        munmap(segment.bytes, segment.size);
    }
}

std::size_t X11Pictures::keptSegments() const {
    std::lock_guard lock(keptMutex_);
    return kept_.size();
}

const X11Pictures::WindowState& X11Pictures::stateOf(std::uint32_t window) {
    auto found = windows_.find(window);
    if (found != windows_.end()) {
        return found->second;
    }
    WindowState state;
    auto attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    auto geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (attributes && geometry && geometry->depth == 24 &&
        std::find(trueColorVisuals_.begin(), trueColorVisuals_.end(), attributes->visual) !=
            trueColorVisuals_.end()) {
        state.gc = xcb_generate_id(connection_);
        std::uint32_t noExposures = 0;
        xcb_create_gc(connection_, state.gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        state.usable = true;
    }
    std::free(attributes);
    std::free(geometry);
    return windows_.emplace(window, state).first->second;
}

bool X11Pictures::present(std::uint32_t window, const std::shared_ptr<const graphics::Image>& picture) {
    if (!picture || picture->isEmpty() || xcb_connection_has_error(connection_)) {
        return false;
    }
    auto segment = std::dynamic_pointer_cast<Segment>(picture->storage());
    if (!segment || segment->owner() != this || picture->bytesPerRow() != std::size_t(picture->width()) * 4) {
        return false;
    }
    const WindowState& state = stateOf(window);
    if (!state.usable) {
        return false;
    }
    auto w = std::uint16_t(picture->width()), h = std::uint16_t(picture->height());
    xcb_shm_put_image(connection_, window, state.gc, w, h, 0, 0, w, h, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      segment->id(), 0);
    // A request with a reply after the copy: once it is answered, the server has read the picture
    // and its memory may be drawn into again.
    inFlight_.push_back({picture, xcb_get_input_focus(connection_).sequence});
    xcb_flush(connection_);
    ++presented_;
    reap();
    return true;
}

void X11Pictures::reap() {
    std::size_t done = 0;
    while (done < inFlight_.size()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection_, inFlight_[done].sequence, &reply, &error)) {
            break;
        }
        std::free(reply);
        std::free(error);
        ++done;
    }
    inFlight_.erase(inFlight_.begin(), inFlight_.begin() + std::ptrdiff_t(done));
    // Errors of requests without replies (a window that went meanwhile) arrive as events.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::free(event);
    }
}

void X11Pictures::forgetWindow(std::uint32_t window) {
    auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    if (found->second.usable) {
        xcb_free_gc(connection_, found->second.gc);
        xcb_flush(connection_);
    }
    windows_.erase(found);
}

} // namespace platform::ui
