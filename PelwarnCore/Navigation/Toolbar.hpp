#pragma once

// The toolkit's own toolbar, drawn into the title area of its windows: an observable model with
// a leading and a trailing slot, a hidden flag and a leading inset, shown by `ToolbarView` in a
// hosting view made on first use. A window reaches its toolbar through `attachedToolbar`.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace pelwarn {

class Toolbar {
public:
    /// How far the window buttons reach into the toolbar's area, in points from the toolbar's
    /// left edge (buttons at the leading edge) and from its right edge (at the trailing edge);
    /// 0 where there are none. The slots' content keeps clear of them.
    struct WindowButtonsClearance {
        double leading = 0;
        double trailing = 0;
        bool operator==(const WindowButtonsClearance&) const = default;
    };
    /// The space between the window buttons and the content beside them.
    static constexpr double windowButtonsGap = 8;

    /// Content for a slot: a function building a type-erased view; empty means absent.
    using ContentBuilder = std::function<platform::declarative::AnyView()>;

    class Model : public platform::reactive::ObservableObject {
    public:
        platform::reactive::Published<ContentBuilder> leadingContent{*this, ContentBuilder()};
        platform::reactive::Published<ContentBuilder> trailingContent{*this, ContentBuilder()};
        /// Hides the toolbar's background; the content stays.
        platform::reactive::Published<bool> isHidden{*this, false};
        /// The whole toolbar's inset from its leading edge, in points; absent: `defaultLeading`.
        platform::reactive::Published<std::optional<double>> leading{*this, std::nullopt};
        /// Where the window buttons are; the toolbar window keeps it up to date.
        platform::reactive::Published<WindowButtonsClearance> windowButtons{*this, WindowButtonsClearance{}};
    };

    /// The inset when `leading` is absent: the declarative layer's default padding.
    static constexpr double defaultLeading = platform::declarative::defaultPadding;

    Toolbar();
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    const std::shared_ptr<Model>& model() const { return model_; }
    /// The hosting view showing `ToolbarView`, made on first use and kept.
    const std::shared_ptr<platform::declarative::HostingView>& view();

    template <class F> void setLeadingContent(F build) {
        model_->leadingContent = ContentBuilder([build] { return platform::declarative::AnyView(build()); });
    }
    template <class F> void setTrailingContent(F build) {
        model_->trailingContent = ContentBuilder([build] { return platform::declarative::AnyView(build()); });
    }
    void setHidden(bool hidden) { model_->isHidden = hidden; }
    void setLeading(double leading) { model_->leading = std::optional<double>(leading); }
    /// Empties both slots and shows the background again; the leading inset stays.
    void reset();

private:
    std::shared_ptr<Model> model_;
    std::shared_ptr<platform::declarative::HostingView> view_;
};

/// The toolbar's view: the two slots at either end over its background (an outside-only shadow,
/// the titlebar material and a bottom hairline), filling its frame.
struct ToolbarView : platform::declarative::View<ToolbarView> {
    platform::declarative::ObservedObject<Toolbar::Model> model;

    explicit ToolbarView(std::shared_ptr<Toolbar::Model> m) : model(std::move(m)) {}
    bool operator==(const ToolbarView&) const = default;
    platform::declarative::AnyView body() const;
};

/// The toolbar attached to a window, held weakly (in a box the window keeps): absent when none
/// was attached, the box is of another kind, or the toolbar is gone.
std::shared_ptr<Toolbar> attachedToolbar(const platform::ui::Window& window);
/// Attaches `toolbar` (a new box), or with null removes the attachment.
void setAttachedToolbar(platform::ui::Window& window, const std::shared_ptr<Toolbar>& toolbar);

/// The hook through which declarative content could hand a toolbar its content; by default it
/// ignores what it is given. The toolkit itself neither sets nor reads it.
struct ToolbarContentSetterKey {
    using Value = std::function<void(std::optional<Toolbar::ContentBuilder>)>;
    static Value defaultValue() {
        return [](std::optional<Toolbar::ContentBuilder>) {};
    }
};
ToolbarContentSetterKey::Value
toolbarContentSetter(const platform::declarative::EnvironmentValues& environment);
void setToolbarContentSetter(platform::declarative::EnvironmentValues& environment,
                             ToolbarContentSetterKey::Value setter);

} // namespace pelwarn
