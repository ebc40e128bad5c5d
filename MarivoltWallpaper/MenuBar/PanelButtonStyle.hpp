#pragma once

// The one button style of the menu-bar panel: a plain label that, under the pointer, either shows
// a faint fill (the primary colour at 10 %) in a chosen shape or dims to 0.88; pressed it shows
// 0.6 opacity, disabled 0.25. A disabled button still follows the pointer, so the fill or the
// dimming shows at once when it becomes enabled under it.
//
// The declarative layer has no enabled flag of its own yet: `PanelEnabledKey` is the panel's,
// set with `panelEnabled(view, enabled)`.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt::wallpaper {

struct PanelEnabledKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};
platform::declarative::AnyView panelEnabled(platform::declarative::AnyView view, bool enabled);

struct PanelButtonStyle {
    class Shape {
    public:
        enum class Kind { rounded, circle, capsule };
        static Shape rounded(double radius) { return Shape(Kind::rounded, radius); }
        static Shape circle() { return Shape(Kind::circle, 0); }
        static Shape capsule() { return Shape(Kind::capsule, 0); }
        Kind kind() const { return kind_; }
        double radius() const { return radius_; }
        bool operator==(const Shape&) const = default;
        // The shape filled with `style`.
        platform::declarative::AnyView filled(platform::declarative::ShapeStyle style) const;

    private:
        Shape(Kind kind, double radius) : kind_(kind), radius_(radius) {}
        Kind kind_;
        double radius_;
    };

    static constexpr double fillOpacity = 0.1;

    Shape shape = Shape::rounded(10);
    bool hoverFill = false;

    platform::declarative::AnyView
    makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;

    // The label's opacity: disabled 0.25, pressed 0.6, hovered without fill 0.88, else 1.
    static double opacity(bool isEnabled, bool isPressed, bool hovering, bool hoverFill);

    struct PanelButton : platform::declarative::View<PanelButton> {
        PanelButton(platform::declarative::ButtonStyleConfiguration configuration, Shape shape,
                    bool hoverFill)
            : configuration(std::move(configuration)), shape(shape), hoverFill(hoverFill) {}
        platform::declarative::ButtonStyleConfiguration configuration;
        Shape shape;
        bool hoverFill;
        platform::declarative::Environment<PanelEnabledKey> isEnabled;
        platform::declarative::State<bool> hovering{false, "hovering"};

        platform::declarative::AnyView body() const;
        bool operator==(const PanelButton&) const { return false; } // the label is a closure tree
    };
};

} // namespace marivolt::wallpaper
