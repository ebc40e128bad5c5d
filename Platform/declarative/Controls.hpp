#pragma once

// Controls drawn by this layer: buttons with styles that see the press, toggles (a switch or a
// check box), sliders, segmented and inline pickers, and text entry on Platform/ui's hosted Qt
// field (for input methods and selection).

#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Text.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/Menu.hpp"

namespace platform::declarative {

// ---------------------------------------------------------------------------------------------
// Presses

/// A press on a view: where it began, moved and ended, in the view's own coordinates, with the
/// view's size. `ended` says whether the release was inside the view.
struct PointerHandlers {
    std::function<void(Point, Size)> began;
    std::function<void(Point, Size)> moved;
    std::function<void(Point, Size, bool inside)> ended;
    /// As `ended`, with the press's own view (to open a menu at).
    std::function<void(ui::View&, Point, bool inside)> endedInView;
};

class PressNode;
struct PressView : View<PressView> {
    AnyView content;
    PointerHandlers handlers;
    using NodeType = PressNode;
};

class PressNode final : public SingleChildNode<PressView> {
public:
    explicit PressNode(ViewGraph& graph);
    ~PressNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }
    void pointer(const ui::Event& e, int phase); // 0 down, 1 dragged, 2 up

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    std::shared_ptr<ui::View> view_;
    bool down_ = false;
};

// ---------------------------------------------------------------------------------------------
// Buttons

struct ButtonStyleConfiguration {
    AnyView label;
    bool isPressed = false;
};

/// A button style: the body of a button made from its label and whether it is held down.
/// Any type with `AnyView makeBody(const ButtonStyleConfiguration&) const` converts to it.
struct AnyButtonStyle {
    std::function<AnyView(const ButtonStyleConfiguration&)> makeBody;
    AnyButtonStyle() = default;
    template <class S>
    requires requires(const S& s, const ButtonStyleConfiguration& c) {
        { s.makeBody(c) } -> std::convertible_to<AnyView>;
    }
    AnyButtonStyle(S style)
        : makeBody([style](const ButtonStyleConfiguration& c) { return AnyView(style.makeBody(c)); }) {}
    bool operator==(const AnyButtonStyle&) const { return false; }
};

/// The default look: the label on a rounded control background, darker while pressed.
struct BorderedButtonStyle {
    AnyView makeBody(const ButtonStyleConfiguration& configuration) const;
};
/// The filled accent button: the label in white on the accent colour, darker while pressed.
struct BorderedProminentButtonStyle {
    AnyView makeBody(const ButtonStyleConfiguration& configuration) const;
};
/// Only the label, dimmed while pressed.
struct PlainButtonStyle {
    AnyView makeBody(const ButtonStyleConfiguration& configuration) const;
};

struct ButtonStyleKey {
    using Value = AnyButtonStyle;
    static AnyButtonStyle defaultValue() { return BorderedButtonStyle{}; }
};

AnyView buttonStyle(AnyView content, AnyButtonStyle style);

/// A button: runs its action when released inside after a press.
struct Button : View<Button> {
    AnyView label;
    std::function<void()> action;
    State<bool> isPressed{false, "isPressed"};
    Environment<ButtonStyleKey> style;

    Button(AnyView l, std::function<void()> a) : label(std::move(l)), action(std::move(a)) {}
    Button(LocalizedStringKey title, std::function<void()> a)
        : label(Text(std::move(title))), action(std::move(a)) {}
    AnyView body() const;
};

// ---------------------------------------------------------------------------------------------
// Toggles, sliders, pickers

enum class ToggleStyle { automatic, switchStyle, checkbox };
struct ToggleStyleKey {
    using Value = ToggleStyle;
    static ToggleStyle defaultValue() { return ToggleStyle::automatic; }
};
AnyView toggleStyle(AnyView content, ToggleStyle style);

/// A label with a switch (the automatic style) or a check box; a click flips the binding.
struct Toggle : View<Toggle> {
    AnyView label;
    Binding<bool> isOn;
    Environment<ToggleStyleKey> style;
    Environment<ForegroundColorKey> foreground;

    Toggle(AnyView l, Binding<bool> on) : label(std::move(l)), isOn(std::move(on)) {}
    Toggle(LocalizedStringKey title, Binding<bool> on) : label(Text(std::move(title))), isOn(std::move(on)) {}
    AnyView body() const;
};

/// A horizontal track with a knob; pressing or dragging sets the value (rounded to the step when
/// one is given) within the range.
struct Slider : View<Slider> {
    Binding<double> value;
    double minimum = 0;
    double maximum = 1;
    std::optional<double> step;

    Slider(Binding<double> v, double lo = 0, double hi = 1, std::optional<double> s = std::nullopt)
        : value(std::move(v)), minimum(lo), maximum(hi), step(s) {}
    /// The value for a knob centre at `x` on a track `width` wide.
    double valueAt(double x, double width) const;
    AnyView body() const;
    static constexpr double knobDiameter = 20;
    static constexpr double trackHeight = 4;
};

enum class PickerStyle { segmented, inlineList, menu };

/// A choice of one value among options: segments side by side, an inline list with a check
/// mark on the chosen row, or the chosen title that opens Platform/ui's menu of the options
/// (the chosen one checked). Choosing an option writes the binding.
template <class T> struct Picker : View<Picker<T>> {
    struct Option {
        T value;
        LocalizedStringKey title;
    };
    Binding<T> selection;
    std::vector<Option> options;
    PickerStyle style = PickerStyle::segmented;

    Picker(Binding<T> s, std::vector<Option> o, PickerStyle st = PickerStyle::segmented)
        : selection(std::move(s)), options(std::move(o)), style(st) {}
    AnyView body() const;
};

namespace detail {
/// The menu the last menu picker opened (tests choose from it).
std::shared_ptr<ui::Menu> lastPickerMenu();
AnyView pickerBody(const std::vector<std::pair<LocalizedStringKey, bool>>& options,
                   const std::function<void(std::size_t)>& choose, PickerStyle style);
} // namespace detail

template <class T> AnyView Picker<T>::body() const {
    std::vector<std::pair<LocalizedStringKey, bool>> shown;
    T chosen = selection.get();
    for (const auto& o : options) {
        shown.emplace_back(o.title, o.value == chosen);
    }
    auto binding = selection;
    std::vector<T> values;
    for (const auto& o : options) {
        values.push_back(o.value);
    }
    return detail::pickerBody(
        shown, [binding, values](std::size_t i) { binding.set(values[i]); }, style);
}

// ---------------------------------------------------------------------------------------------
// Text entry

/// A one-line text field on Platform/ui's hosted Qt field: edits write the binding, a new
/// binding value shows in the field. `isSearch` gives it the search field's look (a clear
/// button and the placeholder "Search" unless another is given).
struct TextField : ViewRepresentable<TextField> {
    LocalizedStringKey placeholder;
    Binding<std::string> text;
    bool isSearch = false;
    std::function<void(const std::string&)> onSubmit;
    /// Takes the whole width it is offered (its own height kept) instead of its natural width.
    bool fillsWidth = false;

    struct Coordinator {
        std::shared_ptr<Binding<std::string>> text = std::make_shared<Binding<std::string>>();
    };
    Coordinator makeCoordinator() const { return {}; }
    std::shared_ptr<ui::TextField> makeView(RepresentableContext<Coordinator>& context) const;
    void updateView(ui::TextField& view, RepresentableContext<Coordinator>& context) const;
    std::optional<Size> sizeThatFits(ProposedSize proposal, ui::TextField& view,
                                     RepresentableContext<Coordinator>& context) const;
};

} // namespace platform::declarative
