/*
 * Builds the controls as compositions of declarative views and turns raw mouse events into the
 * callbacks that drive them. Buttons, toggles, sliders and pickers wrap their drawn content in a
 * `PressView`; its `PressNode` owns a native group view, receives down, drag and up from it, and
 * hands the handlers points in the press's own coordinates. Those handlers write a binding or
 * state, or run an action, and the bodies draw from the same values. Styles reach buttons and
 * toggles through the environment. The text field instead hosts a native field and keeps it in
 * step with a binding through a shared coordinator.
 */
#include "Platform/declarative/Controls.hpp"

#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Symbols.hpp"
#include "Platform/ui/TextFieldAppearance.hpp"
#include "Platform/ui/View.hpp"

#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace platform::declarative {

// ---------------------------------------------------------------------------------------------
// Presses

namespace {
/// The group view of a press: sees the presses of its content, then passes them on.
class PressGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    bool mouseDownCanMoveWindow() const override { return false; }
    // Non-owning back pointer, set by the node's constructor and cleared by its destructor. The
    // view is held by shared pointer and may outlive the node, so each mouse method checks this
    // before using it.
    PressNode* node = nullptr;
    void mouseDown(const ui::Event& e) override {
        if (node) {
            node->pointer(e, 0);
        }
        ui::View::mouseDown(e);
    }
    void mouseDragged(const ui::Event& e) override {
        if (node) {
            node->pointer(e, 1);
        }
        ui::View::mouseDragged(e);
    }
    void mouseUp(const ui::Event& e) override {
        if (node) {
            node->pointer(e, 2);
        }
        ui::View::mouseUp(e);
    }
};
} // namespace

PressNode::PressNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<PressGroupView>()) {
    // The cast holds because the initializer above creates `view_` as a `PressGroupView` and no
    // code here replaces it.
    static_cast<PressGroupView&>(*view_).node = this;
}

PressNode::~PressNode() {
    static_cast<PressGroupView&>(*view_).node = nullptr;
}

ui::View* PressNode::drawnView() {
    return view_.get();
}

void PressNode::updated(bool first) {
    if (first) {
        mountDrawnView();
    }
    SingleChildNode::updated(first);
}

// The child is placed at (0, 0) because it sits inside this node's own view, while the host origin
// grows by this frame's origin. With a host origin of (10, 20) and a frame at (5, 6), the child's
// context carries (15, 26).
void PressNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    if (child_) {
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

// Converts the window location to the root's coordinates, then subtracts this node's global
// origin: a root point of (130, 50) with the node at (100, 40) gives (30, 10). Point and size are
// taken before any handler runs, so a handler that changes the layout does not alter what this
// event reports.
void PressNode::pointer(const ui::Event& e, int phase) {
    Point inRoot = graph().host().convertPoint(e.locationInWindow, nullptr);
    Rect global = globalFrame();
    Point at{inRoot.x - global.origin.x, inRoot.y - global.origin.y};
    Size size = global.size;
    // Copy the handlers: a handler writes state, which may give this node a new value.
    PointerHandlers handlers = value().handlers;
    switch (phase) {
    case 0:
        down_ = true;
        if (handlers.began) {
            handlers.began(at, size);
        }
        break;
    case 1:
        // A drag counts only after a down that this node saw; the same flag guards the release
        // below.
        if (down_ && handlers.moved) {
            handlers.moved(at, size);
        }
        break;
    default:
        if (down_) {
            // Cleared before the handlers run, so the press is already over if one of them causes
            // further events here.
            down_ = false;
            // The edges count as inside: in a 100 by 20 view, (100, 20) is inside and (101, 5) is
            // not.
            bool inside = at.x >= 0 && at.y >= 0 && at.x <= size.width && at.y <= size.height;
            if (handlers.ended) {
                handlers.ended(at, size, inside);
            }
            if (handlers.endedInView) {
                handlers.endedInView(*view_, at, inside);
            }
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

AnyView BorderedButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    auto fill = configuration.isPressed
                    ? Color::system(ui::SystemColor::unemphasizedSelectedContentBackground)
                    : Color::system(ui::SystemColor::controlBackground);
    // Padding is applied before the background and the border, so both surround the padded label
    // rather than the bare text.
    return configuration.label.padding(EdgeInsets{3, 10, 3, 10})
        .background(AnyView(RoundedRectangle(5).fill(fill)))
        .overlay(AnyView(RoundedRectangle(5).strokeBorder(Color::system(ui::SystemColor::separator), 1)));
}

AnyView BorderedProminentButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    // The pressed look lays translucent black over the accent colour instead of choosing a second
    // colour, so it follows whatever accent is in use.
    AnyView fill = RoundedRectangle(5).fill(Color::system(ui::SystemColor::controlAccent));
    if (configuration.isPressed) {
        fill = fill.overlay(AnyView(RoundedRectangle(5).fill(Color::black().opacity(0.2))));
    }
    return configuration.label.foregroundColor(Color::white())
        .padding(EdgeInsets{3, 10, 3, 10})
        .background(std::move(fill));
}

AnyView PlainButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return configuration.label.opacity(configuration.isPressed ? 0.5 : 1);
}

AnyView buttonStyle(AnyView content, AnyButtonStyle style) {
    // The style travels in the environment, where `Button` reads it through its `ButtonStyleKey`
    // member.
    return content.environment<ButtonStyleKey>(std::move(style));
}

AnyView Button::body() const {
    // The handlers capture this binding and a copy of the action, not the `Button` itself, because
    // they are called after this body has returned.
    auto pressed = isPressed.binding();
    auto act = action;
    AnyButtonStyle s = *style;
    // A default-constructed `AnyButtonStyle` has an empty `makeBody`, and calling an empty
    // `std::function` throws, so that case falls back to the bordered look.
    AnyView shown = s.makeBody ? s.makeBody(ButtonStyleConfiguration{label, *isPressed})
                               : BorderedButtonStyle{}.makeBody(ButtonStyleConfiguration{label, *isPressed});
    PointerHandlers handlers;
    handlers.began = [pressed](Point, Size) { pressed.set(true); };
    // Held and dragged out, the button shows released; back in, pressed again.
    handlers.moved = [pressed](Point at, Size size) {
        bool inside = at.x >= 0 && at.y >= 0 && at.x <= size.width && at.y <= size.height;
        // Writes only when the pointer crosses the edge, so a drag that stays on one side does not
        // set the state for every event.
        if (pressed.get() != inside) {
            pressed.set(inside);
        }
    };
    handlers.ended = [pressed, act](Point, Size, bool inside) {
        // Released before the action runs, so the button does not stay drawn as pressed whatever
        // the action does.
        pressed.set(false);
        if (inside && act) {
            act();
        }
    };
    AccessibilityProperties access;
    access.addTraits = AccessibilityTraits::isButton;
    access.children = AccessibilityChildBehavior::combine;
    // Accessibility activation runs the action directly and never touches the pressed state.
    access.activate = act;
    return accessibility(PressView{{}, std::move(shown), std::move(handlers)}, std::move(access));
}

// ---------------------------------------------------------------------------------------------
// Toggles

AnyView toggleStyle(AnyView content, ToggleStyle style) {
    return content.environment<ToggleStyleKey>(style);
}

AnyView Toggle::body() const {
    bool on = isOn.get();
    auto accent = Color::accentColor();
    AnyView control;
    // Only `checkbox` gets the box; `automatic` and `switchStyle` both fall through to the switch.
    if (*style == ToggleStyle::checkbox) {
        AnyView box =
            ZStack({AnyView(RoundedRectangle(3).fill(on ? accent
                                                        : Color::system(ui::SystemColor::controlBackground))),
                    AnyView(RoundedRectangle(3).strokeBorder(Color::system(ui::SystemColor::separator), 1)),
                    If(on, AnyView(Text("\u2713", Font::system(11, FontWeight::bold))
                                       .foregroundColor(Color::white())))})
                .frame(14, 14);
        control = box;
    } else {
        // The 18 point knob with 2 points of padding on both sides is 22 wide and high, which
        // fills the switch's height. In the 38 point capsule it therefore moves 16 points between
        // leading and trailing.
        AnyView knob = Circle{}.fill(Color::white()).frame(18, 18).padding(2);
        control = ZStack(on ? Alignment::trailing() : Alignment::leading(),
                         {AnyView(Capsule{}.fill(
                              on ? accent : Color::system(ui::SystemColor::systemGray).opacity(0.4))),
                          knob})
                      .frame(38, 22);
    }
    auto binding = isOn;
    PointerHandlers handlers;
    handlers.ended = [binding](Point, Size, bool inside) {
        if (inside) {
            // Reads the binding at release time instead of the `on` captured for drawing, so the
            // flip starts from the current value even if it changed since this body was built.
            binding.set(!binding.get());
        }
    };
    // The check box stands before its label; the switch comes after it, with a spacer that pushes
    // the two apart.
    AnyView row = *style == ToggleStyle::checkbox
                      ? AnyView(HStack(VerticalAlignment::center, 6, {control, label}))
                      : AnyView(HStack({label, AnyView(Spacer()), control}));
    AccessibilityProperties access;
    access.addTraits = AccessibilityTraits::isToggle | (on ? AccessibilityTraits::isSelected : 0u);
    access.children = AccessibilityChildBehavior::combine;
    access.value = LocalizedStringKey(on ? "on" : "off");
    access.activate = [binding] { binding.set(!binding.get()); };
    return accessibility(PressView{{}, row.contentShape(Rectangle{}), std::move(handlers)},
                         std::move(access));
}

// ---------------------------------------------------------------------------------------------
// Sliders

double Slider::valueAt(double x, double width) const {
    // The knob's centre can travel only from half a knob inside one end to half a knob inside the
    // other. With a width of 220 the travel is 200, so x = 110 gives (110 - 10) / 200 = 0.5, and
    // any x up to 10 gives the minimum. The floor of 1 keeps the division valid when the track is
    // no wider than the knob.
    double travel = std::max(1.0, width - knobDiameter);
    double fraction = std::clamp((x - knobDiameter / 2) / travel, 0.0, 1.0);
    double v = minimum + fraction * (maximum - minimum);
    if (step && *step > 0) {
        // Steps are counted from the minimum, not from zero, and rounding can overshoot the range.
        // From 0 to 10 with a step of 4, 9.5 becomes 8, while 10 rounds to 12 and is clamped back
        // to 10. The bounds are sorted because `std::clamp` needs them in order and the range may
        // run downwards.
        v = minimum + std::round((v - minimum) / *step) * *step;
        v = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    }
    return v;
}

AnyView Slider::body() const {
    double span = maximum - minimum;
    // An empty range draws the knob at the start instead of dividing by zero. A descending range
    // works too: from 10 to 0, a value of 7.5 gives -2.5 / -10 = 0.25.
    double fraction = span == 0 ? 0 : std::clamp((value.get() - minimum) / span, 0.0, 1.0);
    auto binding = value;
    // The closures outlive this call, so they hold a copy of the slider rather than `this`.
    Slider self = *this;
    auto set = [binding, self](Point at, Size size) {
        double v = self.valueAt(at.x, size.width);
        // With a step, many drag positions map to one value; comparing first avoids writing it
        // again.
        if (binding.get() != v) {
            binding.set(v);
        }
    };
    AnyView track = GeometryReader([fraction](const GeometryProxy& g) {
        double width = g.size().width;
        // The inverse of `valueAt`: at width 220 and fraction 0.5 the knob's left edge is at 100
        // and its centre at 110, which maps back to 0.5. The accent bar ends at that centre, under
        // the knob.
        double travel = std::max(0.0, width - knobDiameter);
        double knobX = travel * fraction;
        return AnyView(
            ZStack(
                Alignment::leading(),
                {AnyView(Capsule{}
                             .fill(Color::system(ui::SystemColor::systemGray).opacity(0.35))
                             .frame(width, trackHeight)),
                 AnyView(Capsule{}.fill(Color::accentColor()).frame(knobX + knobDiameter / 2, trackHeight)),
                 AnyView(Circle{}
                             .fill(Color::white())
                             .overlay(
                                 AnyView(Circle{}.strokeBorder(Color::system(ui::SystemColor::separator), 1)))
                             .frame(knobDiameter, knobDiameter)
                             .offset(knobX, 0))})
                .frame(width, knobDiameter));
    });
    PointerHandlers handlers;
    handlers.began = set;
    handlers.moved = set;
    // The release sets the value even outside the view, so dragging past an end leaves the slider
    // at that end's value.
    handlers.ended = [set](Point at, Size size, bool) { set(at, size); };
    AccessibilityProperties access;
    // Announces the position within the range, not the raw value: 25 in a range of 0 to 50 reads
    // as 50%.
    access.value = LocalizedStringKey::verbatim(formatLocalized("%.0f%%", {fraction * 100}));
    // Without a positive step, one adjustment moves a tenth of the range, such as 0.1 for 0 to 1.
    double stepSize = step && *step > 0 ? *step : span / 10;
    access.adjust = [binding, self, stepSize](AccessibilityAdjustmentDirection d) {
        double lo = std::min(self.minimum, self.maximum), hi = std::max(self.minimum, self.maximum);
        double next =
            binding.get() + (d == AccessibilityAdjustmentDirection::increment ? stepSize : -stepSize);
        binding.set(std::clamp(next, lo, hi));
    };
    // The width is flexible but never below two knobs, 40 points, and the height is fixed to the
    // knob's.
    return accessibility(PressView{{},
                                   track.frame(FlexibleFrame{.minWidth = 2 * knobDiameter,
                                                             .maxWidth = infinity,
                                                             .minHeight = knobDiameter,
                                                             .maxHeight = knobDiameter}),
                                   std::move(handlers)},
                         std::move(access));
}

// ---------------------------------------------------------------------------------------------
// Pickers

namespace {
std::shared_ptr<ui::Menu>& lastMenu() {
    // A function-local static, created on first use. It keeps the most recent menu alive until the
    // next one replaces it.
    static std::shared_ptr<ui::Menu> menu;
    return menu;
}
} // namespace

std::shared_ptr<ui::Menu> detail::lastPickerMenu() {
    return lastMenu();
}

// Works on titles and positions only, so one function serves `Picker` for every value type.
// `choose` receives an index into `options`, which `Picker::body` maps back to a value, so the
// order must not change on the way.
AnyView detail::pickerBody(const std::vector<std::pair<LocalizedStringKey, bool>>& options,
                           const std::function<void(std::size_t)>& choose, PickerStyle style) {
    if (style == PickerStyle::menu) {
        // Stays empty when no option is chosen; when several are, the last one's title is shown.
        std::string chosenTitle;
        std::vector<std::pair<std::string, bool>> shown;
        for (const auto& [title, chosen] : options) {
            shown.emplace_back(title.resolve(), chosen);
            if (chosen) {
                chosenTitle = shown.back().first;
            }
        }
        PointerHandlers handlers;
        // Uses `endedInView` because the menu needs the press's own view to open at. The menu is
        // built anew from the titles and check marks captured with this body.
        handlers.endedInView = [shown, choose](ui::View& view, Point, bool inside) {
            if (!inside) {
                return;
            }
            auto menu = std::make_shared<ui::Menu>();
            for (std::size_t i = 0; i < shown.size(); ++i) {
                auto item = ui::MenuItem::command(shown[i].first, [choose, i] { choose(i); });
                item.checked = shown[i].second;
                menu->items.push_back(std::move(item));
            }
            // Stored before `popUp`, so `lastPickerMenu` already returns this menu while it is
            // opening.
            lastMenu() = menu;
            // Anchored at x = 0 and the view's full height: a view 24 points high gives (0, 24).
            menu->popUp({0, view.bounds().size.height}, &view);
        };
        AnyView label = HStack(VerticalAlignment::center, 4,
                               {AnyView(Text(LocalizedStringKey::verbatim(chosenTitle))),
                                AnyView(Image::systemName("chevron.up.chevron.down"))});
        AccessibilityProperties access;
        access.addTraits = AccessibilityTraits::isButton;
        access.value = LocalizedStringKey::verbatim(chosenTitle);
        // Calls the bordered style directly with `isPressed` false, so this control ignores the
        // environment's button style and has no pressed look.
        return accessibility(
            PressView{{}, BorderedButtonStyle{}.makeBody({label, false}), std::move(handlers)},
            std::move(access));
    }
    std::vector<AnyView> items;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& [title, chosen] = options[i];
        PointerHandlers handlers;
        handlers.ended = [choose, i](Point, Size, bool inside) {
            if (inside) {
                // Also runs for the option that is already chosen, which writes the same value
                // again.
                choose(i);
            }
        };
        AnyView content;
        if (style == PickerStyle::segmented) {
            // A title never wraps: a segment is at least as wide as its title, and segments share
            // out whatever width more the control is given.
            content = Text(title)
                          .fixedSize(true, false)
                          .padding(EdgeInsets{3, 10, 3, 10})
                          .frame(FlexibleFrame{.maxWidth = infinity})
                          .background(AnyView(RoundedRectangle(4).fill(
                              chosen ? Color::system(ui::SystemColor::controlBackground) : Color::clear())))
                          .contentShape(Rectangle{});
        } else {
            // Unchosen rows put a space in the same 14 point column, so titles line up with or
            // without the check mark.
            content = HStack({AnyView(Text(chosen ? "\u2713" : " ").frame(14, std::nullopt)),
                              AnyView(Text(title)), AnyView(Spacer())})
                          .contentShape(Rectangle{});
        }
        // Identity is the position in the list, so items stay distinct even when two titles are
        // equal.
        items.push_back(AnyView(PressView{{}, std::move(content), std::move(handlers)})
                            .id(IdentityValue(std::int64_t(i))));
    }
    if (style == PickerStyle::segmented) {
        return HStack(VerticalAlignment::center, 2, std::move(items))
            .padding(2)
            .background(
                AnyView(RoundedRectangle(6).fill(Color::system(ui::SystemColor::systemGray).opacity(0.2))));
    }
    return VStack(HorizontalAlignment::leading, 4, std::move(items));
}

// ---------------------------------------------------------------------------------------------
// Text entry

std::shared_ptr<ui::TextField> TextField::makeView(RepresentableContext<Coordinator>& context) const {
    auto field = std::make_shared<ui::TextField>(text.get());
    // The change callback is installed once but must write to the current binding. It captures the
    // coordinator's shared binding, whose contents `updateView` replaces on each update.
    auto shared = context.coordinator.text;
    field->onChange = [shared](const std::string& value) { shared->set(value); };
    if (isSearch) {
        // Relies on the hosted widget being a `QLineEdit`; the cast does not check it.
        static_cast<QLineEdit*>(field->widget())->setClearButtonEnabled(true);
    }
    return field;
}

std::optional<Size> TextField::sizeThatFits(ProposedSize proposal, ui::TextField& view,
                                            RepresentableContext<Coordinator>&) const {
    // Gives no size of its own unless the field is to fill a width that was actually offered.
    if (!fillsWidth || !proposal.width) {
        return std::nullopt;
    }
    const auto intrinsic = view.intrinsicContentSize();
    // A negative intrinsic height is treated as absent, so the offered height is used, or 22
    // without one. An offered width of 300 and an intrinsic height of 21 give 300 by 21.
    return Size{*proposal.width, intrinsic.height >= 0 ? intrinsic.height : proposal.height.value_or(22)};
}

// Brings an existing field up to date with this value of the struct. The binding is replaced
// first, so later edits go to the new one.
void TextField::updateView(ui::TextField& view, RepresentableContext<Coordinator>& context) const {
    *context.coordinator.text = text;
    // The field's colours follow the appearance its window (or its subtree) shows.
    ui::setTextFieldAppearance(view, context.environment.get<ColorSchemeKey>() == ColorScheme::dark);
    auto shown = placeholder.resolve(context.environment.get<LocaleLanguageKey>());
    // A search field with no placeholder of its own falls back to "Search", resolved in the
    // environment's language like any other.
    if (shown.empty() && isSearch) {
        shown = LocalizedStringKey("Search").resolve(context.environment.get<LocaleLanguageKey>());
    }
    view.setPlaceholderString(shown);
    auto submit = onSubmit;
    // Replaced on every update, so a submit reaches the latest handler; the wrapper makes an unset
    // handler a no-op.
    view.onSubmit = [submit](const std::string& value) {
        if (submit) {
            submit(value);
        }
    };
    // After typing, the change callback has already written the field's text to the binding, so
    // the two normally match and the field being edited is left alone. Only a differing value is
    // pushed in.
    if (view.stringValue() != text.get()) {
        view.setStringValue(text.get());
    }
}

} // namespace platform::declarative
