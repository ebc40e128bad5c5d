#pragma once

// Drawing primitives: colours, gradients, shapes with fill and stroke, images and text.

#include "Platform/declarative/Nodes.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <array>
#include <variant>

namespace platform::declarative {

using ui::CornerRadii;
using ui::Path;
using RoundedCornerStyle = ui::CornerStyle;

class ColorNode;

/// A colour, fixed or dynamic (one value per appearance, chosen when drawn). Also a view that
/// fills the space offered to it.
class Color : public View<Color> {
public:
    Color() = default;
    Color(graphics::Color fixed) : light_(fixed), dark_(fixed) {}
    static Color dynamic(graphics::Color light, graphics::Color dark) {
        Color c;
        c.light_ = light;
        c.dark_ = dark;
        return c;
    }
    /// A dynamic colour with values of its own for increased contrast, light and dark.
    static Color dynamic(graphics::Color light, graphics::Color dark, graphics::Color increasedLight,
                         graphics::Color increasedDark) {
        Color c = dynamic(light, dark);
        c.increased_ = {increasedLight, increasedDark};
        return c;
    }
    static Color sRGB(double r, double g, double b, double a = 1) {
        return Color(graphics::Color::sRGB(r, g, b, a));
    }
    static Color white() { return Color(graphics::Color::white()); }
    static Color black() { return Color(graphics::Color::black()); }
    static Color clear() { return Color(graphics::Color::clear()); }
    /// Black in light appearance, white in dark.
    static Color primary() { return dynamic(graphics::Color::black(), graphics::Color::white()); }
    /// A named colour of the system's table: light, dark, and the stronger values of increased
    /// contrast, chosen from the environment when drawn.
    static Color system(ui::SystemColor name) {
        auto value = ui::systemColorValue(name);
        Color c = dynamic(value.light, value.dark);
        c.system_ = name;
        return c;
    }
    /// The hierarchical foreground styles: 0 primary (the label colour), 1 secondary, 2 tertiary,
    /// 3 quaternary (and beyond).
    static Color hierarchical(int level);
    static Color label() { return system(ui::SystemColor::label); }
    static Color secondaryLabel() { return system(ui::SystemColor::secondaryLabel); }
    static Color tertiaryLabel() { return system(ui::SystemColor::tertiaryLabel); }
    static Color quaternaryLabel() { return system(ui::SystemColor::quaternaryLabel); }
    static Color quinaryLabel() { return system(ui::SystemColor::quinaryLabel); }
    static Color accentColor() { return system(ui::SystemColor::controlAccent); }
    static Color red() { return system(ui::SystemColor::systemRed); }
    static Color orange() { return system(ui::SystemColor::systemOrange); }
    static Color yellow() { return system(ui::SystemColor::systemYellow); }
    static Color green() { return system(ui::SystemColor::systemGreen); }
    static Color blue() { return system(ui::SystemColor::systemBlue); }
    static Color purple() { return system(ui::SystemColor::systemPurple); }
    static Color pink() { return system(ui::SystemColor::systemPink); }
    static Color gray() { return system(ui::SystemColor::systemGray); }

    graphics::Color resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark_ : light_; }
    graphics::Color resolve(ColorScheme scheme, ColorSchemeContrast contrast) const {
        if (system_ && contrast == ColorSchemeContrast::increased) {
            auto c = ui::systemColor(*system_, scheme == ColorScheme::dark, true);
            c.alpha *= alphaFactor_;
            return c;
        }
        if (increased_ && contrast == ColorSchemeContrast::increased)
            return scheme == ColorScheme::dark ? (*increased_)[1] : (*increased_)[0];
        return resolve(scheme);
    }
    graphics::Color resolve(const EnvironmentValues& environment) const {
        return resolve(environment.get<ColorSchemeKey>(), environment.get<ColorSchemeContrastKey>());
    }
    bool isDynamic() const { return !(light_ == dark_) || system_.has_value() || increased_.has_value(); }
    /// The colour with its alpha multiplied by `alpha` (a colour, not a modified view).
    Color opacity(double alpha) const {
        Color c = *this;
        c.light_.alpha *= alpha;
        c.dark_.alpha *= alpha;
        if (c.increased_) {
            (*c.increased_)[0].alpha *= alpha;
            (*c.increased_)[1].alpha *= alpha;
        }
        c.alphaFactor_ *= alpha;
        return c;
    }
    bool operator==(const Color&) const = default;
    using NodeType = ColorNode;

private:
    graphics::Color light_ = graphics::Color::clear();
    graphics::Color dark_ = graphics::Color::clear();
    std::optional<ui::SystemColor> system_;
    std::optional<std::array<graphics::Color, 2>> increased_; // light, dark
    double alphaFactor_ = 1;
};

/// The environment's foreground colour (text and unfilled shapes).
struct ForegroundColorKey {
    using Value = Color;
    static Color defaultValue() { return Color::primary(); }
};

struct Gradient {
    struct Stop {
        Color color;
        double location = 0;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Stop> stops;
    Gradient() = default;
    Gradient(std::vector<Stop> s) : stops(std::move(s)) {}
    /// Colours spread evenly from 0 to 1.
    static Gradient evenly(const std::vector<Color>& colors);
    bool operator==(const Gradient&) const = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top();
    UnitPoint endPoint = UnitPoint::bottom();
    bool operator==(const LinearGradient&) const = default;
};

/// Location 0 lies on the circle of `startRadius` round `center`, 1 on that of `endRadius`.
struct RadialGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    double startRadius = 0;
    double endRadius = 1;
    bool operator==(const RadialGradient&) const = default;
};

/// Colours round `center`, clockwise from `startAngle` (0: towards the trailing edge) to
/// `endAngle`; beyond the end the end colours continue.
struct AngularGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    Angle startAngle = Angle::degrees(0);
    Angle endAngle = Angle::degrees(360);
    bool operator==(const AngularGradient&) const = default;
};

/// What fills or strokes a shape.
using ShapeStyle = std::variant<Color, LinearGradient, RadialGradient, AngularGradient>;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    bool operator==(const StrokeStyle&) const = default;
    static StrokeStyle width(double lineWidth) {
        StrokeStyle s;
        s.lineWidth = lineWidth;
        return s;
    }
};

struct FillStyle {
    bool evenOdd = false;
    bool antialiased = true;
    bool operator==(const FillStyle&) const = default;
};

/// Any shape: its outline in a rectangle, and (for insettable shapes) its outline inset.
struct AnyShape {
    std::function<Path(const Rect&)> path;
    std::function<Path(const Rect&, double)> insetPath; // empty when the shape is not insettable
    std::type_index type = typeid(void);
    std::shared_ptr<const void> identity; // the shape's value, for comparing
    bool (*equal)(const void*, const void*) = nullptr;
    /// For animatable shapes (corner radii): the shape's animatable data, and the same shape
    /// with other data.
    std::function<std::vector<double>()> animatableData;
    std::function<AnyShape(const std::vector<double>&)> withAnimatableData;

    AnyShape() = default;
    template <class S>
    requires requires(const S& s, const Rect& r) {
        { s.path(r) } -> std::convertible_to<Path>;
    }
    AnyShape(S shape) : type(typeid(S)) {
        auto value = std::make_shared<const S>(shape);
        identity = value;
        path = [value](const Rect& r) { return value->path(r); };
        if constexpr (requires { shape.inset(1.0); }) {
            insetPath = [value](const Rect& r, double amount) { return value->inset(amount).path(r); };
        }
        if constexpr (detail::EqualityComparable<S>) {
            equal = [](const void* a, const void* b) {
                return *static_cast<const S*>(a) == *static_cast<const S*>(b);
            };
        }
        if constexpr (Animatable<S>) {
            animatableData = [value] { return animatableVector(*value); };
            withAnimatableData = [value](const std::vector<double>& data) {
                S other = *value;
                setAnimatableVector(other, data);
                return AnyShape(other);
            };
        }
    }
    bool operator==(const AnyShape& other) const {
        return type == other.type && identity && other.identity && equal &&
               equal(identity.get(), other.identity.get());
    }
};

class ShapeNode;

/// A shape drawn with one operation: a fill, a stroke along its outline, or a stroke inside
/// its outline (the outline inset by half the line width).
struct ShapeView : View<ShapeView> {
    enum class Operation { fill, stroke, strokeBorder };
    AnyShape shape;
    Operation operation = Operation::fill;
    std::optional<ShapeStyle> style; // none: the environment's foreground colour
    StrokeStyle stroke;
    FillStyle fillStyle;
    using NodeType = ShapeNode;
    bool operator==(const ShapeView&) const = default;
};

/// Base of shape types (`Path path(const Rect&) const`; insettable ones also have
/// `inset(double) const`). A shape used as a view fills with the foreground colour.
template <class S> struct Shape : View<S> {
    using IsShape = void;
    AnyView fill(ShapeStyle style, FillStyle fillStyle = {}) const;
    AnyView stroke(ShapeStyle style, StrokeStyle stroke) const;
    AnyView stroke(ShapeStyle style, double lineWidth = 1) const {
        return this->stroke(style, StrokeStyle::width(lineWidth));
    }
    AnyView strokeBorder(ShapeStyle style, StrokeStyle stroke) const;
    AnyView strokeBorder(ShapeStyle style, double lineWidth = 1) const {
        return strokeBorder(style, StrokeStyle::width(lineWidth));
    }
    // Lets each shape's defaulted operator== compare this base (it holds nothing to compare).
    bool operator==(const Shape&) const = default;
};

struct Rectangle : Shape<Rectangle> {
    double insetAmount = 0;
    Path path(const Rect& r) const;
    Rectangle inset(double amount) const { return Rectangle{{}, insetAmount + amount}; }
    bool operator==(const Rectangle&) const = default;
};

struct RoundedRectangle : Shape<RoundedRectangle> {
    double cornerRadius = 0;
    RoundedCornerStyle style = RoundedCornerStyle::circular;
    double insetAmount = 0;
    RoundedRectangle() = default;
    RoundedRectangle(double radius, RoundedCornerStyle s = RoundedCornerStyle::circular)
        : cornerRadius(radius), style(s) {}
    Path path(const Rect& r) const;
    double animatableData() const { return cornerRadius; }
    void setAnimatableData(double radius) { cornerRadius = radius; }
    RoundedRectangle inset(double amount) const {
        RoundedRectangle out = *this;
        out.insetAmount += amount;
        return out;
    }
    bool operator==(const RoundedRectangle&) const = default;
};

/// A rectangle with a radius per corner.
struct UnevenRoundedRectangle : Shape<UnevenRoundedRectangle> {
    CornerRadii radii;
    RoundedCornerStyle style = RoundedCornerStyle::circular;
    double insetAmount = 0;
    UnevenRoundedRectangle() = default;
    UnevenRoundedRectangle(CornerRadii r, RoundedCornerStyle s = RoundedCornerStyle::circular)
        : radii(r), style(s) {}
    Path path(const Rect& r) const;
    std::array<double, 4> animatableData() const {
        return {radii.topLeading, radii.topTrailing, radii.bottomTrailing, radii.bottomLeading};
    }
    void setAnimatableData(const std::array<double, 4>& r) { radii = {r[0], r[1], r[2], r[3]}; }
    UnevenRoundedRectangle inset(double amount) const {
        UnevenRoundedRectangle out = *this;
        out.insetAmount += amount;
        return out;
    }
    bool operator==(const UnevenRoundedRectangle&) const = default;
};

/// A rounded rectangle whose corner radius is half its shorter side.
struct Capsule : Shape<Capsule> {
    RoundedCornerStyle style = RoundedCornerStyle::circular;
    double insetAmount = 0;
    Path path(const Rect& r) const;
    Capsule inset(double amount) const {
        Capsule out = *this;
        out.insetAmount += amount;
        return out;
    }
    bool operator==(const Capsule&) const = default;
};

/// The largest circle centred in the rectangle.
struct Circle : Shape<Circle> {
    double insetAmount = 0;
    Path path(const Rect& r) const;
    Circle inset(double amount) const { return Circle{{}, insetAmount + amount}; }
    bool operator==(const Circle&) const = default;
};

struct Ellipse : Shape<Ellipse> {
    double insetAmount = 0;
    Path path(const Rect& r) const;
    Ellipse inset(double amount) const { return Ellipse{{}, insetAmount + amount}; }
    bool operator==(const Ellipse&) const = default;
};

/// A shape made by a function of the rectangle.
struct CustomShape : Shape<CustomShape> {
    std::function<Path(const Rect&)> make;
    Path path(const Rect& r) const { return make(r); }
};

/// A gradient (or other style) filling the space offered to it.
template <class G> AnyView styleView(G gradient);

/// The system font's designs: the default sans serif (Inter), a monospaced one, a rounded one
/// (Inter as well: no rounded face is installed) and a serif.
enum class FontDesign { standard, monospaced, rounded, serif };

/// Weights on the 100...900 scale.
struct FontWeight {
    static constexpr int ultraLight = 100;
    static constexpr int thin = 200;
    static constexpr int light = 300;
    static constexpr int regular = 400;
    static constexpr int medium = 500;
    static constexpr int semibold = 600;
    static constexpr int bold = 700;
    static constexpr int heavy = 800;
    static constexpr int black = 900;
};

struct Font {
    double size = 13;   // points
    int weight = 400;   // 100 (ultra-light) ... 900 (black)
    std::string family; // empty: the system font of the design
    FontDesign design = FontDesign::standard;
    bool italic = false;
    bool monospacedDigits = false; // every digit takes the widest digit's advance
    static Font system(double size, int weight = 400, FontDesign design = FontDesign::standard) {
        return Font{size, weight, {}, design, false, false};
    }
    Font withWeight(int w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font bold() const { return withWeight(FontWeight::bold); }
    Font italicized() const {
        Font f = *this;
        f.italic = true;
        return f;
    }
    Font monospaced() const {
        Font f = *this;
        f.design = FontDesign::monospaced;
        return f;
    }
    /// Digits of equal width (for counters and times), other characters as they are.
    Font monospacedDigit() const {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    // The text styles at their desktop sizes.
    static Font largeTitle() { return system(26); }
    static Font title() { return system(22); }
    static Font title2() { return system(17); }
    static Font title3() { return system(15); }
    static Font headline() { return system(13, FontWeight::bold); }
    static Font body() { return system(13); }
    static Font callout() { return system(12); }
    static Font subheadline() { return system(11); }
    static Font footnote() { return system(10); }
    static Font caption() { return system(10); }
    static Font caption2() { return system(10, FontWeight::medium); }
    bool operator==(const Font&) const = default;
};

struct FontKey {
    using Value = Font;
    static Font defaultValue() { return Font{}; }
};

class ImageNode;
struct SystemImage;

enum class Interpolation { none, low, medium, high };

/// A bitmap: at its own size (pixels / scale), or, made resizable, at the size offered.
struct Image : View<Image> {
    std::shared_ptr<const graphics::Image> bitmap;
    double scale = 1;
    bool isResizable = false;
    Interpolation interpolationValue = Interpolation::medium;
    /// The image of a file made by reference (`referencing`): measured from the file's header,
    /// decoded on the shared thread pool when it is first drawn, drawn once its pixels are there.
    std::shared_ptr<graphics::FileImage> file;

    Image() = default;
    Image(std::shared_ptr<const graphics::Image> b, double s = 1) : bitmap(std::move(b)), scale(s) {}
    /// The file's image: nothing is read until it is measured (its header) or drawn (its pixels,
    /// off the main thread). A file that cannot be read or decoded draws nothing.
    static Image referencing(std::shared_ptr<graphics::FileImage> file) {
        Image out;
        out.file = std::move(file);
        return out;
    }
    /// A system symbol by name ("play.fill"), sized to the font in force (Symbols.hpp).
    static SystemImage systemName(std::string name);
    Image resizable() const {
        Image out = *this;
        out.isResizable = true;
        return out;
    }
    Image interpolation(Interpolation i) const {
        Image out = *this;
        out.interpolationValue = i;
        return out;
    }
    Size naturalSize() const {
        if (bitmap)
            return Size{bitmap->width() / scale, bitmap->height() / scale};
        return file ? file->size() : Size{};
    }
    using NodeType = ImageNode;
    bool operator==(const Image&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Nodes of the drawing primitives

/// A leaf that draws with one Platform/ui view.
template <class V> class DrawnNode : public PrimitiveNode<V> {
public:
    using PrimitiveNode<V>::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>&) override {}
    ui::View* drawnView() override { return view_.get(); }
    void propagateEnvironment(const EnvironmentValues& environment) override {
        if (this->environment().sameStorage(environment)) {
            return;
        }
        // Only a change of what the drawing, the measuring or the placing read makes the view
        // again: the rest (the keys read further down other branches) passes it by. A change the
        // drawing alone read is laid out again only where the drawing can change the size; a
        // fill, a shape or a text's colour is drawn again in place (a colour scheme crossing every
        // card of a page).
        const bool all = detail::environmentRefreshesAll();
        const bool sized = all || this->environment().differsIn(layoutReads_, environment);
        const bool drawn = sized || this->environment().differsIn(reads_, environment);
        this->setEnvironment(environment);
        if (drawn) {
            if (sized || drawingMaySize() || detail::drawnChangesLaidOut()) {
                this->invalidateLayout(); // a font or the like may change the size
            }
            refreshNotingReads();
        }
    }

protected:
    void updated(bool first) override {
        if (first) {
            view_ = makeView();
            this->mountDrawnView();
        }
        refreshNotingReads();
    }
    void doPlace(const Rect& frame, const PlaceContext&) override;
    /// What measuring and placing read (the drawing's own reads are kept apart).
    detail::EnvironmentReads* environmentReads() override { return &layoutReads_; }
    virtual std::shared_ptr<ui::View> makeView() = 0;
    /// Writes what changed of the drawing into the view.
    virtual void refresh() = 0;
    /// Whether what `refresh` reads can change the size the node measures (the default, kept for
    /// images): a change of it alone is then laid out again as well.
    virtual bool drawingMaySize() const { return true; }
    /// Where a `refresh` that makes what its node measures (a text's laid-out lines) notes the
    /// keys it reads for that, so that a change of them lays the node out again.
    detail::EnvironmentReads& layoutReads() { return layoutReads_; }
    std::shared_ptr<ui::View> view_;

private:
    void refreshNotingReads() {
        detail::EnvironmentReadScope scope(&reads_);
        refresh();
    }
    detail::EnvironmentReads reads_;       // read by `refresh`
    detail::EnvironmentReads layoutReads_; // read by measuring and placing
};

class ColorNode final : public DrawnNode<Color> {
public:
    using DrawnNode::DrawnNode;
    /// The colour's target while it animates, else the colour shown.
    graphics::Color targetColor() const { return target_; }

protected:
    std::shared_ptr<ui::View> makeView() override;
    void refresh() override;
    Size computeSize(ProposedSize p) override { return p.replacingUnspecified(); }
    bool drawingMaySize() const override { return false; }

private:
    graphics::Color target_;
    bool shown_ = false;
};

class ShapeNode final : public DrawnNode<ShapeView> {
public:
    using DrawnNode::DrawnNode;

protected:
    std::shared_ptr<ui::View> makeView() override;
    void refresh() override;
    Size computeSize(ProposedSize p) override { return p.replacingUnspecified(); }
    bool drawingMaySize() const override { return false; }
    void doPlace(const Rect& frame, const PlaceContext& context) override;

private:
    struct Look {
        ShapeView shape;
        Color foreground;
        ColorScheme scheme = ColorScheme::light;
        bool operator==(const Look&) const = default;
    };
    void show(const Look& look);
    std::optional<Look> target_;
};

class ImageNode final : public DrawnNode<Image> {
public:
    using DrawnNode::DrawnNode;

protected:
    std::shared_ptr<ui::View> makeView() override;
    void refresh() override;
    Size computeSize(ProposedSize p) override;
};

namespace detail {
/// The size of a file's image as a layout measures it: the first image of a path reads the
/// file's header; later images of the same path (a grid's cards made again as they scroll back
/// in, each with an image of its own) take the size measured then while the file's modification
/// time and length are those it had. `MARIVOLT_NO_IMAGE_SIZE_CACHE=1` reads every header.
Size measuredFileImageSize(const graphics::FileImage& file);

/// Strokes drawn from rasters of them (a stroke met again with the same outline and pen, in any
/// colour, at the same scale and position within a pixel, as every card of a grid strokes its
/// border, from a kept one): the rasters made and kept, those made for a stroke met for the first time (not kept),
/// and the strokes drawn from either. `MARIVOLT_NO_STROKE_RASTERS=1` strokes every time.
struct StrokeRasterStatistics {
    std::uint64_t made = 0;
    std::uint64_t madeOnce = 0;
    std::uint64_t drawn = 0;
};
StrokeRasterStatistics& strokeRasterStatistics();
} // namespace detail

template <class V> void DrawnNode<V>::doPlace(const Rect& frame, const PlaceContext&) {
    detail::setFrameIfChanged(*view_, frame, this);
}

// ---------------------------------------------------------------------------------------------

template <class S> AnyView Shape<S>::fill(ShapeStyle style, FillStyle fillStyle) const {
    return ShapeView{
        {},       AnyShape(static_cast<const S&>(*this)), ShapeView::Operation::fill, std::move(style), {},
        fillStyle};
}
template <class S> AnyView Shape<S>::stroke(ShapeStyle style, StrokeStyle stroke) const {
    return ShapeView{{},
                     AnyShape(static_cast<const S&>(*this)),
                     ShapeView::Operation::stroke,
                     std::move(style),
                     std::move(stroke),
                     {}};
}
template <class S> AnyView Shape<S>::strokeBorder(ShapeStyle style, StrokeStyle stroke) const {
    static_assert(
        requires(const S& s) { s.inset(1.0); }, "strokeBorder needs an insettable shape");
    return ShapeView{{},
                     AnyShape(static_cast<const S&>(*this)),
                     ShapeView::Operation::strokeBorder,
                     std::move(style),
                     std::move(stroke),
                     {}};
}

template <class S> AnyView detail::shapeAsView(const S& shape) {
    return ShapeView{{}, AnyShape(shape), ShapeView::Operation::fill, std::nullopt, {}, {}};
}

template <class G> AnyView styleView(G gradient) {
    return Rectangle{}.fill(ShapeStyle(std::move(gradient)));
}

namespace detail {
/// A colour as the animation engine interpolates it: sRGB components premultiplied by alpha, so
/// a fade from clear does not pass through black; and back.
std::vector<double> colorVector(graphics::Color c);
graphics::Color colorFrom(const double* v);
/// Whether changes made under `t` animate.
bool animates(const Transaction& t);
} // namespace detail

} // namespace platform::declarative
