#pragma once

// Preference keys that carry measured geometry up the view tree (with the records pairing a
// measurement with an identity), the environment key of a sheet's dismiss action, and the view
// modifiers that measure a view while it is laid out and hand the result to a binding; also
// conditional transforms and the filling frame.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pelwarn {

using platform::foundation::UUID;

// ---- Records and keys -----------------------------------------------------------------------

struct IdentifiableBoundsPreferenceData {
    UUID id;
    platform::graphics::Rect bounds;
    bool operator==(const IdentifiableBoundsPreferenceData&) const = default;
};

struct IdentifiableDimensionPreferenceData {
    platform::declarative::IdentityValue id;
    double dimension = 0;
    bool operator==(const IdentifiableDimensionPreferenceData&) const = default;
};

struct IdentifiableSizePreferenceData {
    platform::declarative::IdentityValue id;
    platform::graphics::Size size;
    bool operator==(const IdentifiableSizePreferenceData&) const = default;
};

// The records of every publishing view, in tree order.
struct IdentifiableBoundsPreferenceKey {
    using Value = std::vector<IdentifiableBoundsPreferenceData>;
    static Value defaultValue() { return {}; }
    template <class Next> static void reduce(Value& value, Next next) {
        auto more = next();
        value.insert(value.end(), more.begin(), more.end());
    }
};

// The last publishing view wins. The defaults are shared and writable (the toolkit never
// changes them).
struct DimensionPreferenceKey {
    using Value = double;
    static inline double sharedDefault = 0;
    static Value defaultValue() { return sharedDefault; }
    template <class Next> static void reduce(Value& value, Next next) { value = next(); }
};

struct SizePreferenceKey {
    using Value = platform::graphics::Size;
    static inline platform::graphics::Size sharedDefault{};
    static Value defaultValue() { return sharedDefault; }
    template <class Next> static void reduce(Value& value, Next next) { value = next(); }
};

// The larger value wins (the toolkit's own key for bindGeometry).
struct GeometryPreference {
    using Value = double;
    static Value defaultValue() { return 0; }
    template <class Next> static void reduce(Value& value, Next next) { value = std::max(value, next()); }
};

// The function that ends the sheet a view is presented in; an inner value overrides an outer
// one.
struct DismissActionKey {
    using Value = std::function<void()>; // empty: none
    static Value defaultValue() { return {}; }
};
std::function<void()> dismissSheet(const platform::declarative::EnvironmentValues& environment);
void setDismissSheet(platform::declarative::EnvironmentValues& environment, std::function<void()> action);

// ---- Measuring ------------------------------------------------------------------------------

using RectsByID = std::unordered_map<UUID, platform::graphics::Rect>;

// The binding receives the largest value `reader` gives for this view and the views inside it
// using bindGeometry, each time it changes (after the layout that produced it).
platform::declarative::AnyView
bindGeometry(platform::declarative::AnyView view, platform::declarative::Binding<double> binding,
             std::function<double(const platform::declarative::GeometryProxy&)> reader);
// The binding receives the view's size each time it changes.
platform::declarative::AnyView bindSize(platform::declarative::AnyView view,
                                        platform::declarative::Binding<platform::graphics::Size> binding);
// The entry for `id` receives the view's bounds (origin zero, the view's size), or its frame in
// `space`; an empty list of the key removes the entry. Each change is one write of the whole
// dictionary through the binding's setter; entries stay until removed.
platform::declarative::AnyView trackBounds(platform::declarative::AnyView view, UUID id,
                                           platform::declarative::Binding<RectsByID> rects);
// The preference-change handling both share: the first record of the key's list into the entry
// for `id`, or the entry removed when the list is empty.
platform::declarative::AnyView storeFirstBounds(platform::declarative::AnyView view, UUID id,
                                                platform::declarative::Binding<RectsByID> rects);
platform::declarative::AnyView trackFrame(platform::declarative::AnyView view, UUID id,
                                          platform::declarative::Binding<RectsByID> rects,
                                          platform::declarative::CoordinateSpace space);

// ---- Conditional and layout aids ------------------------------------------------------------

// The transform applied to the view when the condition holds, else the view unchanged: an
// either-of view (each branch an identity of its own). The condition is asked once per call,
// the transform only when it holds.
platform::declarative::AnyView
applyIf(platform::declarative::AnyView view, const std::function<bool()>& condition,
        const std::function<platform::declarative::AnyView(platform::declarative::AnyView)>& transform);
platform::declarative::AnyView
applyIf(platform::declarative::AnyView view, const std::function<bool()>& condition,
        const std::function<platform::declarative::AnyView(platform::declarative::AnyView)>& then,
        const std::function<platform::declarative::AnyView(platform::declarative::AnyView)>& otherwise);
// Without the either-of wrapper: the transform's result of the receiver's own (or a common)
// type, or the receiver unchanged.
template <class V, class F> V applyIfSameType(V view, const std::function<bool()>& condition, F transform) {
    if (condition()) {
        return transform(std::move(view));
    }
    return view;
}
template <class R, class V, class F, class G>
R applyIfAnyType(V view, const std::function<bool()>& condition, F then, G otherwise) {
    if (condition()) {
        return then(std::move(view));
    }
    return otherwise(std::move(view));
}

// A flexible frame with an infinite maximum width when `axes` holds horizontal, an infinite
// maximum height when it holds vertical, every other bound unset.
platform::declarative::AnyView
expand(platform::declarative::AnyView view, const std::vector<platform::declarative::Axis>& axes,
       platform::declarative::Alignment alignment = platform::declarative::Alignment::center());

} // namespace pelwarn
