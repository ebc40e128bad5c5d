#pragma once

// Matched geometry: views that carry the same id in one namespace share their frame across a
// change. A view that comes in under an animation while another view of its id has been laid out
// starts on that view's frame and moves and grows (or shrinks) onto its own; when another view of
// its id becomes the source again under an animation (the first one going away), it moves back
// onto that view's frame while it leaves. The geometry is matched by a transform of the drawn
// view about `anchor` (its content scales with it), not by laying the content out at each step.

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>

namespace platform::declarative {

/// A namespace of matched-geometry ids. Keep one in a view's state so that it lasts as long as
/// the view: `State<Namespace::ID> ns{Namespace::make(), "ns"}`.
struct Namespace {
    using ID = std::uint64_t;
    /// A namespace no other call has handed out.
    static ID make();
};

enum class MatchedGeometryProperties : std::uint8_t { frame, position, size };

class MatchedGeometryNode;
struct MatchedGeometryView : View<MatchedGeometryView> {
    AnyView content;
    IdentityValue id;
    Namespace::ID ns = 0;
    MatchedGeometryProperties properties = MatchedGeometryProperties::frame;
    UnitPoint anchor = UnitPoint::center();
    bool isSource = true;
    using NodeType = MatchedGeometryNode;
};

AnyView matchedGeometryEffect(AnyView content, IdentityValue id, Namespace::ID ns,
                              MatchedGeometryProperties properties = MatchedGeometryProperties::frame,
                              UnitPoint anchor = UnitPoint::center(), bool isSource = true);

/// The drawn view of a matched-geometry effect (tests look for it).
class MatchedGeometryGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
};

class MatchedGeometryNode final : public SingleChildNode<MatchedGeometryView> {
public:
    explicit MatchedGeometryNode(ViewGraph& graph);
    ~MatchedGeometryNode() override;
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    bool placementFollowsHost() const override { return false; }
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    struct Key {
        Namespace::ID ns;
        IdentityValue id;
        bool operator<(const Key& o) const { return ns != o.ns ? ns < o.ns : id < o.id; }
        bool operator==(const Key& o) const { return ns == o.ns && id == o.id; }
    };
    void join();
    void leave();
    /// Moves the drawn view from (or onto) `target`, a frame in the root's coordinates.
    void animateFrom(const Rect& target, const Transaction& transaction);
    void animateOnto(const Rect& target, const Transaction& transaction);
    std::vector<double> transformOnto(const Rect& target) const;

    std::shared_ptr<MatchedGeometryGroupView> view_ = std::make_shared<MatchedGeometryGroupView>();
    std::optional<Key> key_;
    bool placed_ = false;
    Rect global_;          // the last placed frame in the root's coordinates
    bool wasSource_ = false;
    std::optional<Transaction> insertion_; // an animated insertion not yet placed
};

} // namespace platform::declarative
