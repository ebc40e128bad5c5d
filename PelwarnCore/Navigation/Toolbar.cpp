#include "PelwarnCore/Navigation/Toolbar.hpp"

#include <algorithm>

#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnFoundation/Shared/WeakObjectContainer.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::ui::VisualEffectView;

namespace {

// The one key the attachment is kept under.
const char attachedToolbarKey = 0;

using ToolbarBox = std::shared_ptr<WeakObjectContainer<Toolbar>>;

// How far the shadow's mask reaches beyond the toolbar on every side.
constexpr double shadowBand = 3;

// A toolbar-sized rectangle's shadow (black at 0.2, radius 1, 1 point down), seen only through
// the band around the toolbar: the mask is white 3 points beyond the toolbar and black over it.
// Shadow and mask share a frame 3 points larger than the toolbar, placed back over its frame.
AnyView outsideShadow() {
    auto casting = declarative::shadow(
        AnyView(declarative::Rectangle().fill(Color::black())).padding(declarative::edgesAll, shadowBand),
        Color(platform::graphics::Color::sRGB(0, 0, 0, 0.2)), 1, 0, 1);
    auto maskView = declarative::luminanceToAlpha(
        declarative::compositingGroup(AnyView(declarative::Rectangle().fill(Color::black()))
                                          .padding(declarative::edgesAll, shadowBand)
                                          .background(Color::white())));
    return declarative::mask(casting, maskView).padding(declarative::edgesAll, -shadowBand);
}

} // namespace

Toolbar::Toolbar() : model_(std::make_shared<Model>()) {}

const std::shared_ptr<declarative::HostingView>& Toolbar::view() {
    if (!view_) {
        view_ = std::make_shared<declarative::HostingView>(ToolbarView(model_));
    }
    return view_;
}

void Toolbar::reset() {
    model_->leadingContent = ContentBuilder();
    model_->trailingContent = ContentBuilder();
    model_->isHidden = false;
}

AnyView ToolbarView::body() const {
    const auto leadingContent = model->leadingContent.get();
    const auto trailingContent = model->trailingContent.get();
    const bool hidden = model->isHidden.get();
    const auto leading = model->leading.get();
    // The slots' content starts after window buttons at the leading edge and ends before ones at
    // the trailing edge; the background keeps its place.
    const auto buttons = model->windowButtons.get();
    const double outerLeading = leading.value_or(Toolbar::defaultLeading);
    double contentLeading = 12, contentTrailing = 12;
    if (buttons.leading > 0)
        contentLeading = std::max(contentLeading, buttons.leading + Toolbar::windowButtonsGap - outerLeading);
    if (buttons.trailing > 0)
        contentTrailing = std::max(contentTrailing, buttons.trailing + Toolbar::windowButtonsGap);

    std::vector<AnyView> items;
    if (leadingContent) {
        items.push_back(leadingContent());
    }
    items.push_back(declarative::Spacer(0));
    if (trailingContent) {
        items.push_back(trailingContent());
    }
    auto hairline = Color(platform::graphics::Color::sRGB(1, 1, 1, 0.1))
                        .frame(std::nullopt, 0.5)
                        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                          .maxHeight = declarative::infinity,
                                                          .alignment = declarative::Alignment::bottom()});
    auto background =
        declarative::ZStack({
                                outsideShadow(),
                                declarative::VisualEffectView(VisualEffectView::Material::titlebar,
                                                              VisualEffectView::BlendingMode::withinWindow,
                                                              VisualEffectView::State::active, false),
                                hairline,
                            })
            .opacity(hidden ? 0 : 1);
    const auto& animation = quickEaseInOut();
    return declarative::HStack(declarative::VerticalAlignment::center, std::nullopt, std::move(items))
        .padding(declarative::edgeLeading, contentLeading)
        .padding(declarative::edgeTrailing, contentTrailing)
        // Minimums of 0 too: the frame is the toolbar's own size even when content is taller, so
        // the clip cuts it at the toolbar's edges.
        .frame(declarative::FlexibleFrame{.minWidth = 0,
                                          .maxWidth = declarative::infinity,
                                          .minHeight = 0,
                                          .maxHeight = declarative::infinity})
        .clipped()
        .background(background)
        .animation(animation, hidden)
        .animation(animation, bool(leadingContent))
        .animation(animation, bool(trailingContent))
        .padding(declarative::edgeLeading, leading.value_or(Toolbar::defaultLeading));
}

std::shared_ptr<Toolbar> attachedToolbar(const platform::ui::Window& window) {
    const std::any* value = window.associatedObject(&attachedToolbarKey);
    if (!value) {
        return nullptr;
    }
    const auto* box = std::any_cast<ToolbarBox>(value);
    return box && *box ? (*box)->object() : nullptr;
}

void setAttachedToolbar(platform::ui::Window& window, const std::shared_ptr<Toolbar>& toolbar) {
    if (!toolbar) {
        window.setAssociatedObject(&attachedToolbarKey, std::any());
        return;
    }
    window.setAssociatedObject(&attachedToolbarKey,
                               std::any(std::make_shared<WeakObjectContainer<Toolbar>>(toolbar)));
}

ToolbarContentSetterKey::Value toolbarContentSetter(const declarative::EnvironmentValues& environment) {
    return environment.get<ToolbarContentSetterKey>();
}

void setToolbarContentSetter(declarative::EnvironmentValues& environment,
                             ToolbarContentSetterKey::Value setter) {
    environment.set<ToolbarContentSetterKey>(std::move(setter));
}

} // namespace pelwarn
