/*
 * Measures and places children for stacks, conditional and identified views, and custom layouts. A
 * stack flattens its child views into nodes on update; measuring, placing and baseline queries
 * then each run the same allocation again, so they agree as long as they are given the same
 * proposal. Allocation settles lengths along the axis, and a second step aligns the children
 * across it. Conditional and identified nodes drop their child before reconciling when the branch
 * or id changes. Subviews of a custom layout only record placements, which the layout's node
 * applies afterwards.
 */
#include "Platform/declarative/Containers.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"

#include <algorithm>
#include <numeric>

namespace platform::declarative {

bool detail::indexedRowsSwitchedOff() {
    // Read once per process; changing the variable after the first call has no effect.
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_NO_INDEXED_ROWS");
    return off;
}

namespace {
double along(Size s, Axis a) {
    return a == Axis::horizontal ? s.width : s.height;
}
double across(Size s, Axis a) {
    return a == Axis::horizontal ? s.height : s.width;
}
// Inverse of along() and across(): builds a size from lengths relative to the axis, so the
// allocation below is written once for rows and columns.
Size make(Axis a, double main, double cross) {
    return a == Axis::horizontal ? Size{main, cross} : Size{cross, main};
}
ProposedSize propose(Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::horizontal ? ProposedSize(main, cross) : ProposedSize(cross, main);
}
} // namespace

void StackNodeBase::configure(Kind kind, Alignment alignment, std::optional<double> spacing,
                              const std::vector<AnyView>& children) {
    kind_ = kind;
    alignment_ = alignment;
    spacing_ = spacing.value_or(defaultSpacing);
    // Flattening expands groups and leaves out empty views, so there may be more or fewer nodes
    // than `children`. Spacing is counted between nodes.
    children_.update(*this, flattenChildren(children), environment());
}

// Results and `offers` are in child order, even though space is handed out in another order. For
// example, a row offered 208 with spacing 8 has 200 to share between a fixed 50-wide child and a
// fully flexible one. The fixed child is offered 100 and takes 50, then the flexible one is
// offered the remaining 150, and 50 + 8 + 150 fills the 208.
std::vector<Size> StackNodeBase::allocate(ProposedSize proposal, std::vector<ProposedSize>* offers) {
    auto& nodes = children_.nodes();
    std::vector<Size> sizes(nodes.size());
    if (offers) {
        offers->assign(nodes.size(), proposal);
    }
    if (kind_ == Kind::depth) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            sizes[i] = nodes[i]->sizeThatFits(proposal);
        }
        return sizes;
    }
    Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
    auto main = proposal.value(axis);
    auto cross = proposal.value(axis == Axis::horizontal ? Axis::vertical : Axis::horizontal);
    std::size_t n = nodes.size();
    if (n == 0) {
        return sizes;
    }
    // With no length proposed along the axis there is nothing to divide: children take their own
    // preferred length and spacers shrink to their minimum.
    if (!main) {
        for (std::size_t i = 0; i < n; ++i) {
            // A value of zero or more marks a spacer. Its size is made here with no cross length,
            // because SpacerNode's own answer would also fill the cross proposal and stretch the
            // stack.
            double spacer = nodes[i]->spacerMinLength(axis);
            sizes[i] = spacer >= 0 ? make(axis, spacer, 0)
                                   : nodes[i]->sizeThatFits(propose(axis, std::nullopt, cross));
            if (offers) {
                (*offers)[i] = propose(axis, std::nullopt, cross);
            }
        }
        return sizes;
    }
    struct Info {
        std::size_t index;
        double minimum;
        double flexibility;
        double priority;
        bool spacer;
    };
    std::vector<Info> infos;
    infos.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        double spacer = nodes[i]->spacerMinLength(axis);
        if (spacer >= 0) {
            infos.push_back({i, spacer, infinity, nodes[i]->layoutPriority(), true});
            continue;
        }
        // Probing with zero and with infinity gives the child's shortest and longest lengths; the
        // difference is its flexibility.
        double lo = along(nodes[i]->sizeThatFits(propose(axis, 0.0, cross)), axis);
        double hi = along(nodes[i]->sizeThatFits(propose(axis, infinity, cross)), axis);
        infos.push_back({i, lo, hi - lo, nodes[i]->layoutPriority(), false});
    }
    // Higher priorities are served first and, within one priority, the least flexible, so that
    // what rigid children leave over goes to those that can use it. The stable sort keeps ties in
    // child order.
    std::stable_sort(infos.begin(), infos.end(), [](const Info& a, const Info& b) {
        if (a.priority != b.priority) {
            return a.priority > b.priority;
        }
        return a.flexibility < b.flexibility;
    });
    // n is at least 1 here, so n - 1 cannot wrap. The result may be negative when the spacing
    // alone exceeds the proposal; the offers are clamped to zero below.
    double remaining = *main - spacing_ * double(n - 1);
    for (std::size_t start = 0; start < infos.size();) {
        std::size_t end = start;
        while (end < infos.size() && infos[end].priority == infos[start].priority) {
            ++end;
        }
        // The minimums of lower priorities are held back before this group shares the space. With
        // 200 left and a lower-priority child that needs 30, this group divides 170.
        double lowerMinimum = 0;
        for (std::size_t j = end; j < infos.size(); ++j) {
            lowerMinimum += infos[j].minimum;
        }
        double available = remaining - lowerMinimum;
        std::size_t left = end - start;
        for (std::size_t j = start; j < end; ++j, --left) {
            auto& info = infos[j];
            // The share is recomputed for each child from what its predecessors really took. A
            // child that takes more than its offer reduces the offers after it.
            double offer = std::max(0.0, available / double(left));
            Size size;
            if (offers) {
                (*offers)[info.index] = propose(axis, offer, cross);
            }
            if (info.spacer) {
                // The minimum wins over a smaller offer, so a tight stack can come out longer than
                // its proposal.
                size = make(axis, std::max(info.minimum, offer), 0);
            } else {
                size = nodes[info.index]->sizeThatFits(propose(axis, offer, cross));
            }
            sizes[info.index] = size;
            available -= along(size, axis);
            remaining -= along(size, axis);
        }
        start = end;
    }
    return sizes;
}

namespace {
bool isBaseline(VerticalAlignment a) {
    return a == VerticalAlignment::firstTextBaseline || a == VerticalAlignment::lastTextBaseline;
}
} // namespace

std::vector<double> StackNodeBase::crossOffsets(const std::vector<Size>& sizes,
                                                const std::vector<ProposedSize>& offers, double space,
                                                double* extent) {
    auto& nodes = children_.nodes();
    std::vector<double> out(sizes.size());
    const bool horizontal = kind_ == Kind::horizontal;
    if (horizontal && isBaseline(alignment_.vertical)) {
        // A row on its texts' baselines: each child's baseline (or, without text, its top or
        // bottom edge) on one line, the row as tall as the highest part above that line and
        // the deepest below it.
        const bool last = alignment_.vertical == VerticalAlignment::lastTextBaseline;
        std::vector<double> baselines(sizes.size());
        double above = 0, below = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Spacers have no baseline and no height in a row, so they are not asked and add
            // nothing to the extent.
            auto b = nodes[i]->spacerMinLength(Axis::horizontal) >= 0
                         ? std::nullopt
                         : nodes[i]->textBaseline(last, offers[i], sizes[i]);
            baselines[i] = b.value_or(last ? sizes[i].height : 0);
            above = std::max(above, baselines[i]);
            below = std::max(below, sizes[i].height - baselines[i]);
        }
        // Spare height is split evenly above and below. When `space` is too small, or 0 because
        // only the extent is wanted, the row starts at the top. Baselines of 12 and 20 in heights
        // of 16 and 26 give 20 above and 6 below, so in a space of 26 the children start at 8 and
        // 0.
        const double start = std::max(0.0, (space - above - below) / 2);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            out[i] = start + above - baselines[i];
        }
        if (extent) {
            *extent = above + below;
        }
        return out;
    }
    double longest = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        longest = std::max(longest, across(sizes[i], horizontal ? Axis::horizontal : Axis::vertical));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out[i] = horizontal ? alignedOffset(alignment_.vertical, space, sizes[i].height)
                            : alignedOffset(alignment_.horizontal, space, sizes[i].width);
    }
    if (extent) {
        *extent = longest;
    }
    return out;
}

// Repeats the allocation for `proposal`, so the children are asked with the offers that produced
// their sizes. `size` matters only to rows and depth stacks, where it decides how far down each
// child sits.
std::optional<double> StackNodeBase::textBaseline(bool last, ProposedSize proposal, Size size) {
    std::vector<ProposedSize> offers;
    auto sizes = allocate(proposal, &offers);
    auto& nodes = children_.nodes();
    std::optional<double> out;
    auto take = [&](double y) { out = !out ? y : last ? std::max(*out, y) : std::min(*out, y); };
    if (kind_ == Kind::vertical) {
        // A column's first baseline is its first text's, its last its last text's.
        double y = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            auto b = nodes[i]->textBaseline(last, offers[i], sizes[i]);
            // For the first baseline, the first child with text settles the answer; for the last,
            // each later text overwrites it.
            if (b && (last || !out)) {
                out = y + *b;
            }
            y += sizes[i].height + spacing_;
        }
        return out;
    }
    std::vector<double> tops;
    if (kind_ == Kind::horizontal) {
        tops = crossOffsets(sizes, offers, size.height);
    } else {
        for (auto& s : sizes) {
            tops.push_back(alignedOffset(alignment_.vertical, size.height, s.height));
        }
    }
    // A row's (or depth stack's) is the highest first or the lowest last of its children's.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (auto b = nodes[i]->textBaseline(last, offers[i], sizes[i])) {
            take(tops[i] + *b);
        }
    }
    return out;
}

Size StackNodeBase::computeSize(ProposedSize proposal) {
    // A baseline row can be taller than its tallest child, so the general maximum below would not
    // do. Heights of 16 and 20 with baselines at 12 and 5 need 12 above and 15 below, 27 in all.
    if (kind_ == Kind::horizontal && isBaseline(alignment_.vertical)) {
        std::vector<ProposedSize> offers;
        auto sizes = allocate(proposal, &offers);
        if (sizes.empty()) {
            return {};
        }
        // The empty case has returned already, so the subtraction cannot wrap, and a single child
        // adds no spacing.
        double main = spacing_ * double(sizes.size() - 1), cross = 0;
        for (auto& s : sizes) {
            main += s.width;
        }
        crossOffsets(sizes, offers, 0, &cross);
        return {main, cross};
    }
    auto sizes = allocate(proposal);
    if (sizes.empty()) {
        return {};
    }
    // Each child was offered the full proposal, so the stack is as large as the widest and the
    // tallest of them; spacing plays no part.
    if (kind_ == Kind::depth) {
        Size out;
        for (auto& s : sizes) {
            out.width = std::max(out.width, s.width);
            out.height = std::max(out.height, s.height);
        }
        return out;
    }
    Axis axis = kind_ == Kind::horizontal ? Axis::horizontal : Axis::vertical;
    double main = spacing_ * double(sizes.size() - 1), cross = 0;
    for (auto& s : sizes) {
        main += along(s, axis);
        cross = std::max(cross, across(s, axis));
    }
    return make(axis, main, cross);
}

void StackNodeBase::doPlace(const Rect& frame, const PlaceContext& context) {
    // Children are laid out for the proposal the stack was measured with, and aligned in its
    // frame (a child larger than the proposal makes the frame larger than the others need).
    std::vector<ProposedSize> offers;
    auto sizes = allocate(placementProposal(), &offers);
    auto& nodes = children_.nodes();
    if (kind_ == Kind::depth) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->place(Rect(alignedOrigin(alignment_, frame, sizes[i]), sizes[i]), context, offers[i]);
        }
        return;
    }
    bool horizontal = kind_ == Kind::horizontal;
    // Children are packed from the frame's leading or top edge. Length left over at the end is not
    // distributed here; only spacers and flexible children absorb it, during allocation.
    double position = horizontal ? frame.origin.x : frame.origin.y;
    const auto offsets = crossOffsets(sizes, offers, horizontal ? frame.size.height : frame.size.width);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Size s = sizes[i];
        Point origin;
        if (horizontal) {
            origin = {position, frame.origin.y + offsets[i]};
            position += s.width + spacing_;
        } else {
            origin = {frame.origin.x + offsets[i], position};
            position += s.height + spacing_;
        }
        nodes[i]->place(Rect(origin, s), context, offers[i]);
    }
}

AnyView If(bool condition, AnyView whenTrue, AnyView whenFalse) {
    // The empty braces initialise the View base, which comes first in the aggregate.
    return ConditionalView{{}, condition, std::move(whenTrue), std::move(whenFalse)};
}

AnyView If(bool condition, AnyView whenTrue) {
    // An empty view flattens to no child, so in a stack a false condition leaves no gap and no
    // extra spacing.
    return If(condition, std::move(whenTrue), EmptyView{});
}

void ConditionalNode::updated(bool first) {
    bool branch = value().condition;
    // The old child goes before reconcile() sees the new view. Otherwise two branches of the same
    // view type could share one node, and state would leak from one to the other.
    if (!first && branch != branch_ && child_) {
        graph().dropNode(std::move(child_));
    }
    branch_ = branch;
    reconcile(child_, branch ? value().whenTrue : value().whenFalse, environment());
}

void IdNode::updated(bool first) {
    if (!first && !(value().identity == identity_) && child_) {
        graph().dropNode(std::move(child_));
    }
    // Stored before the content is reconciled; childWithExplicitId() compares against this copy.
    identity_ = value().identity;
    reconcile(child_, value().content, environment());
}

// Only records the rectangle; LayoutNode places the children once placeSubviews() has returned. A
// second call for the same child replaces the first, and a child that is never placed keeps a zero
// size at the frame's origin.
void LayoutSubview::place(Point position, UnitPoint anchor, ProposedSize proposal) const {
    if (!placements_) {
        return; // measuring only
    }
    // The anchor is a fraction of the child's size: a 40 by 20 child anchored at (0.5, 0.5) on
    // position (100, 50) starts at (80, 40). The bounds' origin is not added, so the layout must
    // include it in `position`.
    Size size = node_->sizeThatFits(proposal);
    (*placements_)[index_] = {Rect(position.x - anchor.x * size.width, position.y - anchor.y * size.height,
                                   size.width, size.height),
                              proposal};
}

} // namespace platform::declarative
