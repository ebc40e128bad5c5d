#include "Platform/graphics/drawing/BitmapContext.hpp"

#include "Platform/graphics/GraphicsError.hpp"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>

namespace platform::graphics {

namespace {

QImage::Format qtFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::RGBA8:
        return QImage::Format_RGBA8888;
    case PixelFormat::RGBA8Premultiplied:
        return QImage::Format_RGBA8888_Premultiplied;
    case PixelFormat::BGRA8:
        return QImage::Format_ARGB32; // B, G, R, A in memory on a little-endian machine
    case PixelFormat::BGRA8Premultiplied:
        return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_RGBA8888;
}

} // namespace

BitmapContext::BitmapContext(int width, int height) {
    if (width < 1 || height < 1) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "a bitmap context needs sides of at least 1 pixel, not " + std::to_string(width) +
                                " x " + std::to_string(height));
    }
    image_ = Image(width, height, PixelFormat::RGBA8Premultiplied);
}

BitmapContext::~BitmapContext() = default;

void BitmapContext::draw(const Image& source, const Rect& destination, std::optional<Rect> sourceRect) {
    if (source.isEmpty()) {
        return;
    }
    // The part of the source to draw, in whole pixels inside the image.
    int x0 = 0, y0 = 0, x1 = source.width(), y1 = source.height();
    if (sourceRect) {
        const Rect r = sourceRect->standardized();
        if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
            !std::isfinite(r.size.height)) {
            return;
        }
        x0 = int(std::max(0.0, std::floor(r.origin.x)));
        y0 = int(std::max(0.0, std::floor(r.origin.y)));
        x1 = int(std::min(double(source.width()), std::ceil(r.origin.x + r.size.width)));
        y1 = int(std::min(double(source.height()), std::ceil(r.origin.y + r.size.height)));
        if (x1 <= x0 || y1 <= y0) {
            return;
        }
    }
    const Rect target = destination.standardized();
    const int targetWidth = int(std::lround(target.size.width));
    const int targetHeight = int(std::lround(target.size.height));
    if (targetWidth < 1 || targetHeight < 1) {
        return;
    }
    // A view of the source's pixels (no copy): the part starts at its first pixel and keeps the
    // source's row stride.
    const uchar* first = source.data() + std::size_t(y0) * source.bytesPerRow() + std::size_t(x0) * 4;
    const QImage part(first, x1 - x0, y1 - y0, qsizetype(source.bytesPerRow()), qtFormat(source.format()));
    // Qt's smooth scaling averages every source pixel into the reduced picture (premultiplied),
    // where a painter's bilinear transform would read only a few of them.
    const QImage scaled =
        (part.width() == targetWidth && part.height() == targetHeight)
            ? part
            : part.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(image_.mutableData(), image_.width(), image_.height(), qsizetype(image_.bytesPerRow()),
                  QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(target.origin.x, target.origin.y), scaled);
}

} // namespace platform::graphics
