/*
 * Implements the visual effect modifiers: blur, shadow, masks, groups, colour filters, materials,
 * glass and redaction. Most of them wrap their view in a GraphicsEffectView with one aspect filled
 * in, so chained effects nest; the redaction ones only change the environment. GraphicsEffectNode
 * reconciles the wrapped content and an optional mask, then writes its value onto its view's layer
 * in refresh(). That step runs after a new value, after a relevant environment change and on
 * placement, since the result depends on all three. Glass is composed from the same modifiers, and
 * ui::VisualEffectView is bridged separately at the end.
 */
#include "Platform/declarative/Effects.hpp"

#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/declarative/RasterTwin.hpp"
#include "Platform/declarative/ReducedResolutionGroup.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/RasterTwins.hpp"

#include <algorithm>

namespace platform::declarative {

namespace {

/// The view of an effect: hosts its content's drawn views (and its mask's host).
class EffectGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    EffectGroupView() : ui::View(Rect{}) {}
};

/// The host of a mask's drawn views: a subview of the effect's group view that the renderer
/// uses as the group's mask and does not draw; it never takes hits.
class MaskView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    MaskView() : ui::View(Rect{}) {}
    ui::View* hitTest(Point) override { return nullptr; }
};

// Looks at the major version alone, so 26.0 passes and 25.9 does not.
bool atLeast26() {
    return system::OperatingSystemVersion::current().majorVersion >= 26;
}

} // namespace

class MaskHostNode;
// Wraps whatever a mask is made of, so that the effect node has a single drawn view, and so a
// single layer, to use as the mask. It is initialised by position in GraphicsEffectNode::updated,
// so the order of the fields matters.
struct MaskHostView : View<MaskHostView> {
    AnyView content;
    Alignment alignment = Alignment::center();
    using NodeType = MaskHostNode;
};

class MaskHostNode final : public SingleChildNode<MaskHostView> {
public:
    explicit MaskHostNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<MaskView>()) {}
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override {
        // Mounting happens once, before the base class handles the content.
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
    }
    // The child is offered the full frame but keeps the size it answers with, and the alignment
    // settles where it goes: in a 100 by 40 frame a centred 20 by 20 child lands at (40, 10). Its
    // rectangle is relative to this view, so the frame's origin is added to hostOrigin instead: a
    // host origin of (10, 20) and a frame at (5, 5) pass on (15, 25).
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            Rect space(0, 0, frame.size.width, frame.size.height);
            Size size = child_->sizeThatFits(ProposedSize(frame.size));
            child_->place(Rect(alignedOrigin(value().alignment, space, size), size),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          ProposedSize(frame.size));
        }
    }

private:
    std::shared_ptr<ui::View> view_;
};

ui::MaterialKind materialKind(Material material) {
    switch (material) {
    case Material::ultraThin:
        return ui::MaterialKind::ultraThin;
    case Material::thin:
        return ui::MaterialKind::thin;
    case Material::regular:
        return ui::MaterialKind::regular;
    case Material::thick:
        return ui::MaterialKind::thick;
    case Material::ultraThick:
        return ui::MaterialKind::ultraThick;
    case Material::bar:
        return ui::MaterialKind::bar;
    }
    // Reached only by a value outside the cases above. With no default case, compilers can warn
    // when an enumerator is left out of the switch.
    return ui::MaterialKind::regular;
}

// The environment holds the reasons as a bit set, so one reason is found whatever others are set:
// with reasons 5, a reason of value 4 gives 5 & 4 = 4 and is reported.
bool isRedacted(const EnvironmentValues& environment, RedactionReason reason) {
    return (environment.get<RedactionReasonsKey>() & static_cast<unsigned>(reason)) != 0;
}

// ---------------------------------------------------------------------------------------------

GraphicsEffectNode::GraphicsEffectNode(ViewGraph& graph)
    : PrimitiveNode(graph), view_(std::make_shared<EffectGroupView>()) {}

GraphicsEffectNode::~GraphicsEffectNode() = default;

ui::View* GraphicsEffectNode::drawnView() {
    return view_.get();
}

void GraphicsEffectNode::forEachChild(const std::function<void(Node&)>& visit) {
    if (content_) {
        visit(*content_);
    }
    if (mask_) {
        visit(*mask_);
    }
}

void GraphicsEffectNode::propagateEnvironment(const EnvironmentValues& environment) {
    // Shared storage means nothing can differ, so the whole subtree is skipped.
    if (this->environment().sameStorage(environment)) {
        return;
    }
    // The material and the shadow colour follow the colour scheme, a group's resolution its key:
    // made again when something refresh read changed.
    const bool matters = detail::environmentRefreshesAll() || this->environment().differsIn(reads_, environment);
    // Replaces the old values, so the comparison above has to come first. The children get the new
    // environment even when this node's own layer needs no refresh.
    setEnvironment(environment);
    if (content_) {
        content_->propagateEnvironment(environment);
    }
    if (mask_) {
        mask_->propagateEnvironment(environment);
    }
    if (matters) {
        refresh();
    }
}

void GraphicsEffectNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    reconcile(content_, value().content, environment());
    if (value().mask) {
        // The host is rebuilt from the value each time, which carries a changed alignment to the
        // mask along with its content.
        reconcile(mask_, AnyView(MaskHostView{{}, *value().mask, value().maskAlignment}), environment());
    } else if (mask_) {
        // A mask left from an earlier value is reconciled against an empty view. This must precede
        // refresh(), which takes the layer's mask from mask_.
        reconcile(mask_, AnyView(), environment());
    }
    refresh();
}

// Writes the whole value to the layer, including the resets for aspects that are now absent, so it
// can be run repeatedly and from any earlier state.
void GraphicsEffectNode::refresh() {
    // Records the environment keys read below into reads_, which propagateEnvironment uses to
    // decide whether a change matters here. Any new environment read belongs after this line, or a
    // change to its key may not bring a refresh.
    detail::EnvironmentReadScope scope(&reads_);
    auto& v = value();
    auto& layer = *view_->layer();
    layer.setFilters(v.filters);
    layer.setBlendMode(v.blendMode);
    layer.setRendersAsGroup(v.group);
    ui::setRasterTwin(layer, v.group ? environment().get<RasterTwinKey>() : 0);
    if (v.shadow) {
        auto color = v.shadow->color.resolve(environment());
        if (!(layer.shadowColor() == color)) {
            layer.setShadowColor(color);
        }
        // The strength of the shadow lies in the colour's alpha, so the layer's opacity serves
        // only as a switch: 1 with a shadow, 0 without.
        layer.setShadowOpacity(1);
        layer.setShadowRadius(v.shadow->radius);
        layer.setShadowOffset({v.shadow->x, v.shadow->y});
    } else if (layer.shadowOpacity() != 0) {
        layer.setShadowOpacity(0);
    }
    // A material blurs what lies beneath, or with transparency reduced is its appearance's solid
    // colour (a background of the group, cut by its shape's clip like the backdrop would be).
    std::optional<ui::Backdrop> backdrop;
    // Backdrop and solid colour exclude each other, and both start out empty. Switching
    // transparency reduction, or dropping the material, therefore clears the one used before.
    auto solid = graphics::Color::clear();
    if (v.material) {
        bool dark = environment().get<ColorSchemeKey>() == ColorScheme::dark;
        if (environment().get<ReduceTransparencyKey>()) {
            solid = ui::materialSolidColor(*v.material, dark);
        } else {
            backdrop = ui::materialBackdrop(*v.material, dark);
        }
    }
    if (!(layer.backdrop() == backdrop)) {
        layer.setBackdrop(backdrop);
    }
    if (!(layer.backgroundColor() == solid)) {
        layer.setBackgroundColor(solid);
    }
    std::optional<Path> clip;
    // The path is made from the node's current size in the view's own coordinates, which is why
    // placement has to refresh too.
    if (v.clip) {
        clip = v.clip->path(Rect(0, 0, frame().size.width, frame().size.height));
    }
    if (!(layer.clipPath() == clip)) {
        layer.setClipPath(std::move(clip));
    }
    double extension = 0;
    if (v.edgeExtension) {
        auto insets = environment().get<SafeAreaInsetsKey>();
        // A negative value stands for automatic: the larger side inset is used, so insets of 0 and
        // 44 give 44. Zero or more is taken as the width itself.
        extension = *v.edgeExtension >= 0 ? *v.edgeExtension : std::max(insets.leading, insets.trailing);
    }
    layer.setEdgeExtension(extension);
    // Stays null without a mask, which takes a previous one off the layer.
    std::shared_ptr<ui::Layer> maskLayer;
    if (mask_) {
        if (auto* maskView = mask_->drawnView()) {
            maskLayer = maskView->layer();
        }
    }
    if (layer.mask() != maskLayer) {
        layer.setMask(maskLayer);
    }
    layer.setMaskResolution(v.maskResolution);
    // A group at a reduced resolution where reducedResolutionGroup placed one.
    ui::setRasterResolution(layer, v.group ? environment().get<RasterResolutionKey>() : ui::RasterResolution{});
}

// Content and mask are placed in the view's own space, starting at (0, 0). The content gets the
// proposal this node was placed with, while the mask is proposed the final size, so that it can
// cover what is really shown.
void GraphicsEffectNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    refresh();
    Rect inner(0, 0, frame.size.width, frame.size.height);
    PlaceContext innerContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}};
    if (content_) {
        content_->place(inner, innerContext, placementProposal());
    }
    if (mask_) {
        mask_->place(inner, innerContext, ProposedSize(frame.size));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Starting point of the modifiers below: a fresh effect with only its content set, so each
// modifier adds its own layer around the last and the order of calls shows in the result.
GraphicsEffectView effectOf(AnyView view) {
    GraphicsEffectView v;
    v.content = std::move(view);
    return v;
}
} // namespace

AnyView blur(AnyView view, double radius, bool opaque) {
    auto v = effectOf(std::move(view));
    v.filters.blurRadius = std::max(0.0, radius);
    v.filters.blurOpaque = opaque;
    return v;
}

AnyView shadow(AnyView view, Color color, double radius, double x, double y) {
    auto v = effectOf(std::move(view));
    v.shadow = ShadowEffect{std::move(color), radius, x, y};
    return v;
}

AnyView compositingGroup(AnyView view) {
    auto v = effectOf(std::move(view));
    v.group = true;
    return v;
}

AnyView reducedResolutionGroup(AnyView view, double share, double minimumPixelsPerPoint) {
    return compositingGroup(std::move(view).environment<RasterResolutionKey>(ui::RasterResolution{}))
        .environment<RasterResolutionKey>(
            ui::RasterResolution{std::clamp(share, 1.0 / 16, 1.0), std::max(0.0, minimumPixelsPerPoint)});
}

AnyView drawingGroup(AnyView view) {
    return compositingGroup(std::move(view));
}

AnyView drawingGroup(AnyView view, std::uint64_t twin) {
    // The key is the group's alone: the groups inside it draw other pictures.
    return compositingGroup(std::move(view).environment<RasterTwinKey>(0)).environment<RasterTwinKey>(twin);
}

AnyView mask(AnyView view, AnyView maskView, Alignment alignment) {
    auto v = effectOf(std::move(view));
    v.mask = std::move(maskView);
    v.maskAlignment = alignment;
    return v;
}

AnyView softMask(AnyView view, AnyView maskView, double resolution, Alignment alignment) {
    auto v = effectOf(std::move(view));
    v.mask = std::move(maskView);
    v.maskAlignment = alignment;
    // Kept between a sixteenth and full resolution, so 0 becomes 0.0625.
    v.maskResolution = std::clamp(resolution, 1.0 / 16, 1.0);
    return v;
}

AnyView luminanceToAlpha(AnyView view) {
    auto v = effectOf(std::move(view));
    v.filters.luminanceToAlpha = true;
    return v;
}

AnyView saturation(AnyView view, double amount) {
    auto v = effectOf(std::move(view));
    v.filters.saturation = std::max(0.0, amount);
    return v;
}

AnyView brightness(AnyView view, double amount) {
    auto v = effectOf(std::move(view));
    v.filters.brightness = std::clamp(amount, -1.0, 1.0);
    return v;
}

namespace {
/// A colour multiply resolved against the colour scheme where it is installed.
struct ColorMultiplyView : View<ColorMultiplyView> {
    AnyView content;
    Color color;
    Environment<ColorSchemeKey> scheme;
    AnyView body() const {
        auto v = effectOf(content);
        v.filters.colorMultiply = color.resolve(*scheme);
        return v;
    }
};
} // namespace

AnyView colorMultiply(AnyView view, Color color) {
    return ColorMultiplyView{{}, std::move(view), std::move(color), {}};
}

AnyView blendMode(AnyView view, BlendMode mode) {
    auto v = effectOf(std::move(view));
    v.blendMode = mode;
    return v;
}

// Adds its bit to the reasons inherited from outside, so nested calls accumulate.
AnyView redacted(AnyView view, RedactionReason reason) {
    return view.transformEnvironment<RedactionReasonsKey>(
        [reason](unsigned& reasons) { reasons |= static_cast<unsigned>(reason); });
}

// Clears every inherited reason for this view's subtree; a redacted() further inside still adds
// its own again.
AnyView unredacted(AnyView view) {
    return view.environment<RedactionReasonsKey>(0u);
}

// The content is just a clear colour: what shows is the material on the effect's layer, cut to the
// shape.
AnyView materialFill(AnyShape shape, Material material) {
    auto v = effectOf(AnyView(Color(graphics::Color::clear())));
    v.material = materialKind(material);
    v.clip = std::move(shape);
    return v;
}

AnyView materialBackground(AnyView view, Material material, AnyShape shape) {
    return view.background(materialFill(std::move(shape), material));
}

namespace {

ShapeView shapeView(AnyShape shape, ShapeView::Operation operation, ShapeStyle style, double lineWidth = 1) {
    ShapeView s;
    s.shape = std::move(shape);
    s.operation = operation;
    s.style = std::move(style);
    s.stroke = StrokeStyle::width(lineWidth);
    return s;
}

/// The glass look, chosen by the system version when the body runs.
struct GlassBackground : View<GlassBackground> {
    AnyShape shape;
    Environment<ColorSchemeKey> scheme;
    AnyView body() const {
        bool dark = *scheme == ColorScheme::dark;
        using Op = ShapeView::Operation;
        if (atLeast26()) {
            // The regular material, a one-point light rim, and a soft highlight along the top.
            auto highlight =
                LinearGradient{Gradient({{Color(graphics::Color::sRGB(1, 1, 1, dark ? 0.16 : 0.32)), 0},
                                         {Color(graphics::Color::sRGB(1, 1, 1, 0)), 0.45}}),
                               UnitPoint::top(), UnitPoint::bottom()};
            // Listed from back to front: the material, the highlight, then the rim. The highlight
            // fades out at 0.45 of the height, so on a shape 100 points tall it ends 45 points
            // down.
            return ZStack({materialFill(shape, Material::regular), shapeView(shape, Op::fill, highlight),
                           shapeView(shape, Op::strokeBorder,
                                     Color(graphics::Color::sRGB(1, 1, 1, dark ? 0.28 : 0.6)), 1)});
        }
        // Before: a translucent material with a drawn hairline border and a soft shadow.
        auto band = shadow(materialFill(shape, Material::regular),
                           Color(graphics::Color::sRGB(0, 0, 0, 0.22)), 12, 0, 3);
        auto border = dark ? graphics::Color::sRGB(1, 1, 1, 0.14) : graphics::Color::sRGB(0, 0, 0, 0.12);
        // The shadow sits on an effect around the material's, so the clip that cuts the material
        // belongs to the inner layer and not to the one casting the shadow.
        return ZStack({band, shapeView(shape, Op::strokeBorder, Color(border), 0.5)});
    }
};

} // namespace

AnyView glassEffect(AnyView view, AnyShape shape) {
    return view.background(GlassBackground{{}, std::move(shape), {}});
}

AnyView backgroundExtensionEffect(AnyView view, std::optional<double> sideWidth) {
    // Earlier systems get the view back unwrapped, with no extra node.
    if (!atLeast26()) {
        return view;
    }
    auto v = effectOf(std::move(view));
    // An explicit width is raised to at least 0, so -5 becomes 0 and cannot be mistaken for the -1
    // that asks refresh() for the safe area insets.
    v.edgeExtension = sideWidth ? std::max(0.0, *sideWidth) : -1.0;
    return v;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<ui::VisualEffectView>
VisualEffectView::makeView(RepresentableContext<std::monostate>&) const {
    auto view = std::make_shared<ui::VisualEffectView>();
    view->setBlendingMode(ui::VisualEffectView::BlendingMode::withinWindow);
    return view;
}

// Every property is written on each update, so the blending mode chosen in makeView is only an
// initial one. Appearance and transparency reduction come from the environment, the rest from this
// value.
void VisualEffectView::updateView(ui::VisualEffectView& view,
                                  RepresentableContext<std::monostate>& context) const {
    view.setMaterial(material);
    view.setBlendingMode(blendingMode);
    view.setState(state);
    view.setEmphasized(emphasized);
    view.setDark(context.environment.get<ColorSchemeKey>() == ColorScheme::dark);
    view.setReducesTransparency(context.environment.get<ReduceTransparencyKey>());
}

} // namespace platform::declarative
