/*
 * Reads the agent's stills from the group container and turns them into images, shared surfaces
 * and the settings thumbnail, with a drawn gradient to fall back on. Files are found through
 * stillsFolder and decoded by decodeFile; aspectFillImage then does the cropping and scaling for
 * both surfaces and thumbnails. Exceptions caught around reading, drawing and encoding become
 * empty results, which callers test to choose a fallback. The one variable shared with other code
 * is stillsChangedHandler, run by a job that handleStillsChanged posts to the main thread.
 */
#include "MarivoltWallpaperExtension/ExtensionStills.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <vector>

namespace marivolt::extension {

namespace fs = std::filesystem;
namespace graphics = platform::graphics;

std::function<void()> stillsChangedHandler;

namespace {

// A still larger than this is no still the agent wrote.
constexpr std::uint64_t stillSizeLimit = 256ull << 20;

// A read that throws and bytes that do not decode look the same to the caller. The limit handed to
// the read is 256 x 2^20 = 268,435,456 bytes.
std::optional<graphics::Image> decodeFile(const fs::path& path) {
    try {
        auto bytes = platform::foundation::readFile(path, stillSizeLimit);
        return graphics::tryDecodeImage(bytes.bytes());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Entry {
    fs::path path;
    fs::file_time_type modified = fs::file_time_type::min(); // unreadable: the distant past
};

// The folder's entries whose name begins with `prefix`, in listing order; nothing when the
// folder cannot be listed.
std::optional<std::vector<Entry>> listEntries(const fs::path& folder, std::string_view prefix) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    for (const auto& item : it) {
        auto name = item.path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        Entry entry{item.path()};
        std::error_code timeError;
        auto time = item.last_write_time(timeError);
        // An entry without a readable time is still listed, so it can be chosen when nothing newer
        // exists.
        if (!timeError) {
            entry.modified = time;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Draws the three-stop gradient over `image` (premultiplied BGRA) from its bottom left corner to
// its top right one.
bool drawGradient(graphics::Image& image) {
    // The QImage wraps the bitmap's own memory and copies nothing, so painting on it writes
    // straight into the image. The row stride is passed along because rows may be longer than
    // width x 4 bytes.
    QImage target(image.mutableData(), image.width(), image.height(), qsizetype(image.bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) {
        return false;
    }
    QPainter painter(&target);
    if (!painter.isActive()) {
        return false;
    }
    // The drawing's origin is the bottom left corner; the bitmap's rows run top down.
    QLinearGradient gradient(QPointF(0, image.height()), QPointF(image.width(), 0));
    gradient.setSpread(QGradient::PadSpread);
    // In a 640 x 360 bitmap the axis runs from (0, 360) to (640, 0), which puts the middle stop at
    // (352, 162).
    gradient.setColorAt(0.0, QColor::fromRgbF(0.16f, 0.04f, 0.42f, 1.0f));
    gradient.setColorAt(0.55, QColor::fromRgbF(1.0f, 0.18f, 0.58f, 1.0f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.0f, 0.76f, 1.0f, 1.0f));
    // Source mode replaces the pixels instead of blending with them, so what the new bitmap held
    // before does not matter.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, image.width(), image.height()), gradient);
    // Ended by hand so that a failure reaches the caller, and while the target is still alive.
    return painter.end();
}

} // namespace

// Only builds the path; whether the folder exists shows when it is read.
std::optional<fs::path> stillsFolder() {
    auto container = groupContainer();
    if (!container) {
        return std::nullopt;
    }
    return *container / "Library" / "Caches" / "WallpaperStills";
}

std::string stillFileName(std::uint32_t displayID) {
    return "display-" + std::to_string(displayID) + ".jpg";
}

std::optional<graphics::Image> loadStill(std::uint32_t displayID) {
    auto folder = stillsFolder();
    if (!folder) {
        return std::nullopt;
    }
    return decodeFile(*folder / stillFileName(displayID));
}

// Just the newest file is decoded. If that fails the result is nothing, even when an older still
// would decode.
std::optional<graphics::Image> newestStill() {
    auto folder = stillsFolder();
    if (!folder) {
        return std::nullopt;
    }
    auto entries = listEntries(*folder, "display-");
    if (!entries || entries->empty()) {
        return std::nullopt;
    }
    const Entry* newest = &entries->front();
    for (const auto& entry : *entries) {
        if (entry.modified > newest->modified) {
            newest = &entry;
        }
    }
    return decodeFile(newest->path);
}

std::optional<graphics::Image> aspectFillImage(const graphics::Image& image, int width, int height) {
    if (width < 1 || height < 1 || image.isEmpty()) {
        return std::nullopt;
    }
    try {
        // Drawing the image at scale s, centred, shows the source rectangle of the target's size
        // divided by s around the source's centre: crop to it, then filter down (or up) to the
        // target.
        double scale = std::max(double(width) / image.width(), double(height) / image.height());
        // For a 4000 x 3000 image and a 1920 x 1080 target the ratios are 0.48 and 0.36, so the
        // scale is 0.48 and the source rectangle 4000 x 2250. That gives left 0 and top 375, and
        // rows 375 to 2625 are kept.
        double sourceWidth = width / scale, sourceHeight = height / scale;
        double left = (image.width() - sourceWidth) / 2, top = (image.height() - sourceHeight) / 2;
        // Rounding could leave an empty crop, so the far edges are held at least one pixel past
        // the near ones. Filling 1 x 1000 from 100 x 100 needs a source 0.1 wide: both edges round
        // to 50, and x1 is raised to 51. Keeping x0 at width - 1 or less makes sure that x0 + 1
        // still fits within the image.
        int x0 = std::clamp(int(std::lround(left)), 0, image.width() - 1);
        int y0 = std::clamp(int(std::lround(top)), 0, image.height() - 1);
        int x1 = std::clamp(int(std::lround(left + sourceWidth)), x0 + 1, image.width());
        int y1 = std::clamp(int(std::lround(top + sourceHeight)), y0 + 1, image.height());
        // Converted first, so both ways out below return premultiplied BGRA.
        auto source = image.format() == graphics::PixelFormat::BGRA8Premultiplied
                          ? image
                          : image.converted(graphics::PixelFormat::BGRA8Premultiplied);
        if (x0 != 0 || y0 != 0 || x1 != image.width() || y1 != image.height()) {
            source = source.cropped(graphics::Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)});
        }
        // When the crop already has the target's size, filtering is skipped: 1920 x 1200 to 1920 x
        // 1080 has scale 1 and just loses 60 rows at the top and the bottom.
        if (source.width() == width && source.height() == height) {
            return source;
        }
        return graphics::resized(source, width, height);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Surface makeSurface(const graphics::Image& image, int width, int height) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    auto filled = aspectFillImage(image, width, height);
    if (!filled) {
        return nullptr;
    }
    try {
        return Surface(graphics::SharedSurfaceWriter::holding(*filled));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<graphics::Image> gradientImage(int width, int height) {
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    try {
        graphics::Image image(width, height, graphics::PixelFormat::BGRA8Premultiplied);
        if (!drawGradient(image)) {
            return std::nullopt;
        }
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A decodable still leads to a new file name on each call, while the gradient keeps one fixed name
// that can be reused. The picture is settled before old files are removed, so failing to make one
// deletes nothing.
std::optional<fs::path> makeSettingsThumbnail() {
    auto folder = extensionCachesFolder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    auto still = newestStill();
    std::optional<graphics::Image> image;
    if (still) {
        image = aspectFillImage(*still, thumbnailWidth, thumbnailHeight);
    }
    const bool fixedName = !still;
    auto file = folder / (fixedName ? std::string(fixedThumbnailName)
                                    : std::string(thumbnailPrefix) + "-" +
                                          platform::foundation::UUID().uuidString() + ".png");
    // Returns before the cleanup, so reusing the gradient leaves the folder's other thumbnails as
    // they are.
    if (fixedName && fs::exists(file, ignored)) {
        return file;
    }
    // Also reached when a still was decoded but could not be scaled; the gradient is then written
    // under the UUID name.
    if (!image) {
        image = gradientImage(thumbnailWidth, thumbnailHeight);
        if (!image) {
            return std::nullopt;
        }
    }

    // The prefix matches the fixed name as well as the UUID names. Sorted newest first, the loop
    // starts at index 1 and spares the newest: of three files two go, and the write below makes it
    // two again. With no entry or just one, nothing is removed.
    if (auto entries = listEntries(folder, thumbnailPrefix)) {
        std::stable_sort(entries->begin(), entries->end(),
                         [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
        for (std::size_t i = 1; i < entries->size(); ++i) {
            fs::remove((*entries)[i].path, ignored);
        }
    }

    try {
        auto png = graphics::encodePNG(*image);
        platform::foundation::writeFileAtomically(file, platform::foundation::Data(std::move(png)));
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The handler is tested inside the job, not here, because it may be touched on the main thread
// only and this can run on another. A notification that arrives before one is installed does
// nothing.
void handleStillsChanged() {
    platform::core::MainExecutor::shared().post([] {
        if (stillsChangedHandler) {
            stillsChangedHandler();
        }
    });
}

} // namespace marivolt::extension
