/*
 * Publishes a layer tree as frames in a shared surface, each with an encoded note that lists the
 * contexts hosted inside the tree. The display link calls publishIfChanged(), which compares the
 * tree with the state kept from the last frame and calls publish() if something differs. publish()
 * collects the hosts, encodes the note, then either copies a single video picture or paints the
 * tree, and hands the frame over. The surface lives from the constructor to invalidate(), and its
 * presence is what marks the context as valid.
 */
#include "Platform/ui/RemoteLayerContext.hpp"

#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/LayerCoverage.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/VideoLayer.hpp"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace platform::ui {

// MARK: Note

namespace {

constexpr char noteMagic[4] = {'M', 'V', 'L', 'T'};
constexpr std::uint32_t noteVersion = 2;
constexpr std::uint32_t opaqueFlag = 1;
// Magic, version, two doubles, flags and count make 32 bytes; version 1 lacks the flags and has
// 28. Each hosted entry takes 48, so a note with one host is 80 bytes long. These sums must match
// the order and types used in encoded() and decode().
constexpr std::size_t noteHeader = 4 + 4 + 8 + 8 + 4 + 4;
constexpr std::size_t noteHeaderVersion1 = 4 + 4 + 8 + 8 + 4;
constexpr std::size_t noteEntry = 4 + 4 + 8 * 5;

// Appends the value's raw bytes. The format is little-endian, which the assertion ties to the
// machine's own byte order, so no swapping is needed.
template <class T> void put(std::vector<std::uint8_t>& out, T value) {
    static_assert(std::endian::native == std::endian::little);
    const auto at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Copies with memcpy because the position may be unaligned for T, then advances it. There is no
// bounds check here: decode() proves that enough bytes remain before it calls this.
template <class T> T take(const std::uint8_t*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

} // namespace

std::vector<std::uint8_t> PublishedFrameNote::encoded() const {
    std::vector<std::uint8_t> out(noteMagic, noteMagic + 4);
    put(out, noteVersion);
    put(out, rootSize.width);
    put(out, rootSize.height);
    put(out, opaque ? opaqueFlag : std::uint32_t(0));
    put(out, std::uint32_t(hosted.size()));
    for (const auto& entry : hosted) {
        put(out, entry.context);
        put(out, std::uint32_t(entry.hidden ? 1 : 0));
        put(out, entry.opacity);
        put(out, entry.frame.origin.x);
        put(out, entry.frame.origin.y);
        put(out, entry.frame.width());
        put(out, entry.frame.height());
    }
    return out;
}

std::optional<PublishedFrameNote> PublishedFrameNote::decode(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < noteHeaderVersion1 || std::memcmp(bytes.data(), noteMagic, 4) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* at = bytes.data() + 4;
    const auto version = take<std::uint32_t>(at);
    if (version != 1 && version != noteVersion) {
        return std::nullopt;
    }
    // The first size check covers only the shorter header, enough to read the version. A version 2
    // note of 28 to 31 bytes passes that one and is refused here.
    const std::size_t header = version == 1 ? noteHeaderVersion1 : noteHeader;
    if (bytes.size() < header) {
        return std::nullopt;
    }
    PublishedFrameNote note;
    note.rootSize.width = take<double>(at);
    note.rootSize.height = take<double>(at);
    if (version != 1) {
        note.opaque = (take<std::uint32_t>(at) & opaqueFlag) != 0;
    }
    const auto count = take<std::uint32_t>(at);
    // Dividing the bytes that remain, instead of multiplying the count, cannot overflow and bounds
    // the loop below. With 128 bytes in version 2, (128 - 32) / 48 gives 2, so a count of 3 is
    // refused. Surplus bytes at the end are accepted.
    if ((bytes.size() - header) / noteEntry < count) {
        return std::nullopt;
    }
    auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(note.rootSize.width) || !finite(note.rootSize.height)) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        HostedContext entry;
        entry.context = take<std::uint32_t>(at);
        entry.hidden = take<std::uint32_t>(at) != 0;
        entry.opacity = take<double>(at);
        const double x = take<double>(at), y = take<double>(at), w = take<double>(at), h = take<double>(at);
        // One bad entry rejects the whole note. Values that are finite but out of range are
        // repaired below instead: an opacity of 1.5 becomes 1 and a negative width becomes 0.
        if (entry.context == 0 || !finite(entry.opacity) || !finite(x) || !finite(y) || !finite(w) ||
            !finite(h)) {
            return std::nullopt;
        }
        entry.opacity = std::clamp(entry.opacity, 0.0, 1.0);
        entry.frame = graphics::Rect(x, y, std::max(w, 0.0), std::max(h, 0.0));
        note.hosted.push_back(entry);
    }
    return note;
}

// MARK: Context

namespace {} // namespace

// Hosts of the published tree, in drawing order, with what their ancestors do to them.
void RemoteLayerContext::collectHosts(Layer& layer, const Layer& root, bool hidden, double opacity,
                                      std::vector<HostedContext>& out) {
    // Both values are passed down by copy, so siblings don't affect one another. A host at opacity
    // 0.5 inside a layer at 0.5 is listed with 0.25, and hiding any ancestor hides everything
    // below it.
    hidden = hidden || layer.isHidden();
    opacity *= layer.opacity();
    if (auto* host = dynamic_cast<LayerHost*>(&layer)) {
        // Marked even when the host has no context yet; only hosts with an id are listed in the
        // note.
        host->inPublishedTree_ = true;
        if (host->contextId() != 0) {
            auto rect = Renderer::windowRect(layer);
            const auto origin = root.frame().origin;
            if (hidden) {
                // windowRect is empty for a hidden layer: keep where it would be.
                rect = layer.frame();
                for (auto up = layer.superlayer(); up && up.get() != &root; up = up->superlayer()) {
                    rect.origin.x += up->frame().origin.x;
                    rect.origin.y += up->frame().origin.y;
                }
            } else {
                // windowRect includes the root's own origin, whereas the note's frames are
                // relative to the root, so that origin is taken off.
                rect.origin.x -= origin.x;
                rect.origin.y -= origin.y;
            }
            out.push_back({host->contextId(), rect, hidden, opacity});
        }
        return; // what it hosts travels with its own context
    }
    for (auto& sublayer : layer.sublayers()) {
        collectHosts(*sublayer, root, hidden, opacity, out);
    }
}

namespace {

// Searches the whole subtree, hidden layers included, and stops at the first layer with an
// animation.
bool animates(const Layer& layer) {
    if (layer.hasAnimations()) {
        return true;
    }
    return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sublayer) { return animates(*sublayer); });
}

// Draws random ids until one is neither 0, which stands for no context, nor in this process's
// table. Ids of other processes are not consulted; for those, only the randomness keeps a clash
// unlikely.
std::uint32_t freshId() {
    static std::mt19937 random{std::random_device{}()};
    for (;;) {
        const auto id = std::uint32_t(random());
        if (id != 0 && !RemoteLayerContexts::shared().contains(id)) {
            return id;
        }
    }
}

} // namespace

std::shared_ptr<RemoteLayerContext> RemoteLayerContext::make(Options options) {
    auto context = std::shared_ptr<RemoteLayerContext>(new RemoteLayerContext(options));
    // The display link's callback holds only a weak pointer. A strong one would keep the context
    // alive for as long as it is a target, and its destructor, which removes the target, would
    // never run.
    std::weak_ptr<RemoteLayerContext> weak = context;
    context->displayTarget_ = DisplayLink::shared().addTarget([weak] {
        if (auto self = weak.lock()) {
            self->publishIfChanged();
        }
    });
    return context;
}

RemoteLayerContext::RemoteLayerContext(Options options) : options_(options) {
    // The negated comparison also catches NaN, which a plain "<= 0" would let through.
    if (!(options_.contentsScale > 0) || !std::isfinite(options_.contentsScale)) {
        options_.contentsScale = 1;
    }
    // The surface starts at 1 x 1 as a placeholder; publish() passes the real size with each
    // frame. It has to exist before the table entry, whose reader is built from its descriptors.
    surface_ = std::make_unique<graphics::SharedSurfaceWriter>(1, 1);
    contextId_ = freshId();
    RemoteLayerContexts::shared().insert(
        contextId_,
        std::make_shared<graphics::SharedSurfaceReader>(surface_->descriptor(), surface_->eventDescriptor()),
        false);
}

RemoteLayerContext::~RemoteLayerContext() {
    invalidate();
}

// Can be called repeatedly: each part is undone only if still present, so the destructor may
// follow an explicit call. The surface is ended while it still exists, then the table entry goes,
// which tells this process's hosts.
void RemoteLayerContext::invalidate() {
    if (displayTarget_) {
        DisplayLink::shared().removeTarget(displayTarget_);
        displayTarget_ = 0;
    }
    if (surface_) {
        surface_->end();
        RemoteLayerContexts::shared().remove(contextId_);
        surface_.reset();
    }
    root_.reset();
}

void RemoteLayerContext::setLayer(std::shared_ptr<Layer> root) {
    root_ = std::move(root);
    // A new root may happen to have the same drawing version as the old one, so the version alone
    // would not reveal the change.
    dirty_ = true;
    if (displayTarget_) {
        DisplayLink::shared().setNeedsDisplay(displayTarget_);
    }
}

void RemoteLayerContext::setContentsScale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale) || scale == options_.contentsScale) {
        return;
    }
    options_.contentsScale = scale;
    dirty_ = true;
    if (displayTarget_) {
        DisplayLink::shared().setNeedsDisplay(displayTarget_);
    }
}

bool RemoteLayerContext::changedSinceLastFrame() const {
    // Dereferences the root, so publishIfChanged() tests it for null first. A running animation
    // counts as a change on every call, whether or not the drawing version moved.
    return dirty_ || root_->drawingVersion() != lastVersion_ || animates(*root_);
}

bool RemoteLayerContext::publishIfChanged() {
    if (!surface_ || !root_ || !changedSinceLastFrame()) {
        return false;
    }
    const auto size = root_->frame().size;
    // A root without area, or with a NaN side, publishes nothing. The dirty flag and last version
    // stay as they are, so the pending change goes out once the root has a size.
    if (!(size.width > 0) || !(size.height > 0)) {
        return false;
    }
    publish();
    return true;
}

// The one opaque video picture that makes up the whole tree at `width` x `height` pixels, when
// drawing the tree would only copy it: the root drawn plainly, its top sublayer a VideoLayer over
// all of it, plainly, with a picture of exactly the frame's size and nothing of its own above it.
// Whatever lies beneath is hidden by it (a host beneath would still be listed: none may be).
std::shared_ptr<const graphics::Image> RemoteLayerContext::solePicture(int width, int height) const {
    const auto now = core::defaultClock().now();
    const auto& root = *root_;
    if (!coversPlainly(root, root.frame(), now) || root.masksToBounds() || animates(root)) {
        return nullptr;
    }
    auto* video = dynamic_cast<VideoLayer*>(topSublayer(root, now));
    if (!video || !video->sublayers().empty() || !coversPlainly(*video, root.bounds(), now)) {
        return nullptr;
    }
    auto picture = video->pictureCovering(width, height);
    // The rows must hold at least width * 4 bytes, since publish() copies that many from each.
    return picture && picture->bytesPerRow() >= std::size_t(width) * 4 ? picture : nullptr;
}

void RemoteLayerContext::publish() {
    const double scale = options_.contentsScale;
    const auto rootFrame = root_->frame();
    // Each side is rounded to whole pixels and kept between 1 and the surface's maximum: 100.3
    // points at scale 1.5 is 150.45, so 150 pixels.
    const int width =
        std::clamp(int(std::lround(rootFrame.width() * scale)), 1, int(graphics::shared_surface::maxSide));
    const int height =
        std::clamp(int(std::lround(rootFrame.height() * scale)), 1, int(graphics::shared_surface::maxSide));

    PublishedFrameNote note;
    note.rootSize = rootFrame.size;
    collectHosts(*root_, *root_, false, 1, note.hosted);
    // The shortcut is tried only without hosts. A painted frame is never marked opaque, even if
    // its pixels happen to be.
    auto picture = note.hosted.empty() ? solePicture(width, height) : nullptr;
    note.opaque = picture != nullptr;
    const auto bytes = note.encoded();

    // The note is encoded beforehand because its length is needed to begin the frame.
    std::uint8_t* pixels = surface_->beginFrame(width, height, bytes.size());
    std::memcpy(surface_->note(), bytes.data(), bytes.size());
    if (picture) {
        // A video picture (BGRA, opaque: the same bytes premultiplied) is the whole frame: copied
        // as it is, with no painter, no clearing and no scaling.
        const std::size_t row = std::size_t(width) * 4;
        if (picture->bytesPerRow() == row) {
            std::memcpy(pixels, picture->data(), row * std::size_t(height));
        } else {
            for (int y = 0; y < height; ++y) {
                std::memcpy(pixels + row * std::size_t(y), picture->row(y), row);
            }
        }
        ++picturesCopied_;
    } else {
        // The image wraps the surface's memory, so painting writes straight into the frame. It is
        // cleared first because the painter blends onto whatever is there.
        QImage image(pixels, width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Uses the rounded pixel size rather than the contents scale, so the tree fills the frame
        // exactly: 150 / 100.3 is about 1.4955, not 1.5. A side cut to the maximum shrinks the
        // drawing instead of cropping it.
        painter.scale(double(width) / rootFrame.width(), double(height) / rootFrame.height());
        painter.translate(-rootFrame.origin.x, -rootFrame.origin.y);
        Renderer::Options options;
        options.drawsHostedWidgets = false;
        // Raised just around this call, so that hosts met while rendering can tell that the tree
        // is being published and leave their contents to the note.
        LayerHost::publishing_ = true;
        Renderer::renderLayer(painter, *root_, options);
        LayerHost::publishing_ = false;
    }
    // The painter and image are gone by now, their scope having closed, so all painting is
    // finished before the frame is handed over.
    surface_->publish();
    lastVersion_ = root_->drawingVersion();
    dirty_ = false;
    lastNote_ = std::move(note);
}

std::optional<ipc::Message> RemoteLayerContext::exportMessage() const {
    if (!surface_) {
        return std::nullopt;
    }
    return RemoteLayerContexts::shared().exportContext(contextId_);
}

} // namespace platform::ui
