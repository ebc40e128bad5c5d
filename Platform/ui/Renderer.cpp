#include "Platform/ui/Renderer.hpp"

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ui {

namespace {

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (radius > 0) {
        path.addRoundedRect(rect, radius, radius);
    } else {
        path.addRect(rect);
    }
    return path;
}

/// The rectangle an image of `imageSize` takes in `bounds` under `gravity`.
QRectF contentsRect(QSizeF imageSize, const QRectF& bounds, ContentsGravity gravity) {
    if (imageSize.isEmpty()) {
        return bounds;
    }
    double sx = bounds.width() / imageSize.width(), sy = bounds.height() / imageSize.height();
    double s = 1;
    switch (gravity) {
    case ContentsGravity::resize:
        return bounds;
    case ContentsGravity::resizeAspect:
        s = std::min(sx, sy);
        break;
    case ContentsGravity::resizeAspectFill:
        s = std::max(sx, sy);
        break;
    case ContentsGravity::center:
        s = 1;
        break;
    }
    QSizeF size(imageSize.width() * s, imageSize.height() * s);
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
            size.height()};
}

/// Blurs the alpha of a premultiplied ARGB image with three box passes (close to a Gaussian of
/// `sigma` pixels) and tints it with `color`.
QImage shadowOf(const QImage& source, double sigma, const QColor& color) {
    int w = source.width(), h = source.height();
    std::vector<float> alpha(std::size_t(w) * h), scratch(alpha.size());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[std::size_t(y) * w + x] = float(qAlpha(row[x])) / 255.f;
        }
    }
    if (sigma > 0.3) {
        int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
        float norm = 1.f / float(2 * radius + 1);
        auto pass = [&](std::vector<float>& in, std::vector<float>& out, bool horizontal) {
            int lines = horizontal ? h : w, length = horizontal ? w : h;
            for (int l = 0; l < lines; ++l) {
                auto at = [&](int i) -> float& {
                    return horizontal ? in[std::size_t(l) * w + i] : in[std::size_t(i) * w + l];
                };
                auto put = [&](int i) -> float& {
                    return horizontal ? out[std::size_t(l) * w + i] : out[std::size_t(i) * w + l];
                };
                float sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    if (i >= 0 && i < length)
                        sum += at(i);
                }
                for (int i = 0; i < length; ++i) {
                    put(i) = sum * norm;
                    int leave = i - radius, enter = i + radius + 1;
                    if (leave >= 0)
                        sum -= at(leave);
                    if (enter < length)
                        sum += at(enter);
                }
            }
        };
        for (int i = 0; i < 3; ++i) {
            pass(alpha, scratch, true);
            pass(scratch, alpha, false);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    float ca = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = std::clamp(alpha[std::size_t(y) * w + x] * ca, 0.f, 1.f);
            row[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                           int(std::lround(color.blue() * a)), int(std::lround(a * 255)));
        }
    }
    return out;
}

void applyTransform(QPainter& p, const graphics::AffineTransform& t, const Layer& layer, QSizeF size) {
    if (t.isIdentity()) {
        return;
    }
    auto anchor = layer.anchorPoint();
    double ax = anchor.x * size.width(), ay = anchor.y * size.height();
    p.translate(ax, ay);
    p.setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty), true);
    p.translate(-ax, -ay);
}

void drawNode(QPainter& p, Layer& layer, View* view, const Layer::State& state,
              const Renderer::Options& options);

/// One node (a view with its layer, or a bare layer), in its parent's coordinates.
void renderNode(QPainter& p, Layer& layer, View* view, graphics::Rect frame,
                const Renderer::Options& options) {
    auto state = layer.presentation(options.now);
    if (state.opacity <= 0) {
        return;
    }
    QSizeF size(frame.width(), frame.height());
    p.save();
    p.translate(frame.origin.x, frame.origin.y);
    applyTransform(p, state.transform, layer, size);

    bool shadow = state.shadowOpacity > 0 && layer.shadowColor().alpha > 0;
    // A clip path is applied to the group as an antialiased mask (QPainter's clip is aliased).
    bool group = state.opacity < 1 || shadow || layer.mask() || layer.clipPath();
    if (!group) {
        drawNode(p, layer, view, state, options);
        p.restore();
        return;
    }

    // The group's pixels per point follow the painter's scale, so zoomed nodes stay sharp.
    const QTransform& world = p.worldTransform();
    double scale = std::sqrt(std::fabs(world.determinant()));
    if (p.device()) {
        scale *= p.device()->devicePixelRatioF();
    }
    scale = std::clamp(scale, 0.05, 16.0);
    double sigma = shadow ? state.shadowRadius / 2 : 0;
    double margin = shadow ? std::ceil(3 * sigma + std::max(std::fabs(state.shadowOffset.width),
                                                            std::fabs(state.shadowOffset.height)))
                           : 0;
    QSizeF groupSize(size.width() + 2 * margin, size.height() + 2 * margin);
    QSize pixels(std::max(1, int(std::ceil(groupSize.width() * scale))),
                 std::max(1, int(std::ceil(groupSize.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter gp(&image);
        gp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                          QPainter::TextAntialiasing);
        gp.scale(scale, scale);
        gp.translate(margin, margin);
        auto inner = state;
        drawNode(gp, layer, view, inner, options);
        if (auto mask = layer.mask()) {
            QImage maskImage(pixels, QImage::Format_ARGB32_Premultiplied);
            maskImage.fill(Qt::transparent);
            {
                QPainter mp(&maskImage);
                mp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                mp.scale(scale, scale);
                mp.translate(margin, margin);
                Renderer::renderLayer(mp, *mask, options);
            }
            gp.resetTransform();
            gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            gp.drawImage(0, 0, maskImage);
        }
        if (const auto& clip = layer.clipPath()) {
            QImage clipImage(pixels, QImage::Format_ARGB32_Premultiplied);
            clipImage.fill(Qt::transparent);
            {
                QPainter cp(&clipImage);
                cp.setRenderHint(QPainter::Antialiasing);
                cp.scale(scale, scale);
                cp.translate(margin, margin);
                cp.fillPath(clip->toQt(), Qt::black);
            }
            gp.resetTransform();
            gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            gp.drawImage(0, 0, clipImage);
        }
    }
    p.setOpacity(p.opacity() * state.opacity);
    QRectF target(-margin, -margin, groupSize.width(), groupSize.height());
    if (shadow) {
        auto color = qt::toQColor(layer.shadowColor());
        color.setAlphaF(float(std::clamp(color.alphaF() * state.shadowOpacity, 0.0, 1.0)));
        // A wide blur loses nothing at a lower resolution: blur a reduced copy and let drawing
        // scale it back up, which keeps large soft shadows cheap.
        double pixelSigma = sigma * scale;
        int reduction = std::clamp(int(pixelSigma / 3), 1, 8);
        QImage source = reduction > 1 ? image.scaled(std::max(1, image.width() / reduction),
                                                     std::max(1, image.height() / reduction),
                                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                      : image;
        auto shadowImage = shadowOf(source, pixelSigma * source.width() / image.width(), color);
        p.drawImage(target.translated(state.shadowOffset.width, state.shadowOffset.height), shadowImage);
    }
    p.drawImage(target, image);
    p.restore();
}

// A subview paints all of `view`'s bounds opaquely.
bool subviewCovers(View& view, core::Clock::TimePoint now) {
    auto b = view.bounds();
    for (auto& child : view.subviews()) {
        auto f = child->frame();
        if (f.origin.x <= b.origin.x && f.origin.y <= b.origin.y && f.maxX() >= b.maxX() &&
            f.maxY() >= b.maxY() && Renderer::coversOpaquely(*child, now)) {
            return true;
        }
    }
    return false;
}

void drawNode(QPainter& p, Layer& layer, View* view, const Layer::State& state,
              const Renderer::Options& options) {
    auto b = layer.bounds();
    QRectF bounds(0, 0, b.width(), b.height());
    auto outline = roundedPath(bounds, state.cornerRadius);

    // A background that a subview paints over entirely is not filled.
    if (state.backgroundColor.alpha > 0 && !(view && subviewCovers(*view, options.now))) {
        p.fillPath(outline, qt::toQColor(state.backgroundColor));
    }
    p.save();
    if (layer.masksToBounds()) {
        p.setClipPath(outline, Qt::IntersectClip);
    }
    if (auto contents = layer.contentsToDraw(); contents && !contents->isEmpty()) {
        auto image = qt::wrap(*contents);
        auto rect = contentsRect(QSizeF(image.width(), image.height()), bounds, layer.contentsGravity());
        p.save();
        if (layer.contentsGravity() == ContentsGravity::resizeAspectFill) {
            p.setClipRect(bounds, Qt::IntersectClip);
        }
        p.drawImage(rect, image);
        p.restore();
    }
    if (view) {
        p.save();
        GraphicsContext context(p);
        context.drawsHostedWidgets = options.drawsHostedWidgets;
        view->draw(context);
        p.restore();
    }
    for (auto& sublayer : layer.sublayers()) {
        Renderer::renderLayer(p, *sublayer, options);
    }
    if (view) {
        auto origin = view->bounds().origin;
        p.translate(-origin.x, -origin.y);
        auto children = view->subviews();
        for (auto& child : children) {
            Renderer::renderView(p, *child, options);
        }
    }
    p.restore();

    if (state.borderWidth > 0 && state.borderColor.alpha > 0) {
        double w = state.borderWidth;
        auto inset = bounds.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPen pen(qt::toQColor(state.borderColor), w);
        p.save();
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(inset, std::max(0.0, state.cornerRadius - w / 2)));
        p.restore();
    }
}

} // namespace

bool Renderer::coversOpaquely(View& view, core::Clock::TimePoint now) {
    Layer& layer = *view.layer();
    if (view.isHidden() || layer.isHidden() || layer.mask() || layer.clipPath()) {
        return false;
    }
    auto state = layer.presentation(now);
    if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0) {
        return false;
    }
    if (view.isOpaque() || state.backgroundColor.alpha >= 1) {
        return true;
    }
    return subviewCovers(view, now);
}

std::shared_ptr<const graphics::Image> Renderer::solePicture(View& root, core::Clock::TimePoint now,
                                                             double scale) {
    View* view = &root;
    for (;;) {
        Layer& layer = *view->layer();
        if (view->isHidden() || layer.isHidden() || layer.mask()) {
            return nullptr;
        }
        auto state = layer.presentation(now);
        bool shadow = state.shadowOpacity > 0 && layer.shadowColor().alpha > 0;
        if (state.opacity < 1 || !state.transform.isIdentity() || state.cornerRadius > 0 || shadow ||
            (state.borderWidth > 0 && state.borderColor.alpha > 0)) {
            return nullptr;
        }
        // Drawn last, so only a subview that covers this one exactly can hide what is under it;
        // subviews that show nothing (hidden or fully transparent) do not count.
        View* top = nullptr;
        const auto& children = view->subviews();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            View& child = **it;
            if (!child.isHidden() && !child.layer()->isHidden() &&
                child.layer()->presentation(now).opacity > 0) {
                top = &child;
                break;
            }
        }
        if (!top) {
            // The view's own picture is all there is: its sublayers would be drawn over it.
            if (!layer.sublayers().empty()) {
                return nullptr;
            }
            auto picture = view->pictureCoveringBounds(scale);
            if (!picture) {
                return nullptr;
            }
            auto b = view->bounds();
            int w = int(std::lround(b.width() * scale)), h = int(std::lround(b.height() * scale));
            if (picture->width() != w || picture->height() != h) {
                return nullptr;
            }
            return picture;
        }
        auto b = view->bounds();
        if (b.origin.x != 0 || b.origin.y != 0 ||
            top->frame() != graphics::Rect(0, 0, b.width(), b.height()) || !coversOpaquely(*top, now)) {
            return nullptr;
        }
        view = top;
    }
}

void Renderer::renderView(QPainter& painter, View& view, const Options& options) {
    if (view.isHidden() || view.layer()->isHidden()) {
        return;
    }
    renderNode(painter, *view.layer(), &view, view.frame(), options);
}

void Renderer::renderLayer(QPainter& painter, Layer& layer, const Options& options) {
    if (layer.isHidden()) {
        return;
    }
    renderNode(painter, layer, nullptr, layer.frame(), options);
}

graphics::Image Renderer::renderToImage(View& view, double scale, std::optional<graphics::Color> background) {
    view.layoutSubtreeIfNeeded();
    auto frame = view.frame();
    int w = std::max(0, int(std::ceil(frame.width() * scale)));
    int h = std::max(0, int(std::ceil(frame.height() * scale)));
    if (w == 0 || h == 0) {
        return {};
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(background ? qt::toQColor(*background) : QColor(Qt::transparent));
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.scale(scale, scale);
        p.translate(-frame.origin.x, -frame.origin.y);
        Options options;
        renderView(p, view, options);
    }
    return qt::toImage(image);
}

} // namespace platform::ui
