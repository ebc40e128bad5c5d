/*
 * Moves a view between its own frame and that of another view with the same namespace and id, by
 * animating a transform on its layer. Each node enters itself in a shared registry when it updates
 * and records its root-coordinate frame when it is placed; the nodes read each other's frames
 * through that registry. An animated arrival is noted in the update but starts only in the
 * placement, since the node's own frame is unknown before then. A node that becomes the source
 * again instead sends the other placed sources of its id onto its last frame.
 */
#include "Platform/declarative/MatchedGeometry.hpp"

#include "Platform/ui/Layer.hpp"

#include <atomic>
#include <map>

namespace platform::declarative {

namespace {

// The effects laid out now, by namespace and id (main thread only).
template <class K, class N> std::map<K, std::vector<N*>>& members() {
    // One map per pair of types. The key type is a template parameter because the node's Key is
    // private and cannot be named here. The pointers do not own their nodes, so a node has to take
    // itself out before it dies.
    static std::map<K, std::vector<N*>> all;
    return all;
}

// `e` holds x scale, y scale, x offset and y offset, in the order transformOnto() returns them. An
// unchanged transform is not set again.
void writeTransform(ui::View& view, const std::vector<double>& e) {
    auto& layer = *view.layer();
    auto transform = graphics::AffineTransform::scale(e[0], e[1])
                         .concatenating(graphics::AffineTransform::translation(e[2], e[3]));
    if (!(layer.transform() == transform))
        layer.setTransform(transform);
}

const std::vector<double> kIdentity{1, 1, 0, 0};

bool animates(const Transaction& t) {
    return t.animation && !t.disablesAnimations;
}

} // namespace

Namespace::ID Namespace::make() {
    // Counting starts at 1, so 0, the default `ns` of a MatchedGeometryView, is not handed out.
    static std::atomic<ID> next{1};
    return next++;
}

AnyView matchedGeometryEffect(AnyView content, IdentityValue id, Namespace::ID ns,
                              MatchedGeometryProperties properties, UnitPoint anchor, bool isSource) {
    return MatchedGeometryView{{}, std::move(content), std::move(id), ns, properties, anchor, isSource};
}

MatchedGeometryNode::MatchedGeometryNode(ViewGraph& graph) : SingleChildNode(graph) {}

MatchedGeometryNode::~MatchedGeometryNode() {
    // The registry would otherwise keep a dangling pointer that the next node of this id would
    // follow.
    leave();
}

void MatchedGeometryNode::join() {
    Key key{value().ns, value().id};
    // An unchanged key keeps the node's place in the list; that order decides between equal
    // candidates in doPlace().
    if (key_ && *key_ == key)
        return;
    leave();
    key_ = key;
    members<Key, MatchedGeometryNode>()[key].push_back(this);
}

// Harmless when repeated, because `key_` is cleared. Ids without members are erased, so the map
// does not grow with each id ever used.
void MatchedGeometryNode::leave() {
    if (!key_)
        return;
    auto& all = members<Key, MatchedGeometryNode>();
    auto it = all.find(*key_);
    if (it != all.end()) {
        std::erase(it->second, this);
        if (it->second.empty())
            all.erase(it);
    }
    key_.reset();
}

// join() has to come first: the branches below use `key_` and the list of the current id, which
// may have changed with the value.
void MatchedGeometryNode::updated(bool first) {
    join();
    const auto t = effectiveTransaction();
    if (first) {
        mountDrawnView();
        // Views there from the start take their own frame at once.
        if (graph().statistics().updates > 1 && animates(t))
            insertion_ = t;
    } else if (value().isSource && !wasSource_ && placed_ && animates(t)) {
        // The source again: the other sources of the id (on their way out) move onto this frame.
        for (auto* other : members<Key, MatchedGeometryNode>()[*key_])
            if (other != this && other->placed_ && other->value().isSource)
                other->animateOnto(global_, t);
    }
    // Set only after the test above, which needs the previous value to see the change from
    // non-source to source.
    wasSource_ = value().isSource;
    SingleChildNode::updated(first);
}

// Scales by the ratio of the sizes and shifts by the distance between the two anchor points. Own
// frame (0, 0, 100, 50) onto (200, 100, 50, 25) about the centre gives scales of 0.5 and offsets
// 225 - 50 = 175 and 112.5 - 25 = 87.5. `position` leaves the scales at 1 and `size` the offsets
// at 0.
std::vector<double> MatchedGeometryNode::transformOnto(const Rect& target) const {
    const auto own = global_;
    const auto anchor = value().anchor;
    const auto properties = value().properties;
    double sx = 1, sy = 1, dx = 0, dy = 0;
    // An empty own frame keeps scale 1, which avoids a division by zero.
    if (properties != MatchedGeometryProperties::position && own.width() > 0 && own.height() > 0) {
        sx = target.width() / own.width();
        sy = target.height() / own.height();
    }
    if (properties != MatchedGeometryProperties::size) {
        dx = target.minX() + anchor.x * target.width() - (own.minX() + anchor.x * own.width());
        dy = target.minY() + anchor.y * target.height() - (own.minY() + anchor.y * own.height());
    }
    return {sx, sy, dx, dy};
}

void MatchedGeometryNode::animateFrom(const Rect& target, const Transaction& transaction) {
    view_->layer()->setAnchorPoint({value().anchor.x, value().anchor.y});
    auto from = transformOnto(target);
    // The starting transform is written before the animation is set up, so the view already stands
    // on the other frame and ends on its own at the identity.
    writeTransform(*view_, from);
    detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, kIdentity, writeTransform, true,
                            transaction);
}

void MatchedGeometryNode::animateOnto(const Rect& target, const Transaction& transaction) {
    view_->layer()->setAnchorPoint({value().anchor.x, value().anchor.y});
    // Starts from the effect's existing animation target if there is one; otherwise the view is
    // taken to stand on its own frame.
    const auto* shown = detail::animationTarget(*view_, detail::AnimatedProperty::effect);
    auto from = shown ? *shown : kIdentity;
    detail::animateProperty(*view_, detail::AnimatedProperty::effect, from, transformOnto(target),
                            writeTransform, true, transaction);
}

void MatchedGeometryNode::doPlace(const Rect& frame, const PlaceContext& c) {
    detail::setFrameIfChanged(*view_, frame, this);
    // Root coordinates, so that nodes under different hosts can compare frames.
    global_ = Rect(c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y, frame.size.width,
                   frame.size.height);
    placed_ = true;
    // Taken out at once, so the arrival is tried at the first placement only, even if no other
    // view of the id is found.
    if (auto t = std::exchange(insertion_, std::nullopt)) {
        // Come in from the frame another view of the id had: a source first, else any laid out.
        const MatchedGeometryNode* from = nullptr;
        for (auto* other : members<Key, MatchedGeometryNode>()[*key_]) {
            if (other == this || !other->placed_)
                continue;
            // The first placed node holds until a source turns up, and the first source then
            // stays: of non-source A, source B and source C, B is chosen.
            if (!from || (other->wasSource_ && !from->wasSource_))
                from = other;
        }
        if (from)
            animateFrom(from->global_, *t);
    }
    if (child_) {
        // The drawn view hosts the child, so the child's frame starts at zero, while the context
        // carries the root position on to nodes further down.
        child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                      PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                      placementProposal());
    }
}

} // namespace platform::declarative
