#include "Platform/ui/PlayerEdgeExtensionView.hpp"

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <vector>

namespace platform::ui {

namespace {

/// Where `frame`'s picture lies over content of `size` points at `scale` pixels per point, in
/// points: as the player view draws it (a picture made for an older size is stretched).
QRectF pictureRect(const media::VideoFrame& frame, graphics::Size size, double scale) {
    const auto& d = frame.destination;
    QRectF target(d.origin.x / scale, d.origin.y / scale, d.size.width / scale, d.size.height / scale);
    if (frame.targetSize.width > 0 && frame.targetSize.height > 0) {
        const double sx = size.width * scale / frame.targetSize.width;
        const double sy = size.height * scale / frame.targetSize.height;
        target = QRectF(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    }
    return target;
}

/// A separable Gaussian of `sigma` pixels over four 8-bit channels, in place; pixels past an edge
/// repeat the edge's (an extension has no transparent border to fade into).
void blurClamped(graphics::Image& image, double sigma) {
    const int w = image.width(), h = image.height();
    if (sigma <= 0.3 || w == 0 || h == 0) {
        return;
    }
    const int reach = int(std::ceil(3 * sigma));
    std::vector<std::uint32_t> weights(std::size_t(2 * reach + 1));
    {
        std::vector<double> raw(weights.size());
        double sum = 0;
        for (int i = -reach; i <= reach; ++i) {
            raw[std::size_t(i + reach)] = std::exp(-double(i * i) / (2 * sigma * sigma));
            sum += raw[std::size_t(i + reach)];
        }
        // Weights in 1/65536, summing to exactly 65536 (the middle one takes the rounding).
        std::uint32_t total = 0;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            weights[k] = std::uint32_t(std::lround(raw[k] / sum * 65536));
            total += weights[k];
        }
        weights[std::size_t(reach)] += 65536 - total;
    }
    std::vector<std::uint8_t> line(std::size_t(std::max(w, h)) * 4);
    auto pass = [&](int length, int lines, auto at) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i) {
                std::copy_n(at(l, i), 4, line.data() + std::size_t(i) * 4);
            }
            for (int i = 0; i < length; ++i) {
                std::array<std::uint32_t, 4> acc{32768, 32768, 32768, 32768};
                for (int k = -reach; k <= reach; ++k) {
                    const int j = std::clamp(i + k, 0, length - 1);
                    const std::uint32_t wk = weights[std::size_t(k + reach)];
                    const std::uint8_t* px = line.data() + std::size_t(j) * 4;
                    for (int c = 0; c < 4; ++c) {
                        acc[std::size_t(c)] += wk * px[c];
                    }
                }
                std::uint8_t* out = at(l, i);
                for (int c = 0; c < 4; ++c) {
                    out[c] = std::uint8_t(std::min<std::uint32_t>(255, acc[std::size_t(c)] >> 16));
                }
            }
        }
    };
    pass(w, h, [&](int y, int x) { return image.mutableRow(y) + std::size_t(x) * 4; });
    pass(h, w, [&](int x, int y) { return image.mutableRow(y) + std::size_t(x) * 4; });
}

} // namespace

PlayerEdgeExtensionView::PlayerEdgeExtensionView(double sideWidth) : sideWidth_(std::max(0.0, sideWidth)) {}

void PlayerEdgeExtensionView::setSideWidth(double points) {
    points = std::max(0.0, points);
    if (points != sideWidth_) {
        sideWidth_ = points;
        setNeedsDisplay();
    }
}

void PlayerEdgeExtensionView::follow(const std::shared_ptr<PlayerLayerView>& view) {
    if (followed_.lock() == view) {
        return;
    }
    followed_ = view;
    observation_ = {};
    sides_[0] = sides_[1] = Side{};
    if (view) {
        // Each new picture is drawn again; what it shows is made when the side is drawn.
        observation_ = view->observeShownFrame([this] { setNeedsDisplay(); });
    }
    setNeedsDisplay();
}

graphics::Image PlayerEdgeExtensionView::makeSide(const media::VideoFrame& frame, graphics::Size contentSize,
                                                  double contentScale, double sideWidth, bool trailing) {
    return makeSideColumns(frame, contentSize, contentScale, sideWidth, trailing, 0, sideColumns(sideWidth));
}

int PlayerEdgeExtensionView::sideColumns(double sideWidth) {
    return std::max(1, int(std::ceil(sideWidth / kCellPoints)));
}

graphics::Image PlayerEdgeExtensionView::makeSideColumns(const media::VideoFrame& frame, graphics::Size contentSize,
                                                         double contentScale, double sideWidth, bool trailing,
                                                         int from, int to) {
    if (!frame.image || frame.image->isEmpty() || contentSize.width <= 0 || contentSize.height <= 0 ||
        sideWidth <= 0 || contentScale <= 0) {
        return {};
    }
    const graphics::Image& picture = *frame.image;
    const QRectF target = pictureRect(frame, contentSize, contentScale);
    if (target.width() <= 0 || target.height() <= 0) {
        return {};
    }
    const int columns = sideColumns(sideWidth);
    const int rows = std::max(1, int(std::ceil(contentSize.height / kCellPoints)));
    const double cellWidth = sideWidth / columns, cellHeight = contentSize.height / rows;
    from = std::clamp(from, 0, columns);
    to = std::clamp(to, from, columns);
    if (from == to) {
        return {};
    }
    // The columns asked for and as many around them as the blur along the rows reads: those
    // come out as they do in the whole side.
    const double sigma = kBlurPoints / std::min(cellWidth, cellHeight);
    const int reach = int(std::ceil(3 * sigma));
    const int first = std::max(0, from - reach), last = std::min(columns, to + reach);
    const int made = last - first;
    const double toPixelX = picture.width() / target.width(), toPixelY = picture.height() / target.height();
    // The source column of a point of the content, in the picture's pixels (edges repeated).
    auto pixelX = [&](double x) {
        return std::clamp(int((x - target.x()) * toPixelX), 0, picture.width() - 1);
    };
    auto pixelY = [&](double y) {
        return std::clamp(int((y - target.y()) * toPixelY), 0, picture.height() - 1);
    };
    // A cell is the mean of four samples at its quarter points: cheap, and the blur that follows
    // is wider than a cell.
    std::vector<std::array<int, 2>> sourceColumns(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const int at = trailing ? i : columns - 1 - i;
        if (at < first || at >= last) {
            continue;
        }
        // Column i counts outwards from the content's edge; its mirror lies as far inside.
        std::array<int, 2> xs{};
        for (int s = 0; s < 2; ++s) {
            double inside = (i + 0.25 + 0.5 * s) * cellWidth;
            inside = std::min(inside, contentSize.width);
            xs[std::size_t(s)] = pixelX(trailing ? contentSize.width - inside : inside);
        }
        sourceColumns[std::size_t(trailing ? i : columns - 1 - i)] = xs;
    }
    const bool bgr = graphics::isBGR(picture.format());
    const bool straight = !graphics::isPremultiplied(picture.format());
    graphics::Image side(made, rows, graphics::PixelFormat::BGRA8Premultiplied);
    for (int j = 0; j < rows; ++j) {
        const int y0 = pixelY((j + 0.25) * cellHeight), y1 = pixelY((j + 0.75) * cellHeight);
        const std::uint8_t* rowPair[2] = {picture.row(y0), picture.row(y1)};
        std::uint8_t* out = side.mutableRow(j);
        for (int i = 0; i < made; ++i) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (const std::uint8_t* row : rowPair) {
                for (int x : sourceColumns[std::size_t(first + i)]) {
                    const std::uint8_t* px = row + std::size_t(x) * 4;
                    const std::uint32_t a = px[3];
                    // To premultiplied BGRA (video is opaque, so this is mostly a copy).
                    std::uint32_t c0 = bgr ? px[0] : px[2], c1 = px[1], c2 = bgr ? px[2] : px[0];
                    if (straight && a < 255) {
                        c0 = (c0 * a + 127) / 255;
                        c1 = (c1 * a + 127) / 255;
                        c2 = (c2 * a + 127) / 255;
                    }
                    sum[0] += c0;
                    sum[1] += c1;
                    sum[2] += c2;
                    sum[3] += a;
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[std::size_t(i) * 4 + std::size_t(c)] = std::uint8_t((sum[c] + 2) / 4);
            }
        }
    }
    blurClamped(side, sigma);
    if (first == from && last == to) {
        return side;
    }
    graphics::Image asked(to - from, rows, graphics::PixelFormat::BGRA8Premultiplied);
    for (int j = 0; j < rows; ++j) {
        std::memcpy(asked.mutableRow(j), side.row(j) + std::size_t(from - first) * 4, std::size_t(to - from) * 4);
    }
    return asked;
}

void PlayerEdgeExtensionView::drawSide(GraphicsContext& context, PlayerLayerView& player, bool trailing) {
    const auto b = bounds();
    const double w = b.width() - 2 * sideWidth_;
    const QRectF place(trailing ? sideWidth_ + w : 0, 0, sideWidth_, b.height());
    auto& p = context.painter();
    // Only the part of a side that can show is made and drawn (the window usually shows
    // neither while the page rests, as they lie in the bleed beyond it; a page drawn through a
    // group as wide as its bleed asks the renderer what of the group can show).
    QRectF visible;
    if (auto* device = p.device()) {
        visible = p.deviceTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    if (const auto shown = Renderer::visibleRect(p)) {
        const QRectF r(shown->origin.x, shown->origin.y, shown->size.width, shown->size.height);
        visible = visible.isNull() ? r : visible.intersected(r);
    }
    if (p.hasClipping()) {
        visible = visible.isNull() ? p.clipBoundingRect() : visible.intersected(p.clipBoundingRect());
    }
    if (!visible.isNull() && !visible.intersects(place)) {
        return;
    }
    const int columns = sideColumns(sideWidth_);
    const double cellWidth = sideWidth_ / columns;
    int from = 0, to = columns;
    if (!visible.isNull()) {
        // Whole columns, one to spare each way for the scaled drawing's filtering.
        from = std::max(0, int(std::floor((visible.left() - place.left()) / cellWidth)) - 1);
        to = std::min(columns, int(std::ceil((visible.right() - place.left()) / cellWidth)) + 1);
    }
    const auto& frame = player.shownFrame();
    Side& side = sides_[trailing ? 1 : 0];
    const graphics::Size content{w, b.height()};
    if (side.frame != player.framesShown() || side.contentSize != content || side.width != sideWidth_ ||
        from < side.from || to > side.to) {
        const double scale = player.playerLayer()->contentsScale() > 0 ? player.playerLayer()->contentsScale() : 1;
        side.image = makeSideColumns(*frame, content, scale, sideWidth_, trailing, from, to);
        side.frame = player.framesShown();
        side.contentSize = content;
        side.width = sideWidth_;
        side.from = from;
        side.to = to;
        ++sidesMade_;
    }
    if (side.image.isEmpty()) {
        return;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF part(place.left() + side.from * cellWidth, place.top(), (side.to - side.from) * cellWidth,
                      place.height());
    p.drawImage(side.from == 0 && side.to == columns ? place : part, qt::wrap(side.image));
    p.restore();
}

void PlayerEdgeExtensionView::draw(GraphicsContext& context) {
    auto player = followed_.lock();
    // A player view moved into another place is extended there, not here.
    if (!player || sideWidth_ <= 0 || player->superview() != superview() || !player->shownFrame() ||
        bounds().width() <= 2 * sideWidth_) {
        return;
    }
    drawSide(context, *player, false);
    drawSide(context, *player, true);
}

} // namespace platform::ui
