#include "PelwarnCore/Navigation/NavigationItem.hpp"

#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnCore/Declarative/Bindings.hpp"
#include "PelwarnCore/Declarative/ToolbarButton.hpp"
#include "PelwarnCore/Resources/ResourceBundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Accessibility.hpp"

#include <tuple>

namespace pelwarn {

namespace dv = platform::declarative;

namespace {
constexpr double titleFontSize = 15;
constexpr int semibold = 600;
constexpr double titlePadding = 16;
constexpr double titleOverhang = 8;

// The view-local label and the subscription that moves the item's title and depth into it.
struct LabelledItem : dv::View<LabelledItem> {
    dv::ObservedObject<NavigationItem> item;
    dv::State<std::optional<NavigationItemView::Label>> label{std::nullopt, "label"};

    explicit LabelledItem(std::shared_ptr<NavigationItem> i) : item(std::move(i)) {}
    bool operator==(const LabelledItem&) const = default;

    dv::AnyView body() const {
        const auto* object = &*item;
        const auto shown = label.get();
        std::vector<dv::AnyView> row;
        if (auto back = object->backAction.get()) {
            row.push_back(dv::accessibilityLabel(
                dv::AnyView(ToolbarButton(
                    back, [] { return dv::AnyView(dv::Image::systemName("chevron.backward")); })),
                dv::LocalizedStringKey::verbatim(toolkitResources().localizedString("Back"))));
        }
        std::vector<dv::AnyView> title;
        if (shown && shown->title) {
            const auto direction = object->transitionDirection.get();
            const auto out = direction == dv::edgeLeading ? dv::edgeTrailing : dv::edgeLeading;
            title.push_back(dv::Text::verbatim(*shown->title)
                                .font(dv::Font::system(titleFontSize, semibold))
                                .opacity(object->isHidden.get() ? 0 : 1)
                                .transition(dv::AnyTransition::asymmetric(
                                    dv::AnyTransition::move(direction).combined(dv::AnyTransition::opacity()),
                                    dv::AnyTransition::move(out).combined(dv::AnyTransition::opacity())))
                                .id(dv::IdentityValue(NavigationItemView::titleIdentity(*shown))));
        }
        row.push_back(dv::AnyView(dv::HStack(dv::VerticalAlignment::center, std::nullopt, std::move(title)))
                          .padding(dv::edgeLeading | dv::edgeTrailing, titlePadding)
                          .clipped()
                          .padding(dv::edgeLeading, -titleOverhang));
        const auto& animation = quickEaseInOut();
        auto view = dv::AnyView(dv::HStack(dv::VerticalAlignment::center, 0.0, std::move(row)))
                        .animation(animation, shown)
                        .animation(animation, bool(object->backAction.get()))
                        .animation(animation, object->isHidden.get());
        std::weak_ptr<const NavigationItem> weak = item.object();
        std::optional<platform::reactive::AnyPublisher<std::optional<NavigationItemView::Label>>> labels =
            object->title.publisher()
                .combineLatest(object->index.publisher())
                .receiveOn(platform::core::MainExecutor::shared())
                .map([weak](const std::tuple<std::optional<std::string>, std::optional<std::int64_t>>& pair)
                         -> std::optional<NavigationItemView::Label> {
                    auto current = weak.lock();
                    return NavigationItemView::Label{std::get<0>(pair),
                                                     current ? current->index.get() : std::get<1>(pair)};
                });
        return onReceive(std::move(view), std::move(labels), label.binding());
    }
};
} // namespace

std::string NavigationItemView::titleIdentity(const Label& label) {
    return "title-" + std::to_string(label.index.value_or(0)) + "-" + label.title.value_or("");
}

dv::AnyView NavigationItemView::body() const {
    return dv::AnyView(LabelledItem(item.object()));
}

} // namespace pelwarn
