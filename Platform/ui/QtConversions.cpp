/*
 * Passes pictures between the platform's image type and QImage. On the way to Qt, the pixels stay
 * where they are and only the QImage format is chosen, from the byte order and the kind of alpha.
 * On the way back they are converted and copied, so the result doesn't depend on its source.
 */
#include "Platform/ui/QtConversions.hpp"

#include <cstring>

namespace platform::ui::qt {

QImage wrap(const graphics::Image& image) {
    if (image.isEmpty()) {
        return {};
    }
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    switch (image.format()) {
    // Qt's 32-bit ARGB formats are BGRA in memory on little-endian machines.
    case graphics::PixelFormat::BGRA8:
        format = QImage::Format_ARGB32;
        break;
    case graphics::PixelFormat::BGRA8Premultiplied:
        format = QImage::Format_ARGB32_Premultiplied;
        break;
    case graphics::PixelFormat::RGBA8:
        format = QImage::Format_RGBA8888;
        break;
    case graphics::PixelFormat::RGBA8Premultiplied:
        format = QImage::Format_RGBA8888_Premultiplied;
        break;
    }
    // The stride is passed because a row may take more bytes than width * 4.
    return QImage(image.data(), image.width(), image.height(), qsizetype(image.bytesPerRow()), format);
}

QImage wrapOpaque(const graphics::Image& image) {
    if (image.isEmpty()) {
        return {};
    }
    switch (image.format()) {
    case graphics::PixelFormat::BGRA8:
    case graphics::PixelFormat::BGRA8Premultiplied:
        // With every alpha at 255 the 32-bit BGRA bytes are Qt's RGB32 (0xffRRGGBB).
        return QImage(image.data(), image.width(), image.height(), qsizetype(image.bytesPerRow()),
                      QImage::Format_RGB32);
    case graphics::PixelFormat::RGBA8:
    case graphics::PixelFormat::RGBA8Premultiplied:
        return QImage(image.data(), image.width(), image.height(), qsizetype(image.bytesPerRow()),
                      QImage::Format_RGBX8888);
    }
    // Reached only by a format value outside the four cases; wrap() then treats it as
    // premultiplied ARGB32.
    return wrap(image);
}

graphics::Image toImage(const QImage& source) {
    if (source.isNull()) {
        return {};
    }
    // From here each pixel is 4 bytes, as the copy below assumes.
    QImage converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    graphics::Image out(converted.width(), converted.height(), graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < converted.height(); ++y) {
        // Copied row by row since the two strides may differ: a width of 3 copies 12 bytes and
        // skips any padding.
        std::memcpy(out.mutableRow(y), converted.constScanLine(y), std::size_t(converted.width()) * 4);
    }
    return out;
}

} // namespace platform::ui::qt
