/*
 * Measures views by attaching clear backgrounds that publish geometry as preferences, then passes
 * the values to bindings when those preferences change. Data therefore flows from a geometry
 * reader through a preference key to the change handler and the caller's binding. The two
 * rectangle trackers differ only in what they publish and share one handler for the dictionary.
 * The remaining functions carry a dismiss action in the environment, choose between view
 * transforms and build a filling frame.
 */
#include "PelwarnCore/Declarative/GeometryReaders.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Binding;
using declarative::Color;
using declarative::GeometryProxy;
using declarative::GeometryReader;
using platform::graphics::Rect;
using platform::graphics::Size;

std::function<void()> dismissSheet(const declarative::EnvironmentValues& environment) {
    // Without an action in the environment this is the key's default, an empty function, so test
    // it before calling: invoking an empty std::function throws.
    return environment.get<DismissActionKey>();
}

void setDismissSheet(declarative::EnvironmentValues& environment, std::function<void()> action) {
    environment.set<DismissActionKey>(std::move(action));
}

namespace {

// The background that publishes the reader's result for its proxy.
struct GeometryBinding : declarative::View<GeometryBinding> {
    std::function<double(const GeometryProxy&)> reader;
    AnyView body() const {
        // The closure takes a copy of the function rather than this view's address, so it does not
        // depend on the view value that created it.
        auto read = reader;
        return GeometryReader([read](const GeometryProxy& proxy) {
            return Color::clear().preference<GeometryPreference>(read(proxy));
        });
    }
};

} // namespace

AnyView storeFirstBounds(AnyView view, UUID id, Binding<RectsByID> rects) {
    return view.onPreferenceChange<IdentifiableBoundsPreferenceKey>(
        [id, rects](const IdentifiableBoundsPreferenceKey::Value& list) {
            // Read, change, write back: the edit is made on a copy of the whole dictionary, so
            // entries under other ids are kept and the binding sees one write.
            auto dictionary = rects.get();
            if (list.empty()) {
                dictionary.erase(id);
            } else {
                dictionary[id] = list.front().bounds;
            }
            rects.set(dictionary);
        });
}

AnyView bindGeometry(AnyView view, Binding<double> binding,
                     std::function<double(const GeometryProxy&)> reader) {
    // The empty braces initialise the View base, which comes first in aggregate initialisation;
    // the reader follows it.
    return view.background(GeometryBinding{{}, std::move(reader)})
        .onPreferenceChange<GeometryPreference>([binding](const double& value) { binding.set(value); });
}

AnyView bindSize(AnyView view, Binding<Size> binding) {
    auto background = GeometryReader([](const GeometryProxy& proxy) {
        // The anchor is resolved in a nested callback, which keeps its own copy of the proxy
        // instead of a reference to this parameter.
        const GeometryProxy reader = proxy;
        return Color::clear().anchorPreference<SizePreferenceKey>(
            [reader](declarative::Anchor<Rect> anchor) { return reader.resolve(anchor).size; });
    });
    return view.background(background).onPreferenceChange<SizePreferenceKey>([binding](const Size& size) {
        binding.set(size);
    });
}

AnyView trackBounds(AnyView view, UUID id, Binding<RectsByID> rects) {
    auto background = GeometryReader([id](const GeometryProxy& proxy) {
        const GeometryProxy reader = proxy;
        return Color::clear().anchorPreference<IdentifiableBoundsPreferenceKey>(
            [id, reader](declarative::Anchor<Rect> anchor) {
                return IdentifiableBoundsPreferenceKey::Value{{id, reader.resolve(anchor)}};
            });
    });
    return storeFirstBounds(view.background(background), id, std::move(rects));
}

AnyView trackFrame(AnyView view, UUID id, Binding<RectsByID> rects, declarative::CoordinateSpace space) {
    auto background = GeometryReader([id, space](const GeometryProxy& proxy) {
        // The frame comes straight from the proxy in the requested space, so no anchor is needed.
        // The braces build a list with a single record.
        return Color::clear().preference<IdentifiableBoundsPreferenceKey>({{id, proxy.frame(space)}});
    });
    return storeFirstBounds(view.background(background), id, std::move(rects));
}

AnyView applyIf(AnyView view, const std::function<bool()>& condition,
                const std::function<AnyView(AnyView)>& transform) {
    if (condition()) {
        // The untouched view fills the slot of the branch not taken, so the transform need not run
        // for it.
        return declarative::If(true, transform(view), view);
    }
    return declarative::If(false, view, view);
}

AnyView applyIf(AnyView view, const std::function<bool()>& condition,
                const std::function<AnyView(AnyView)>& then,
                const std::function<AnyView(AnyView)>& otherwise) {
    if (condition()) {
        // Only the chosen function is called; the other slot again receives the plain view.
        return declarative::If(true, then(view), view);
    }
    return declarative::If(false, view, otherwise(view));
}

AnyView expand(AnyView view, const std::vector<declarative::Axis>& axes, declarative::Alignment alignment) {
    declarative::FlexibleFrame frame;
    frame.alignment = alignment;
    // Repeating an axis changes nothing, and an empty list leaves both maximums unset while still
    // passing on the alignment.
    for (auto axis : axes) {
        if (axis == declarative::Axis::horizontal) {
            frame.maxWidth = declarative::infinity;
        } else {
            frame.maxHeight = declarative::infinity;
        }
    }
    return view.frame(frame);
}

} // namespace pelwarn
