#pragma once

// The system font at a size and weight whose size takes part in animations: a change of size
// under an animation draws the sizes in between, frame by frame; a change of weight shows at
// once.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt::wallpaper {

struct AnimatableSystemFont {
    double size = 13;
    int weight = 400;

    double animatableData() const { return size; }
    void setAnimatableData(double value) { size = value; }
    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        return content.font(platform::declarative::Font::system(size, weight));
    }
    bool operator==(const AnimatableSystemFont&) const = default;
};

inline platform::declarative::AnyView animatableSystemFont(platform::declarative::AnyView view, double size,
                                                           int weight = 400) {
    return view.modifier(AnimatableSystemFont{size, weight});
}

} // namespace marivolt::wallpaper
