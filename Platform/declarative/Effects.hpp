#pragma once

// Graphics effects and materials of declarative views: blend modes, blur, shadow, compositing
// and drawing groups, masks, luminance to alpha, saturation, colour multiply, redaction, the
// system materials (a backdrop blur of what lies beneath in the same window), the glass effect
// and the background extension effect, and the visual effect view. Each effect is a group view
// whose layer carries it; Platform/ui's renderer draws it.

#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/VisualEffectView.hpp"

#include <cstdint>
#include <optional>

namespace platform::declarative {

using BlendMode = ui::BlendMode;

/// The thickness materials a shape can be filled with.
enum class Material { ultraThin, thin, regular, thick, ultraThick, bar };
ui::MaterialKind materialKind(Material material);

/// Why content is redacted; a set of them travels down the environment.
enum class RedactionReason : unsigned { placeholder = 1, privacy = 2, invalidated = 4 };
struct RedactionReasonsKey {
    using Value = unsigned; // RedactionReason bits
    static unsigned defaultValue() { return 0; }
};
bool isRedacted(const EnvironmentValues& environment, RedactionReason reason);

/// A drop shadow of a view's drawing (its alpha, blurred).
struct ShadowEffect {
    Color color = Color(graphics::Color::sRGB(0, 0, 0, 0.33));
    double radius = 0;
    double x = 0;
    double y = 0;
    bool operator==(const ShadowEffect&) const = default;
};

class GraphicsEffectNode;
/// The view every effect of this header is made of: its content drawn as one group with the
/// effects applied.
struct GraphicsEffectView : View<GraphicsEffectView> {
    AnyView content;
    std::optional<AnyView> mask;
    Alignment maskAlignment = Alignment::center();
    double maskResolution = 1; // the share of the raster's resolution the mask is drawn at
    ui::LayerFilters filters;
    BlendMode blendMode = BlendMode::normal;
    bool group = false;
    std::optional<ShadowEffect> shadow;
    std::optional<ui::MaterialKind> material; // a backdrop of this material, in the scheme in force
    std::optional<AnyShape> clip;
    /// Points of mirrored, blurred edges beside the content; negative: the environment's
    /// safe-area insets (the larger of leading and trailing).
    std::optional<double> edgeExtension;
    using NodeType = GraphicsEffectNode;
};

class GraphicsEffectNode final : public PrimitiveNode<GraphicsEffectView> {
public:
    explicit GraphicsEffectNode(ViewGraph& graph);
    ~GraphicsEffectNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;
    double layoutPriority() const override { return content_ ? content_->layoutPriority() : 0; }

protected:
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override { return content_ ? content_->sizeThatFits(p) : Size{}; }
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    void refresh();
    std::shared_ptr<ui::View> view_;
    detail::EnvironmentReads reads_; // what refresh read
    std::unique_ptr<Node> content_;
    std::unique_ptr<Node> mask_;
};

// The modifiers (free functions, as the other input and effect modifiers of this layer are).

/// Blurs the view's drawing by `radius` points (a Gaussian of sigma radius / 2). With `opaque`
/// the edges blur against their own pixels and the result is opaque; without it the edges fade
/// to transparent. The blur stays inside the view's frame.
AnyView blur(AnyView view, double radius, bool opaque = false);
AnyView shadow(AnyView view, Color color = Color(graphics::Color::sRGB(0, 0, 0, 0.33)), double radius = 10,
               double x = 0, double y = 0);
/// Flattens the view into one layer before its opacity, blend mode or mask apply.
AnyView compositingGroup(AnyView view);
/// Draws the view into one kept raster (here the same as a compositing group).
AnyView drawingGroup(AnyView view);
/// The view shown only where `mask` has alpha; the mask is laid out in the view's frame.
AnyView mask(AnyView view, AnyView mask, Alignment alignment = Alignment::center());
/// `mask` for a soft mask (a wide gradient): drawn at `resolution` of the view's (a quarter in
/// each direction by default) and scaled up smoothly, at a fraction of a full mask's cost.
AnyView softMask(AnyView view, AnyView mask, double resolution = 0.25,
                 Alignment alignment = Alignment::center());
/// Black transparent, white opaque: the view's luminance becomes its alpha.
AnyView luminanceToAlpha(AnyView view);
AnyView saturation(AnyView view, double amount);
/// Adds `amount` (-1 ... 1) to every colour channel of the view's drawing: below 0 darker.
AnyView brightness(AnyView view, double amount);
AnyView colorMultiply(AnyView view, Color color);
AnyView blendMode(AnyView view, BlendMode mode);
/// Marks the content as redacted for `reason` (views that style redacted content read it with
/// isRedacted); `unredacted` clears every reason below it.
AnyView redacted(AnyView view, RedactionReason reason);
AnyView unredacted(AnyView view);

/// A shape filled with a material: the window's pixels beneath it blurred, saturated and
/// tinted for the colour scheme in force, kept until those pixels change.
AnyView materialFill(AnyShape shape, Material material);
/// The view over a material filling `shape` in its frame.
AnyView materialBackground(AnyView view, Material material, AnyShape shape = AnyShape(Rectangle{}));

/// The glass look behind the view in `shape`: with the system at version 26 or later, the
/// regular material with a one-point light rim and a soft highlight along its top; earlier, the
/// regular material with a hairline border and a soft drop shadow.
AnyView glassEffect(AnyView view, AnyShape shape = AnyShape(Capsule{}));
/// With the system at version 26 or later, the view's left and right edges mirrored into
/// `sideWidth` points beside it and blurred (by default as wide as the environment's larger
/// side safe-area inset); earlier, the view unchanged.
AnyView backgroundExtensionEffect(AnyView view, std::optional<double> sideWidth = std::nullopt);

/// The platform's visual effect view (Platform/ui's) in declarative content. Its update
/// applies material, blending mode, state and emphasis, in that order, and the colour scheme.
struct VisualEffectView : ViewRepresentable<VisualEffectView> {
    std::int64_t material = static_cast<std::int64_t>(ui::VisualEffectView::Material::windowBackground);
    ui::VisualEffectView::BlendingMode blendingMode = ui::VisualEffectView::BlendingMode::withinWindow;
    ui::VisualEffectView::State state = ui::VisualEffectView::State::followsWindowActiveState;
    bool emphasized = false;

    VisualEffectView() = default;
    VisualEffectView(std::int64_t material, ui::VisualEffectView::BlendingMode blendingMode,
                     ui::VisualEffectView::State state, bool emphasized)
        : material(material), blendingMode(blendingMode), state(state), emphasized(emphasized) {}
    VisualEffectView(ui::VisualEffectView::Material material, ui::VisualEffectView::BlendingMode blendingMode,
                     ui::VisualEffectView::State state, bool emphasized)
        : VisualEffectView(static_cast<std::int64_t>(material), blendingMode, state, emphasized) {}

    std::shared_ptr<ui::VisualEffectView> makeView(RepresentableContext<std::monostate>& context) const;
    void updateView(ui::VisualEffectView& view, RepresentableContext<std::monostate>& context) const;
};

} // namespace platform::declarative
