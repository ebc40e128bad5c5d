/*
 * Supplies shared animation values and builds view transitions out of the platform's move, opacity
 * and modifier transitions. The two modifiers turn a number into an offset or a blur, and the
 * slide and blur builders pair an active modifier with a resting one whose number is 0. Edge-based
 * builders need no modifier of their own.
 */
#include "PelwarnCore/Declarative/Animations.hpp"

namespace pelwarn {

namespace declarative = platform::declarative;
using declarative::Animation;
using declarative::AnyTransition;
using declarative::AnyView;

const Animation& quickEaseInOut() {
    // Built on the first call, so even a caller running during static initialization gets a
    // constructed object; the other animations here work the same way.
    static const Animation animation = Animation::easeInOut(0.2);
    return animation;
}

const Animation& briskEaseInOut() {
    static const Animation animation = Animation::easeInOut(0.15);
    return animation;
}

const Animation& instantEaseInOut() {
    static const Animation animation = Animation::easeInOut(0.1);
    return animation;
}

const Animation& smoothSpring() {
    static const Animation animation = Animation::spring(0.3, 0.7, 0);
    return animation;
}

const Animation& snappySpring() {
    static const Animation animation = Animation::spring(0.2, 0.9, 0);
    return animation;
}

AnyView SlideModifier::body(AnyView content) const {
    return content.offset(forward.get() ? width : -width, 0);
}

AnyView BlurModifier::body(AnyView content) const {
    return declarative::blur(std::move(content), radius, false);
}

declarative::Edge oppositeEdge(declarative::Edge edge) {
    switch (edge) {
    case declarative::edgeTop:
        return declarative::edgeBottom;
    case declarative::edgeBottom:
        return declarative::edgeTop;
    case declarative::edgeLeading:
        return declarative::edgeTrailing;
    case declarative::edgeTrailing:
        return declarative::edgeLeading;
    default:
        // A value that is not exactly one of the four edges comes back unchanged, so moveThrough
        // would then enter and leave by the same edge.
        return edge;
    }
}

AnyTransition moveAndFade(declarative::Edge edge) {
    return AnyTransition::move(edge).combined(AnyTransition::opacity());
}

AnyTransition moveThrough(declarative::Edge edge) {
    // Opacity is combined outside the asymmetric pair, so it applies to both insertion and
    // removal.
    return AnyTransition::asymmetric(AnyTransition::move(edge), AnyTransition::move(oppositeEdge(edge)))
        .combined(AnyTransition::opacity());
}

AnyTransition slide(declarative::Binding<bool> forward) {
    // With width 0 the offset is 0 in either direction, so a constant binding is enough.
    const SlideModifier resting{0, declarative::Binding<bool>::constant(true)};
    // Removal uses the opposite width under the same binding: when forward reads true, insertion
    // starts at 400 and removal ends at -400; when false, -400 and 400.
    return AnyTransition::asymmetric(AnyTransition::modifier(SlideModifier{400, forward}, resting),
                                     AnyTransition::modifier(SlideModifier{-400, forward}, resting))
        .combined(AnyTransition::opacity());
}

AnyTransition blurTransition(double radius) {
    return AnyTransition::modifier(BlurModifier{radius}, BlurModifier{0});
}

AnyTransition blurTransition() {
    return blurTransition(10);
}

} // namespace pelwarn
