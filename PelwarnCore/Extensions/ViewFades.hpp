#pragma once

#include "Platform/ui/Animation.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace pelwarn {

// How a view added with a fade is placed in its new superview (none: it keeps its frame and
// autoresizing behaviour).
enum class LayoutConstraint { pinToEdges, center };

inline constexpr double animationDurationShort = 0.15;
inline constexpr double animationDurationDefault = 0.2;
inline constexpr double animationDurationLong = 0.4;
inline constexpr platform::ui::TimingFunction animationTimingFunction =
    platform::ui::TimingFunction::easeInEaseOut();

// Runs `changes` in one animation group of `duration` and `timing`; `completion` is the group's.
void animate(double duration, platform::ui::TimingFunction timing, const std::function<void()>& changes,
             std::function<void()> completion = {});

// Fades the view in or out and settles its hidden flag (hidden exactly when its alpha is 0 at
// the end). Nothing, and no completion, when the state holds already.
void setVisible(platform::ui::View& view, bool visible, double duration,
                std::function<void()> completion = {});
// Fades the view out in 0.2 s, then removes it from its superview.
void fadeOutAndRemove(platform::ui::View& view, std::function<void()> completion = {});
// Adds `view` to `container` transparent, places it, and fades it in.
void addSubview(platform::ui::View& container, const std::shared_ptr<platform::ui::View>& view,
                std::optional<LayoutConstraint> constraint, double fadeInDuration);
// Fades (and with `slide` moves left by its width) `from` away, removes it, then adds `to` with
// a fade-in: the whole transition takes twice `duration`.
void transition(platform::ui::View& container, const std::shared_ptr<platform::ui::View>& from,
                const std::shared_ptr<platform::ui::View>& to, std::optional<LayoutConstraint> constraint,
                bool slide, double duration);

} // namespace pelwarn
