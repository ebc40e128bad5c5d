#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace platform::declarative::test {

/// A hosting view of a given size with its content evaluated and laid out.
inline std::shared_ptr<HostingView> host(AnyView root, Size size) {
    auto view = std::make_shared<HostingView>(std::move(root));
    view->setFrame(Rect(0, 0, size.width, size.height));
    view->updateNow();
    return view;
}

/// The frames of the drawn views directly in `view`, in drawing order.
inline std::vector<Rect> frames(const ui::View& view) {
    std::vector<Rect> out;
    for (auto& child : view.subviews()) {
        out.push_back(child->frame());
    }
    return out;
}

inline AnyView box(double w, double h) {
    return Color::black().frame(w, h);
}

} // namespace platform::declarative::test
