#include "Platform/declarative/Drawing.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/View.hpp"

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>

namespace platform::declarative {

// Every empty view shares one description (descriptions never change once made): the views whose
// members start as an empty `AnyView` before they are given their content make none to throw away.
AnyView::AnyView() {
    static const std::shared_ptr<const detail::ViewConcept> empty =
        std::make_shared<const detail::ViewModel<EmptyView>>(EmptyView{});
    concept_ = empty;
}

void detail::setFrameIfChanged(ui::View& view, const Rect& frame, const Node* node) {
    auto* target = animationTarget(view, AnimatedProperty::frame);
    Rect shown = view.frame();
    if (!target && shown == frame) {
        return;
    }
    if (!node || (!target && !node->placedBefore())) {
        view.setFrame(frame); // a first placement never animates: skip finding the transaction
        return;
    }
    auto write = [](ui::View& v, const std::vector<double>& r) { v.setFrame(Rect(r[0], r[1], r[2], r[3])); };
    animateProperty(view, AnimatedProperty::frame,
                    {shown.origin.x, shown.origin.y, shown.size.width, shown.size.height},
                    {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}, write,
                    node->placedBefore(), node->effectiveTransaction());
}

Color Color::hierarchical(int level) {
    switch (level) {
    case 0:
        return label();
    case 1:
        return secondaryLabel();
    case 2:
        return tertiaryLabel();
    default:
        return quaternaryLabel();
    }
}

Gradient Gradient::evenly(const std::vector<Color>& colors) {
    Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        g.stops.push_back({colors[i], colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0});
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Shapes

Path Rectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRect(s);
    }
    return p;
}

Path RoundedRectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRoundedRect(s, CornerRadii::all(std::max(0.0, cornerRadius - insetAmount)), style);
    }
    return p;
}

Path UnevenRoundedRectangle::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        auto less = [&](double v) { return std::max(0.0, v - insetAmount); };
        p.addRoundedRect(s,
                         {less(radii.topLeading), less(radii.topTrailing), less(radii.bottomTrailing),
                          less(radii.bottomLeading)},
                         style);
    }
    return p;
}

Path Capsule::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addRoundedRect(s, CornerRadii::all(std::min(s.width(), s.height()) / 2), style);
    }
    return p;
}

Path Circle::path(const Rect& r) const {
    Path p;
    double d = std::min(r.width(), r.height()) - 2 * insetAmount;
    if (d > 0) {
        p.addEllipse(Rect(r.midX() - d / 2, r.midY() - d / 2, d, d));
    }
    return p;
}

Path Ellipse::path(const Rect& r) const {
    Path p;
    auto s = r.insetBy(insetAmount, insetAmount);
    if (!s.isNull()) {
        p.addEllipse(s);
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Drawn views

namespace {

// Stops sharing a location make a hard edge there, but Qt keeps one stop per position (a later
// one replaces an earlier one): each stop at or before its predecessor's location goes a hair
// past it, and where that runs past the end the earlier ones go a hair before instead.
std::vector<double> spreadStopLocations(std::vector<double> locations) {
    constexpr double hair = 1e-9; // well apart for Qt's fuzzy comparison, invisible in a table of 1024
    for (std::size_t i = 1; i < locations.size(); ++i) {
        if (locations[i] <= locations[i - 1])
            locations[i] = locations[i - 1] + hair;
    }
    if (!locations.empty() && locations.back() > 1) {
        locations.back() = 1;
        for (std::size_t i = locations.size() - 1; i-- > 0;) {
            if (locations[i] >= locations[i + 1])
                locations[i] = locations[i + 1] - hair;
        }
    }
    return locations;
}

void addStops(QGradient& q, const Gradient& g, ColorScheme scheme, double from = 0, double span = 1) {
    std::vector<double> locations;
    locations.reserve(g.stops.size());
    for (auto& stop : g.stops) {
        locations.push_back(std::clamp(from + stop.location * span, 0.0, 1.0));
    }
    locations = spreadStopLocations(std::move(locations));
    for (std::size_t i = 0; i < g.stops.size(); ++i) {
        q.setColorAt(std::clamp(locations[i], 0.0, 1.0), ui::qt::toQColor(g.stops[i].color.resolve(scheme)));
    }
}

QBrush brushFor(const ShapeStyle& style, const Rect& bounds, ColorScheme scheme) {
    if (auto* c = std::get_if<Color>(&style)) {
        return QBrush(ui::qt::toQColor(c->resolve(scheme)));
    }
    if (auto* l = std::get_if<LinearGradient>(&style)) {
        auto a = l->startPoint.in(bounds), b = l->endPoint.in(bounds);
        QLinearGradient q(a.x, a.y, b.x, b.y);
        addStops(q, l->gradient, scheme);
        return QBrush(q);
    }
    if (auto* r = std::get_if<RadialGradient>(&style)) {
        auto c = r->center.in(bounds);
        QRadialGradient q(QPointF(c.x, c.y), r->endRadius, QPointF(c.x, c.y), r->startRadius);
        addStops(q, r->gradient, scheme);
        return QBrush(q);
    }
    auto& a = std::get<AngularGradient>(style);
    auto c = a.center.in(bounds);
    // Qt's conical gradient runs counter-clockwise on screen from its angle; ours runs
    // clockwise: mirror the positions and the start angle.
    QConicalGradient q(QPointF(c.x, c.y), -a.startAngle.degreesValue());
    double span = std::clamp((a.endAngle.radians - a.startAngle.radians) / (2 * M_PI), 0.0, 1.0);
    QGradientStops stops;
    auto colorAt = [&](double location) {
        return ui::qt::toQColor((location <= a.gradient.stops.front().location ? a.gradient.stops.front()
                                                                               : a.gradient.stops.back())
                                    .color.resolve(scheme));
    };
    if (!a.gradient.stops.empty()) {
        for (auto& stop : a.gradient.stops) {
            stops.push_back({std::clamp(1 - stop.location * span, 0.0, 1.0),
                             ui::qt::toQColor(stop.color.resolve(scheme))});
        }
        if (span < 1) {
            // Past the end the end colour holds, up to the start again.
            stops.push_back({0.0, colorAt(0)});
            stops.push_back({1 - span, colorAt(1)});
        }
        std::sort(stops.begin(), stops.end(), [](auto& x, auto& y) { return x.first < y.first; });
        q.setStops(stops);
    }
    return QBrush(q);
}

Qt::PenCapStyle capOf(LineCap c) {
    switch (c) {
    case LineCap::butt:
        return Qt::FlatCap;
    case LineCap::round:
        return Qt::RoundCap;
    case LineCap::square:
        return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle joinOf(LineJoin j) {
    switch (j) {
    case LineJoin::miter:
        return Qt::MiterJoin;
    case LineJoin::round:
        return Qt::RoundJoin;
    case LineJoin::bevel:
        return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

/// The outline of a shape view in a rectangle of `size` at the origin.
Path shapePath(const ShapeView& v, Size size) {
    Rect local(0, 0, size.width, size.height);
    if (v.operation == ShapeView::Operation::strokeBorder && v.shape.insetPath) {
        return v.shape.insetPath(local, v.stroke.lineWidth / 2);
    }
    if (v.shape.path) {
        return v.shape.path(local);
    }
    return {};
}

/// Strokes met again and again with the same outline and pen, in any colour, at the same device
/// scale and position within a pixel (the inside border of every card of a grid) are drawn from a
/// raster of the stroke's coverage, kept from the second time the outline and pen are met (the
/// first time one is made and not kept: see below, at the first meeting). Qt's raster engine
/// draws a thin antialiased stroke as hundreds of one-pixel spans and blends each batch of them
/// on its own thread pool, so a card's half-point border cost more in waking threads than in
/// blending; a kept coverage is tinted with the pen's colour in the few strips that hold the
/// stroke and copied. The coverage is the stroke drawn opaque over transparency at the same
/// position within a pixel, and the tint is Qt's own product of the solid colour and a coverage,
/// so an opaque stroke shows exactly the bytes the painter strokes over transparency, composited
/// source-over at whole device pixels with the same arithmetic as a solid colour's coverage; only
/// where Qt's thin-stroke rasterizer blends overlapping spans into the same pixel over partly
/// transparent pixels do the two part, by one unit, so every stroke these rules let through is
/// drawn through a raster and shows the raster's bytes. The colour is not part of what is kept:
/// a border whose colour follows the colour scheme, or whose opacity animates, is the same
/// coverage in every colour.
class StrokeRasters {
public:
    /// Draws `outline` stroked with `pen` through a raster of it; false (nothing drawn) when the
    /// painter's state does not allow it.
    bool draw(QPainter& p, const Path& path, const QPainterPath& outline, const QPen& pen) {
        static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_STROKE_RASTERS");
        if (off || pen.brush().style() != Qt::SolidPattern || !pen.brush().transform().isIdentity() ||
            pen.style() != Qt::SolidLine || p.opacity() != 1 ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver || p.hasClipping() || !p.device() ||
            p.device()->devType() != QInternal::Image || !p.paintEngine() ||
            p.paintEngine()->type() != QPaintEngine::Raster ||
            static_cast<const QImage*>(p.device())->format() != QImage::Format_ARGB32_Premultiplied) {
            return false;
        }
        const QTransform device = p.deviceTransform();
        const double scale = device.m11();
        if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale) {
            return false;
        }
        // The stroke's device pixels, with room for the pen, its joins and antialiasing.
        const QRectF b = outline.controlPointRect();
        const double reach = pen.widthF() * scale / 2 *
                             (pen.joinStyle() == Qt::MiterJoin ? std::max(1.0, pen.miterLimit()) : 1.0) *
                             (pen.capStyle() == Qt::SquareCap ? 1.5 : 1.0);
        const int margin = int(std::ceil(reach)) + 3;
        const double left = b.left() * scale + device.dx(), top = b.top() * scale + device.dy();
        const double right = b.right() * scale + device.dx(), bottom = b.bottom() * scale + device.dy();
        if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
            return false;
        }
        const double x = std::floor(left) - margin, y = std::floor(top) - margin;
        const double width = std::ceil(right) + margin - x, height = std::ceil(bottom) + margin - y;
        if (width * height > double(kMostPixels) || std::abs(x) > 1e7 || std::abs(y) > 1e7) {
            return false;
        }
        const QRgb tint = premultipliedOf(pen.color()); // a clear pen never reaches here (draw())
        Key key{path,
                pen.widthF(),
                pen.miterLimit(),
                int(pen.capStyle()),
                int(pen.joinStyle()),
                pen.isCosmetic(),
                p.testRenderHint(QPainter::Antialiasing),
                scale,
                device.dx() - x,
                device.dy() - y};
        auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
        std::optional<Kept> once; // a stroke met for the first time: its raster, not kept
        const Kept* use = nullptr;
        if (found != kept_.end()) {
            if (found != kept_.begin()) {
                kept_.splice(kept_.begin(), kept_, found);
            }
            use = &kept_.front();
        } else if (auto seen = std::find(seen_.begin(), seen_.end(), key); seen == seen_.end()) {
            // Met once: drawn through a raster all the same, which is not kept (a border whose
            // size animates would push out the rasters met again and again). Stroked by the
            // painter here, its bytes would differ from the same stroke's met again wherever it
            // lands on partly transparent pixels (Qt blends a thin stroke's overlapping spans into
            // the destination one after another, the raster holds them blended together), so
            // what a stroke shows would depend on what was drawn before it on this thread.
            seen_.insert(seen_.begin(), key);
            if (seen_.size() > kSeen) {
                seen_.pop_back();
            }
            once = make(std::move(key), outline, pen, int(width), int(height));
            if (once->coverage.isNull()) {
                return false; // no memory for it: stroked as before
            }
            ++detail::strokeRasterStatistics().madeOnce;
            use = &*once;
        } else {
            seen_.erase(seen);
            Kept made = make(std::move(key), outline, pen, int(width), int(height));
            if (made.coverage.isNull()) {
                return false; // no memory for it: stroked as before
            }
            kept_.push_front(std::move(made));
            keptPixels_ += std::uint64_t(width * height);
            while (kept_.size() > kKept || keptPixels_ > kKeptPixels) {
                const QImage& last = kept_.back().coverage;
                keptPixels_ -= std::uint64_t(last.width()) * std::uint64_t(last.height());
                kept_.pop_back();
            }
            use = &kept_.front();
            ++detail::strokeRasterStatistics().made;
        }
        // Drawn at whole device pixels with no scaling: set the world transform so that the
        // device transform is the translation to the raster's corner.
        p.save();
        const QTransform world = p.worldTransform();
        const QTransform rest = world.inverted() * device; // the device's own scale, if any
        p.setWorldTransform(QTransform::fromTranslate(x, y) * rest.inverted());
        const QTransform now = p.deviceTransform();
        if (now.type() > QTransform::TxTranslate || now.dx() != x || now.dy() != y) {
            p.restore();
            return false;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (const QRect& part : use->parts) {
            p.drawImage(part.topLeft(), tinted(*use, part, tint), QRect(QPoint(0, 0), part.size()));
        }
        p.restore();
        ++detail::strokeRasterStatistics().drawn;
        return true;
    }

private:
    struct Key {
        Path path;
        double width = 0, miterLimit = 0;
        int cap = 0, join = 0;
        bool cosmetic = false, antialiased = false;
        double scale = 1, dx = 0, dy = 0; // device scale; the outline's origin in the raster
        bool operator==(const Key&) const = default;
    };
    struct Kept {
        Key key;
        QImage coverage;          // one byte a pixel: the stroke drawn opaque over transparency
        std::vector<QRect> parts; // the parts of `coverage` that hold any of the stroke
    };
    // At most 24 rasters and 4 M pixels (4 MB) kept, none over 1 M pixels.
    static constexpr std::size_t kKept = 24, kSeen = 64;
    static constexpr std::uint64_t kMostPixels = 1 << 20, kKeptPixels = 4 << 20;

    /// The premultiplied pixel Qt blends for a solid `colour` at full coverage: a pixel filled
    /// with it over transparency, so the tint is the painter's own rounding of the colour's 16
    /// bits a channel. The last few colours are remembered (a grid's borders share one).
    QRgb premultipliedOf(const QColor& colour) {
        const QRgba64 wanted = colour.rgba64();
        for (const auto& [known, pixel] : tints_) {
            if (known == wanted) {
                return pixel;
            }
        }
        QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
        one.fill(Qt::transparent);
        {
            QPainter q(&one);
            q.fillRect(QRect(0, 0, 1, 1), colour);
        }
        const QRgb pixel = reinterpret_cast<const QRgb*>(one.constScanLine(0))[0];
        tints_[nextTint_] = {wanted, pixel};
        nextTint_ = (nextTint_ + 1) % tints_.size();
        return pixel;
    }

    /// `part` of the kept coverage in the colour `tint`, at the origin of this thread's scratch:
    /// each pixel Qt's product of the premultiplied colour and the coverage, as its solid fill
    /// over transparency makes it.
    const QImage& tinted(const Kept& kept, const QRect& part, QRgb tint) {
        if (scratch_.width() < part.width() || scratch_.height() < part.height()) {
            scratch_ = QImage(std::max(scratch_.width(), part.width()), std::max(scratch_.height(), part.height()),
                              QImage::Format_ARGB32_Premultiplied);
        }
        for (int row = 0; row < part.height(); ++row) {
            const uchar* from = kept.coverage.constScanLine(part.top() + row) + part.left();
            auto* to = reinterpret_cast<QRgb*>(scratch_.scanLine(row));
            for (int col = 0; col < part.width(); ++col) {
                to[col] = byteMul(tint, from[col]);
            }
        }
        return scratch_;
    }

    /// Qt's product of a premultiplied pixel and an 8-bit factor (its BYTE_MUL), each channel
    /// rounded as its blends round.
    static QRgb byteMul(QRgb x, uint a) {
        if (a == 255) {
            return x;
        }
        if (a == 0) {
            return 0;
        }
        uint t = (x & 0xff00ff) * a;
        t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
        t &= 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = x + ((x >> 8) & 0xff00ff) + 0x800080;
        x &= 0xff00ff00;
        return x | t;
    }

    static Kept make(Key key, const QPainterPath& outline, const QPen& pen, int width, int height) {
        Kept k{std::move(key), QImage(width, height, QImage::Format_Alpha8), {}};
        QImage drawn(width, height, QImage::Format_ARGB32_Premultiplied);
        if (k.coverage.isNull() || drawn.isNull()) {
            k.coverage = QImage();
            return k;
        }
        drawn.fill(Qt::transparent);
        {
            QPainter r(&drawn);
            r.setRenderHint(QPainter::Antialiasing, k.key.antialiased);
            r.setTransform(QTransform(k.key.scale, 0, 0, k.key.scale, k.key.dx, k.key.dy));
            QPen opaque = pen;
            opaque.setColor(QColor(0, 0, 0, 255));
            r.strokePath(outline, opaque);
        }
        // Each row's runs of drawn pixels (clear gaps of fewer than 16 pixels joined); rows in a
        // row with the same number of runs make one part per run, the union of their extents.
        constexpr int gap = 16;
        std::vector<std::pair<int, int>> runs, group;
        int groupTop = 0;
        auto flush = [&](int end) {
            for (auto [from, to] : group) {
                k.parts.emplace_back(from, groupTop, to - from, end - groupTop);
            }
            group.clear();
        };
        for (int row = 0; row < height; ++row) {
            runs.clear();
            const auto* pixels = reinterpret_cast<const QRgb*>(drawn.constScanLine(row));
            uchar* coverage = k.coverage.scanLine(row);
            for (int col = 0; col < width; ++col) {
                coverage[col] = uchar(qAlpha(pixels[col]));
                if (pixels[col] == 0) {
                    continue;
                }
                if (!runs.empty() && col - runs.back().second < gap) {
                    runs.back().second = col + 1;
                } else {
                    runs.emplace_back(col, col + 1);
                }
            }
            if (runs.empty() || runs.size() != group.size()) {
                flush(row);
                group = runs;
                groupTop = row;
                continue;
            }
            for (std::size_t i = 0; i < runs.size(); ++i) {
                group[i].first = std::min(group[i].first, runs[i].first);
                group[i].second = std::max(group[i].second, runs[i].second);
            }
        }
        flush(height);
        return k;
    }

    std::list<Kept> kept_; // the most recently drawn first
    std::uint64_t keptPixels_ = 0;
    std::vector<Key> seen_;
    std::array<std::pair<QRgba64, QRgb>, 4> tints_{};
    std::size_t nextTint_ = 0;
    QImage scratch_; // a part tinted for its copy
};

StrokeRasters& strokeRasters() {
    thread_local StrokeRasters rasters;
    return rasters;
}

class ShapeDrawView final : public ui::View {
public:
    ShapeView shape;
    Color foreground;
    ColorScheme scheme = ColorScheme::light;
    Path path;
    Size pathSize;

    void draw(ui::GraphicsContext& context) override {
        auto& p = context.painter();
        auto b = bounds();
        if (!(b.size == pathSize)) {
            // The frame animates: the outline follows the size drawn now.
            path = shapePath(shape, b.size);
            pathSize = b.size;
        }
        Rect rect(0, 0, b.size.width, b.size.height);
        ShapeStyle style = shape.style ? *shape.style : ShapeStyle(foreground);
        QBrush brush = brushFor(style, rect, scheme);
        if (brush.style() == Qt::SolidPattern && brush.color().alphaF() == 0 &&
            p.compositionMode() == QPainter::CompositionMode_SourceOver) {
            return; // a clear fill or stroke (a highlight at rest) leaves every pixel as it was
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing, shape.fillStyle.antialiased);
        auto q = path.toQt();
        if (shape.operation == ShapeView::Operation::fill) {
            q.setFillRule(shape.fillStyle.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            p.fillPath(q, brush);
        } else {
            auto& s = shape.stroke;
            QPen pen(brush, s.lineWidth, Qt::SolidLine, capOf(s.lineCap), joinOf(s.lineJoin));
            pen.setMiterLimit(s.miterLimit / 2); // Qt counts the limit in half line widths
            if (!s.dash.empty() && s.lineWidth > 0) {
                QVector<qreal> pattern;
                for (double d : s.dash) {
                    pattern.push_back(d / s.lineWidth);
                }
                if (pattern.size() % 2) {
                    pattern += pattern;
                }
                pen.setDashPattern(pattern);
                pen.setDashOffset(s.dashPhase / s.lineWidth);
            }
            if (!strokeRasters().draw(p, path, q, pen)) {
                p.strokePath(q, pen);
            }
        }
        p.restore();
    }

    // Its path, brush and pen are its own; the stroke's kept rasters are each thread's own.
    bool drawsOnAnyThread(double scale) override {
        (void)scale;
        return true;
    }

    // One outline filled with one colour (no gradient, no stroke), in the painter's composition
    // mode (draw() sets none of its own).
    bool fillsOneColour() const override {
        return shape.operation == ShapeView::Operation::fill && (!shape.style || std::holds_alternative<Color>(*shape.style));
    }

    // A rectangle filled with a gradient whose two points lie one above the other: the
    // gradient's position depends on the row alone, so Qt's fill gives every row one colour.
    bool fillsRowsAlike() const override {
        if (shape.operation != ShapeView::Operation::fill || shape.shape.type != typeid(Rectangle) || !shape.style) {
            return false;
        }
        const auto* linear = std::get_if<LinearGradient>(&*shape.style);
        return linear && linear->startPoint.x == linear->endPoint.x;
    }

    // A shape takes presses only where it paints: inside its filled outline, or on its stroke. A
    // border stroked over a card (an overlay) so lets the card's controls have their clicks.
    ui::View* hitTest(Point pointInSuperview) override {
        ui::View* hit = ui::View::hitTest(pointInSuperview);
        if (hit != this) {
            return hit;
        }
        auto b = bounds();
        if (!(b.size == pathSize)) {
            path = shapePath(shape, b.size);
            pathSize = b.size;
        }
        const QPointF local(pointInSuperview.x - frame().origin.x + b.origin.x,
                            pointInSuperview.y - frame().origin.y + b.origin.y);
        auto q = path.toQt();
        if (shape.operation == ShapeView::Operation::fill) {
            q.setFillRule(shape.fillStyle.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            return q.contains(local) ? this : nullptr;
        }
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(1.0, shape.stroke.lineWidth));
        stroker.setCapStyle(capOf(shape.stroke.lineCap));
        stroker.setJoinStyle(joinOf(shape.stroke.lineJoin));
        return stroker.createStroke(q).contains(local) ? this : nullptr;
    }
};

// Alpha is the fourth byte of every pixel in every pixel format. Each row is read as 64-bit
// words of two pixels ANDed into four running words without a branch, so the scan runs at memory
// speed (a card's thumbnail is scanned each time a card is built: about 15 us for 480 x 300
// against 55 us pixel by pixel); the scan stops at the end of a row with a pixel not opaque.
bool everyPixelOpaque(const graphics::Image& image) {
    if (image.isEmpty()) {
        return false;
    }
    constexpr std::uint64_t alphas = 0xFF000000FF000000ull; // bytes 3 and 7 of a little-endian word
    static_assert(std::endian::native == std::endian::little);
    const std::size_t pairs = std::size_t(image.width()) / 2;
    const auto word = [](const std::uint8_t* at) {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        std::uint64_t all[4] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
        std::size_t i = 0;
        for (; i + 4 <= pairs; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                all[k] &= word(row + 8 * (i + k));
            }
        }
        for (; i < pairs; ++i) {
            all[0] &= word(row + 8 * i);
        }
        const bool oddPixelOpaque = image.width() % 2 == 0 || row[8 * pairs + 3] == 255;
        if ((all[0] & all[1] & all[2] & all[3] & alphas) != alphas || !oddPixelOpaque) {
            return false;
        }
    }
    return true;
}

// A file's pixels for a view that covers `shown` device pixels: a file larger than that is
// decoded to the smallest reduction that still covers them on both sides, as the codec reaches it
// while reading (the view's draw scales it the rest of the way, as it scaled the whole file
// before); a file no larger is the file's own decode, kept by the file for every view of it. The size
// comes from the header of the bytes read for the decode, so nothing is read twice. Null when the
// file cannot be decoded.
// The reductions decoded last, so a card that scrolls out and back in (its nodes and views made
// anew, with a new image of the same file) draws without decoding again. Keyed by the path and
// the pixels asked for, and taken only while the file keeps the modification time and length it
// had when it was decoded (as the measured sizes are).
// The budget bounds what the cache adds to memory: the pixels that no view draws any more,
// `kBudget` bytes (about 900 Library cards drawn 157 pixels wide, four screens of a 2560-pixel
// window), the least recently used going first. Pixels a view still draws cost nothing more for
// being kept here too, so they do not count (a grid's visible and prepared cells took about
// half the budget, and the cards just scrolled out were pushed out for them); the whole is held
// to `kHeldBound` bytes all the same. The views are lent the pixels, and the count is kept as
// the loans end, so a trim walks no more than the drawn entries it passes.
std::atomic<std::size_t> reductionsReused{0};
std::atomic<std::size_t> reductionsShownAtOnce{0};

class ReducedDecodes {
public:
    static constexpr std::size_t kBudget = 64u << 20;
    static constexpr std::size_t kHeldBound = 4 * kBudget;

    // The file's modification time and length, read with one `stat` (the main thread reads it
    // at a view's first draw when pixels are kept for the file).
    struct Stamp {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        std::uintmax_t length = 0;
        bool operator==(const Stamp&) const = default;
    };

    static std::optional<Stamp> stampOf(const std::filesystem::path& file) {
        struct ::stat status {};
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return Stamp{std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec),
                     std::uintmax_t(status.st_size)};
    }

    // Pixels with whether every one of them is opaque (found once, as they are kept).
    struct Found {
        std::shared_ptr<const graphics::Image> pixels;
        bool opaque = false;
    };

    static std::string keyOf(const std::filesystem::path& file, Size shown) {
        return file.native() + '\n' + std::to_string(long(shown.width)) + 'x' + std::to_string(long(shown.height));
    }

    // Whether pixels are kept for `key`, whatever the file's state now.
    bool holds(const std::string& key) {
        std::lock_guard lock(mutex_);
        return entries_.count(key) != 0;
    }

    // The kept pixels for `key`, lent to the view that asked (none when there are none, or the
    // file changed since).
    Found find(const std::string& key, const Stamp& stamp) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            return {};
        }
        if (!(it->second.stamp == stamp)) {
            erase(it); // the file changed: decoded anew
            return {};
        }
        order_.splice(order_.begin(), order_, it->second.place);
        return {lent(it->second, key), it->second.opaque};
    }

    // Keeps the pixels just decoded for `key` and gives them back lent to the view that asked.
    Found keep(const std::string& key, const Stamp& stamp, std::shared_ptr<const graphics::Image> image) {
        const bool opaque = everyPixelOpaque(*image);
        const std::size_t bytes = std::size_t(image->width()) * std::size_t(image->height()) * 4;
        if (bytes > kBudget / 4) {
            return {std::move(image), opaque}; // one picture does not push out many
        }
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end()) {
            erase(it);
        }
        order_.push_front(key);
        auto& entry = entries_[key];
        entry.stamp = stamp;
        entry.image = std::move(image);
        entry.opaque = opaque;
        entry.bytes = bytes;
        entry.place = order_.begin();
        bytes_ += bytes;
        alone_ += bytes;
        Found shown{lent(entry, key), opaque};
        trim();
        return shown;
    }

private:
    // Kept pixels drawn by views: they share one lease, whose end (the last of those views
    // gone) makes the pixels count against the budget again.
    struct Lease {
        Lease(std::shared_ptr<const graphics::Image> pixels, ReducedDecodes* owner, std::string name, std::uint64_t number)
            : image(std::move(pixels)), cache(owner), key(std::move(name)), id(number) {}
        Lease(const Lease&) = delete; // made in place only: a copy's end would return the lease
        Lease& operator=(const Lease&) = delete;
        ~Lease() { cache->returned(key, id); }
        std::shared_ptr<const graphics::Image> image;
        ReducedDecodes* cache;
        std::string key;
        std::uint64_t id;
    };

    struct Entry {
        Stamp stamp;
        std::shared_ptr<const graphics::Image> image;
        bool opaque = false; // every pixel of `image`
        std::size_t bytes = 0;
        std::list<std::string>::iterator place;
        std::weak_ptr<Lease> lease;
        std::uint64_t leaseId = 0;
        bool drawn = false; // lent out: not counted against the budget
    };

    // Called with the lock held.
    std::shared_ptr<const graphics::Image> lent(Entry& entry, const std::string& key) {
        auto lease = entry.lease.lock();
        if (!lease) {
            // A lease that ended a moment ago and has not been returned yet is replaced: its
            // return, which finds another id, changes nothing.
            lease = std::make_shared<Lease>(entry.image, this, key, ++leases_);
            entry.lease = lease;
            entry.leaseId = lease->id;
            if (!entry.drawn) {
                entry.drawn = true;
                alone_ -= entry.bytes;
            }
        }
        return std::shared_ptr<const graphics::Image>(lease, lease->image.get());
    }

    void returned(const std::string& key, std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.leaseId == id && it->second.drawn) {
            it->second.drawn = false;
            alone_ += it->second.bytes;
        }
    }

    // Least recently used first: the pixels no view draws while they pass the budget, then any
    // while the whole passes its bound. Called with the lock held.
    void trim() {
        auto newer = order_.end(); // the entries from here on stay
        while (alone_ > kBudget && newer != order_.begin()) {
            auto entry = entries_.find(*std::prev(newer));
            if (entry->second.drawn) {
                --newer;
            } else {
                erase(entry); // `newer` stays valid
            }
        }
        while (bytes_ > kHeldBound && !order_.empty()) {
            erase(entries_.find(order_.back()));
        }
    }

    void erase(std::unordered_map<std::string, Entry>::iterator it) {
        bytes_ -= it->second.bytes;
        if (!it->second.drawn) {
            alone_ -= it->second.bytes;
        }
        order_.erase(it->second.place);
        entries_.erase(it);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_; // most recently used first
    std::size_t bytes_ = 0;
    std::size_t alone_ = 0; // of those, the pixels no view draws
    std::uint64_t leases_ = 0;
};

ReducedDecodes& reducedDecodes() {
    static auto* decodes = new ReducedDecodes; // never destroyed: workers may still use it at exit
    return *decodes;
}

// The files that gave no pixels, each with the modification time and length it had then: a new
// view of such a file (a card scrolling in again, another card of the same file) draws nothing
// without reading and failing to decode it again, and a file written since (another time or
// length) is tried again. A file that could not be looked at (gone, not yet written) is not
// remembered: it is tried again the next time, as before. Bounded: when full, forgotten whole,
// so the failures still in use are found once more.
std::atomic<std::size_t> failuresSkipped{0};

class FailedDecodes {
public:
    static constexpr std::size_t kBound = 4096;

    bool failedBefore(const std::filesystem::path& file, const ReducedDecodes::Stamp& stamp) {
        std::lock_guard lock(mutex_);
        auto it = failed_.find(file.native());
        if (it == failed_.end()) {
            return false;
        }
        if (!(it->second == stamp)) {
            failed_.erase(it); // written since: tried again
            return false;
        }
        return true;
    }

    void remember(const std::filesystem::path& file, const ReducedDecodes::Stamp& stamp) {
        std::lock_guard lock(mutex_);
        if (failed_.size() >= kBound) {
            failed_.clear();
        }
        failed_[file.native()] = stamp;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, ReducedDecodes::Stamp> failed_;
};

FailedDecodes& failedDecodes() {
    static auto* failed = new FailedDecodes; // never destroyed, as the reductions
    return *failed;
}

// `stamp` is the file's as the decode began (none: it could not be looked at, and nothing is kept).
// Pixels not kept are returned with their opacity found here.
ReducedDecodes::Found withOpacity(std::shared_ptr<const graphics::Image> pixels) {
    const bool opaque = pixels && everyPixelOpaque(*pixels);
    return {std::move(pixels), opaque};
}

ReducedDecodes::Found decodedCovering(const graphics::FileImage& file, Size shown,
                                      const std::optional<ReducedDecodes::Stamp>& stamp) {
    const auto key = stamp ? ReducedDecodes::keyOf(file.file(), shown) : std::string();
    if (stamp) {
        if (auto kept = reducedDecodes().find(key, *stamp); kept.pixels) {
            reductionsReused.fetch_add(1, std::memory_order_relaxed);
            return kept;
        }
    }
    try {
        auto source = graphics::ImageSource::fromFile(file.file().string());
        const auto properties = source.isValid() ? source.properties() : std::nullopt;
        if (!properties || properties->pixelWidth <= 0 || properties->pixelHeight <= 0) {
            return {};
        }
        const Size own{double(properties->orientedWidth()), double(properties->orientedHeight())};
        if (own.width <= shown.width && own.height <= shown.height) {
            // The file's own pixels. The image is the view's alone (a card coming in makes a new
            // one), so they are kept here as a reduction is, or every card of a small file
            // scrolling back in would decode it again.
            auto whole = file.image();
            return whole && stamp ? reducedDecodes().keep(key, *stamp, std::move(whole)) : withOpacity(whole);
        }
        const double scale = std::max(shown.width / own.width, shown.height / own.height);
        graphics::DecodeOptions options; // turned upright
        options.maxPixelSize = std::max(1, int(std::ceil(std::max(own.width, own.height) * scale - 1e-9)));
        options.codecReductionOnly = true;
        auto pixels = std::make_shared<const graphics::Image>(graphics::decodeImage(source, options));
        return stamp ? reducedDecodes().keep(key, *stamp, std::move(pixels)) : withOpacity(std::move(pixels));
    } catch (const std::exception&) {
        return {}; // not an image this layer can decode
    }
}

std::atomic<std::size_t> decodesAsked{0};
std::atomic<std::size_t> pixelsDecoded{0};
std::atomic<std::size_t> decodesEnded{0};

class ImageDrawView final : public ui::View {
public:
    std::shared_ptr<const graphics::Image> bitmap;
    /// A file's image, drawn once the thread pool has decoded it.
    std::shared_ptr<graphics::FileImage> file;
    Interpolation interpolation = Interpolation::medium;
    /// Every pixel of the bitmap opaque: the view paints its whole bounds opaquely (a material
    /// over it then knows nothing beneath shows through).
    bool opaque = false;
    bool isOpaque() const override { return opaque; }
    /// The picture the next draw at `scale` shows is looked up as that draw would (a kept
    /// reduction is taken now, and the draw then finds it taken): opaque, it is stretched over
    /// the whole bounds.
    bool coversBoundsOpaquely(double scale) override {
        if (bitmap) {
            return opaque && !bitmap->isEmpty();
        }
        const auto shown = decodedFile(shownPixelsAt(scale));
        return shown && !shown->isEmpty() && opaque;
    }
    /// The picture a draw at `scale` shows is looked up now, on the main thread, as that draw
    /// would; the draw may then run on another thread when it finds the lookup settled (the
    /// kept pixels taken, or a decode on its way) and so touches nothing shared.
    bool drawsOnAnyThread(double scale) override {
        if (bitmap || !file) {
            return true;
        }
        const auto shown = shownPixelsAt(scale);
        decodedFile(shown);
        return decodeAsked_ && (!decoded_ || !fallsShort(decodedFor_, shown));
    }
    /// Shows another file: its decode is asked for at the next draw.
    void setFile(std::shared_ptr<graphics::FileImage> next) {
        file = std::move(next);
        decodeAsked_ = false;
        decoded_ = nullptr;
        decodedFor_ = std::nullopt;
    }
    void draw(ui::GraphicsContext& context) override {
        auto shown = bitmap ? bitmap : decodedFile(shownPixels(context));
        if (!shown || shown->isEmpty()) {
            return;
        }
        auto& p = context.painter();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation != Interpolation::none);
        auto b = bounds();
        context.drawImage(ui::qt::wrap(*shown), QRectF(0, 0, b.size.width, b.size.height));
        p.restore();
    }

private:
    // The device pixels this view covers where it is drawn now; none when they cannot be told,
    // or when the picture is drawn without interpolation (its nearest-pixel look is the file's
    // own pixels, so it is decoded whole).
    std::optional<Size> shownPixels(ui::GraphicsContext& context) const { return shownPixelsAt(context.pixelScale()); }
    std::optional<Size> shownPixelsAt(double scale) const {
        const auto b = bounds();
        if (interpolation == Interpolation::none || !(scale > 0) || !(b.size.width > 0) || !(b.size.height > 0) ||
            detail::decodesWholeFiles()) {
            return std::nullopt;
        }
        return Size{std::ceil(b.size.width * scale - 1e-9), std::ceil(b.size.height * scale - 1e-9)};
    }

    // Whether the pixels decoded for `asked` fall short of `shown` (a view grown, or drawn at a
    // larger scale): then the file is decoded again, for a size with some room above it, so a
    // view growing step by step (an animated scale) decodes a few times, not at every frame.
    static bool fallsShort(const std::optional<Size>& asked, const std::optional<Size>& shown) {
        if (!asked) {
            return false; // decoded whole: nothing more to have
        }
        return !shown || shown->width > asked->width + 0.5 || shown->height > asked->height + 0.5;
    }

    // The file's pixels when they are there; otherwise asks the thread pool once to decode them
    // (and to find whether they are opaque), then to redraw this view on the main executor.
    // A file larger than the pixels the view covers is decoded to the smallest size that still
    // covers them (the decoder reduces as it reads: a JPEG's DCT scaling, a PNG's rows averaged),
    // rather than whole and scaled down again at every draw: a card's 1280-pixel thumbnail shown
    // 200 pixels wide is a thirtieth of the pixels to decode, keep and filter. A view that later
    // covers more pixels than were decoded asks again, and draws the smaller pixels meanwhile.
    // Pixels already kept for this file and size (a card scrolled back in, a card coming back
    // with a search) are taken at once and drawn in this very draw: a round through the thread
    // pool would draw the view once without its picture and once more a frame later with it.
    std::shared_ptr<const graphics::Image> decodedFile(std::optional<Size> shown) {
        if (!file) {
            return nullptr;
        }
        if (decodeAsked_ && !fallsShort(decodedFor_, shown)) {
            return decoded_; // there, or on its way
        }
        if (decodeAsked_ && !decoded_) {
            return nullptr; // the first decode is still on its way: it asks again when it is drawn
        }
        decodeAsked_ = true;
        if (shown && decodedFor_) {
            // Decoded before for fewer pixels: room above the new size.
            shown = Size{std::ceil(shown->width * 1.25), std::ceil(shown->height * 1.25)};
        }
        decodedFor_ = shown;
        // The file is looked at (its time and length) only when pixels are kept for it, so a
        // file not kept is touched by the thread pool alone, as before.
        if (shown && !file->shownPixelSize() && !detail::keptPicturesThroughPool()) {
            const auto key = ReducedDecodes::keyOf(file->file(), *shown);
            if (const auto stamp = reducedDecodes().holds(key) ? ReducedDecodes::stampOf(file->file()) : std::nullopt) {
                if (auto kept = reducedDecodes().find(key, *stamp); kept.pixels) {
                    reductionsReused.fetch_add(1, std::memory_order_relaxed);
                    reductionsShownAtOnce.fetch_add(1, std::memory_order_relaxed);
                    decoded_ = std::move(kept.pixels);
                    opaque = kept.opaque;
                    return decoded_;
                }
            }
        }
        decodesAsked.fetch_add(1, std::memory_order_relaxed);
        std::weak_ptr<ui::View> weak = weak_from_this();
        auto source = file;
        core::ThreadPool::shared().post([weak, source, shown] {
            // A file image made for a shown size of its own decodes to that size. A file that
            // failed before, unchanged since, is not read again.
            const auto stamp = ReducedDecodes::stampOf(source->file());
            ReducedDecodes::Found found;
            if (stamp && failedDecodes().failedBefore(source->file(), *stamp)) {
                failuresSkipped.fetch_add(1, std::memory_order_relaxed);
            } else {
                found = shown && !source->shownPixelSize() ? decodedCovering(*source, *shown, stamp)
                                                           : withOpacity(source->image());
                if (!found.pixels && stamp) {
                    failedDecodes().remember(source->file(), *stamp);
                }
            }
            auto pixels = std::move(found.pixels);
            const bool allOpaque = found.opaque;
            const std::size_t count = pixels ? std::size_t(pixels->width()) * std::size_t(pixels->height()) : 0;
            core::MainExecutor::shared().post([weak, source, shown, pixels, allOpaque] {
                auto view = std::static_pointer_cast<ImageDrawView>(weak.lock());
                if (!view || view->file != source || !pixels || !(view->decodedFor_ == shown)) {
                    return; // gone, showing another file, asked again since, or nothing to draw
                }
                view->decoded_ = pixels;
                view->opaque = allOpaque;
                view->setNeedsDisplay();
            });
            // Counted once the pixels are on their way to the view, so a test that sees the count
            // finds them in the main executor's queue.
            pixelsDecoded.fetch_add(count, std::memory_order_relaxed);
            decodesEnded.fetch_add(1, std::memory_order_release);
        });
        return decoded_;
    }

    // The pixel size the last decode was asked to cover (none: the file's own).
    std::optional<Size> decodedFor_;
    bool decodeAsked_ = false;
    std::shared_ptr<const graphics::Image> decoded_;
};

} // namespace

namespace detail {
std::size_t fileImageDecodesAsked() {
    return decodesAsked.load(std::memory_order_relaxed);
}
std::size_t fileImagePixelsDecoded() {
    return pixelsDecoded.load(std::memory_order_relaxed);
}
std::size_t fileImageDecodesEnded() {
    return decodesEnded.load(std::memory_order_acquire);
}
std::size_t fileImageReductionsReused() {
    return reductionsReused.load(std::memory_order_relaxed);
}
std::size_t fileImageReductionsShownAtOnce() {
    return reductionsShownAtOnce.load(std::memory_order_relaxed);
}
std::size_t fileImageReductionBudget() {
    return ReducedDecodes::kBudget;
}
std::size_t fileImageFailuresSkipped() {
    return failuresSkipped.load(std::memory_order_relaxed);
}
bool keptPicturesThroughPool() {
    static const bool throughPool = platform::foundation::environmentSwitch("MARIVOLT_KEPT_PICTURES_THROUGH_POOL");
    return throughPool;
}
bool decodesWholeFiles() {
    static const bool whole = [] {
        const char* value = std::getenv("MARIVOLT_NO_SHOWN_SIZE_DECODE");
        return value && std::string_view(value) == "1";
    }();
    return whole;
}

// A colour as the engine interpolates it: sRGB components premultiplied by alpha, so a fade
// from clear does not pass through black.
std::vector<double> colorVector(graphics::Color c) {
    c = c.converted(graphics::ColorSpace::sRGB);
    return {c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha};
}
graphics::Color colorFrom(const double* v) {
    double a = std::clamp(v[3], 0.0, 1.0);
    if (a <= 0) {
        return graphics::Color::clear();
    }
    auto component = [a](double x) { return std::clamp(x / a, 0.0, 1.0); };
    return graphics::Color::sRGB(component(v[0]), component(v[1]), component(v[2]), a);
}
bool animates(const Transaction& t) {
    return t.animation && !t.disablesAnimations;
}

} // namespace detail

namespace {
/// A colour's view: its layer's background is the colour. A fully transparent colour shows
/// nothing and takes no clicks either, so a clear spacer holding a place in a row laid over other
/// content leaves that content its clicks (a button or a gesture around it still takes them).
class ColorFillView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    ui::View* hitTest(Point pointInSuperview) override {
        ui::View* hit = ui::View::hitTest(pointInSuperview);
        return hit == this && layer()->backgroundColor().alpha <= 0 ? nullptr : hit;
    }
};
} // namespace

std::shared_ptr<ui::View> ColorNode::makeView() {
    return std::make_shared<ColorFillView>();
}

void ColorNode::refresh() {
    auto c = value().resolve(environment());
    if (shown_ && target_ == c) {
        return;
    }
    shown_ = true;
    target_ = c;
    auto current = view_->layer()->backgroundColor();
    if (placedBefore() && !(current == c) && detail::animates(effectiveTransaction())) {
        auto to = detail::colorVector(c);
        detail::animateProperty(
            *view_, detail::AnimatedProperty::color, detail::colorVector(current), to,
            [c, to](ui::View& v, const std::vector<double>& data) {
                v.layer()->setBackgroundColor(data == to ? c : detail::colorFrom(data.data()));
            },
            true, effectiveTransaction());
        return;
    }
    detail::stopAnimation(view_.get(), detail::AnimatedProperty::color);
    if (!(current == c)) {
        view_->layer()->setBackgroundColor(c);
    }
}

std::shared_ptr<ui::View> ShapeNode::makeView() {
    return std::make_shared<ShapeDrawView>();
}

namespace {

/// The colour a shape is filled or stroked with, when it is one colour.
std::optional<graphics::Color> plainColor(const ShapeView& s, const Color& foreground, ColorScheme scheme) {
    if (!s.style) {
        return foreground.resolve(scheme);
    }
    if (auto* c = std::get_if<Color>(&*s.style)) {
        return c->resolve(scheme);
    }
    return std::nullopt;
}

/// Whether one look can animate into the other: the same shape, drawn the same way.
bool sameKind(const ShapeView& a, const ShapeView& b) {
    return a.shape.type == b.shape.type && a.operation == b.operation &&
           a.style.has_value() == b.style.has_value() && (!a.style || a.style->index() == b.style->index()) &&
           a.stroke == b.stroke && a.fillStyle == b.fillStyle;
}

/// The numbers a shape's look animates by: its animatable data, then its colour.
std::vector<double> lookVector(const ShapeView& s, const Color& foreground, ColorScheme scheme) {
    std::vector<double> out;
    if (s.shape.animatableData) {
        out = s.shape.animatableData();
    }
    if (auto c = plainColor(s, foreground, scheme)) {
        auto v = detail::colorVector(*c);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

/// Whether every colour the shape draws with is one colour in the light and the dark scheme.
bool drawsAlikeInBothSchemes(const ShapeView& shape, const Color& foreground) {
    const auto alike = [](const Color& c) { return c.resolve(ColorScheme::light) == c.resolve(ColorScheme::dark); };
    const auto stopsAlike = [&](const Gradient& g) {
        return std::all_of(g.stops.begin(), g.stops.end(), [&](const Gradient::Stop& s) { return alike(s.color); });
    };
    if (!shape.style) {
        return alike(foreground);
    }
    return std::visit(
        [&](const auto& style) {
            using T = std::decay_t<decltype(style)>;
            if constexpr (std::is_same_v<T, Color>) {
                return alike(style);
            } else {
                return stopsAlike(style.gradient);
            }
        },
        *shape.style);
}

/// MARIVOLT_SHAPE_SCHEME_REDRAWS=1 draws a shape again at every change of the colour scheme, its
/// colours changed or not (the old path, to measure it).
bool keepsSchemeRedraws() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_SHAPE_SCHEME_REDRAWS");
    return on;
}

} // namespace

void ShapeNode::show(const Look& look) {
    auto& view = static_cast<ShapeDrawView&>(*view_);
    view.shape = look.shape;
    view.foreground = look.foreground;
    view.scheme = look.scheme;
    view.path = {};
    doPlace(placedBefore() ? frame() : Rect(view.frame().origin, view.bounds().size), {});
    view.setNeedsDisplay();
}

void ShapeNode::refresh() {
    auto& view = static_cast<ShapeDrawView&>(*view_);
    Look next{value(), environment().get<ForegroundColorKey>(), environment().get<ColorSchemeKey>()};
    if (target_ && *target_ == next) {
        return;
    }
    if (target_ && target_->scheme != next.scheme && drawsAlikeInBothSchemes(next.shape, next.foreground) && !keepsSchemeRedraws()) {
        Look schemeOnly = *target_;
        schemeOnly.scheme = next.scheme;
        if (schemeOnly == next) {
            // Only the colour scheme changed, and the shape's colours are the same in both (a
            // card's border of a fixed white over its picture): nothing to draw again, so the
            // raster around it stays. The scheme is kept for what the look later becomes.
            target_ = next;
            view.scheme = next.scheme;
            return;
        }
    }
    bool wasShown = target_.has_value();
    target_ = next;
    if (wasShown && placedBefore() && sameKind(view.shape, next.shape) &&
        detail::animates(effectiveTransaction())) {
        auto from = lookVector(view.shape, view.foreground, view.scheme);
        auto to = lookVector(next.shape, next.foreground, next.scheme);
        if (!from.empty() && from.size() == to.size() && from != to) {
            // Corner radii and colours move; the rest of the look changes at once.
            std::size_t shapeData =
                next.shape.shape.animatableData ? next.shape.shape.animatableData().size() : 0;
            detail::animateProperty(
                view, detail::AnimatedProperty::shape, from, to,
                [next, to, shapeData, last = std::make_shared<std::vector<double>>()](
                    ui::View& v, const std::vector<double>& data) {
                    if (*last == data) {
                        return; // a redraw between frames: nothing moved
                    }
                    *last = data;
                    auto& drawn = static_cast<ShapeDrawView&>(v);
                    drawn.shape = next.shape;
                    drawn.foreground = next.foreground;
                    drawn.scheme = next.scheme;
                    if (data != to) {
                        if (shapeData > 0) {
                            drawn.shape.shape = next.shape.shape.withAnimatableData(
                                std::vector<double>(data.begin(), data.begin() + std::ptrdiff_t(shapeData)));
                        }
                        if (data.size() >= shapeData + 4) {
                            Color c(detail::colorFrom(data.data() + shapeData));
                            if (drawn.shape.style) {
                                drawn.shape.style = ShapeStyle(c);
                            } else {
                                drawn.foreground = c;
                            }
                        }
                    }
                    drawn.path = shapePath(drawn.shape, v.bounds().size);
                    drawn.pathSize = v.bounds().size;
                    v.setNeedsDisplay();
                },
                true, effectiveTransaction());
            return;
        }
    }
    detail::stopAnimation(view_.get(), detail::AnimatedProperty::shape);
    show(next);
}

void ShapeNode::doPlace(const Rect& frame, const PlaceContext&) {
    auto& view = static_cast<ShapeDrawView&>(*view_);
    detail::setFrameIfChanged(view, frame, this);
    auto path = shapePath(view.shape, frame.size);
    if (!(path == view.path)) {
        view.path = std::move(path);
        view.pathSize = frame.size;
        view.setNeedsDisplay();
    }
}

detail::StrokeRasterStatistics& detail::strokeRasterStatistics() {
    thread_local StrokeRasterStatistics statistics;
    return statistics;
}

Size detail::measuredFileImageSize(const graphics::FileImage& file) {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_IMAGE_SIZE_CACHE");
    if (off || file.hasReadHeader()) {
        return file.size();
    }
    // What the file is now: a file written again (another picture at the same path) has another
    // modification time or length, and is measured anew.
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file.file(), error);
    if (error) {
        return file.size();
    }
    const auto length = std::filesystem::file_size(file.file(), error);
    if (error) {
        return file.size();
    }
    struct Measured {
        std::filesystem::file_time_type modified;
        std::uintmax_t length = 0;
        Size size;
    };
    // Measured on the main thread by layouts; the lock keeps a measure from another thread safe.
    static std::mutex mutex;
    static std::unordered_map<std::string, Measured> measured;
    {
        std::lock_guard lock(mutex);
        if (auto it = measured.find(file.file().native());
            it != measured.end() && it->second.modified == modified && it->second.length == length) {
            return it->second.size;
        }
    }
    Size size = file.size();
    std::lock_guard lock(mutex);
    if (measured.size() >= 8192) {
        measured.clear(); // a bound on what is kept: the paths in use are measured again
    }
    measured[file.file().native()] = {modified, length, size};
    return size;
}

Size ImageNode::computeSize(ProposedSize p) {
    auto& v = value();
    if (v.isResizable && p.width && p.height) {
        return {*p.width, *p.height}; // the size offered, whatever the picture's own
    }
    Size natural = v.file && !v.bitmap ? detail::measuredFileImageSize(*v.file) : v.naturalSize();
    return v.isResizable ? p.replacingUnspecified(natural) : natural;
}

std::shared_ptr<ui::View> ImageNode::makeView() {
    return std::make_shared<ImageDrawView>();
}

void ImageNode::refresh() {
    auto& view = static_cast<ImageDrawView&>(*view_);
    if (view.file != value().file) {
        view.setFile(value().file);
        view.opaque = false;
        view.setNeedsDisplay();
    }
    if (view.bitmap != value().bitmap || view.interpolation != value().interpolationValue) {
        if (view.bitmap != value().bitmap) {
            view.opaque = value().bitmap && everyPixelOpaque(*value().bitmap);
        }
        view.bitmap = value().bitmap;
        view.interpolation = value().interpolationValue;
        view.setNeedsDisplay();
    }
}

} // namespace platform::declarative
