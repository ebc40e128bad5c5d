#include "Platform/declarative/Core.hpp"

#include "Platform/core/MainTurn.hpp"
#include "Platform/declarative/DerivedEnvironments.hpp"
#include "Platform/declarative/Modifiers.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/View.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::declarative {

std::string typeName(const std::type_info& type) {
    return typeName(std::type_index(type));
}

std::string typeName(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    for (const char* prefix : {"platform::declarative::", "(anonymous namespace)::"}) {
        for (auto at = name.find(prefix); at != std::string::npos; at = name.find(prefix)) {
            name.erase(at, std::string(prefix).size());
        }
    }
    return name;
}

void detail::ViewConcept::flatten(std::vector<FlatChild>& out, IdentityPath& path,
                                  const AnyView& self) const {
    out.push_back({path, self});
}

std::vector<FlatChild> flattenChildren(const std::vector<AnyView>& views) {
    std::vector<FlatChild> out;
    out.reserve(views.size());
    IdentityPath path;
    path.reserve(4); // a position, and the steps of a ForEach or a conditional inside it
    for (std::size_t i = 0; i < views.size(); ++i) {
        path.push_back({IdentityPart::Kind::position, i, {}});
        views[i].model().flatten(out, path, views[i]);
        path.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Node

bool detail::sameDescriptionPassesEnvironment() {
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_NO_SAME_DESCRIPTION");
    return on;
}

bool detail::environmentRefreshesAll() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_ENVIRONMENT_REFRESHES_ALL");
    return on;
}

bool detail::drawnChangesLaidOut() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_DRAWN_CHANGES_LAID_OUT");
    return on;
}

namespace {
// Freed nodes kept for the next ones, per thread and by size (64-byte steps up to 4 KiB), at most
// 8 MiB a thread, the last freed first. A change of a lazy grid's cells frees some 8,000 nodes and
// makes as many: from the allocator, the nodes above a kilobyte (a body node holds copies of its
// view) each had it gather every small chunk freed since (a card's description's temporaries)
// before it could serve them, and each node's memory went through its free lists twice. What a
// thread keeps is freed when it ends. MARIVOLT_NO_NODE_POOL=1 takes every node from the allocator.
constexpr std::size_t kNodeGrain = 64;
constexpr std::size_t kNodeClasses = 64;
constexpr std::size_t kNodePoolBytes = std::size_t(8) << 20;

struct FreeNode {
    FreeNode* next;
};

// Whether this thread's pool was made, and whether it went: a node freed before it was made or
// after it went (a static graph torn down at exit) goes back to the allocator, and a node made
// after it went comes from the allocator.
thread_local bool nodePoolLive = false;
thread_local bool nodePoolGone = false;

struct NodePool {
    std::array<FreeNode*, kNodeClasses> heads{};
    std::size_t bytes = 0;
    NodePool() { nodePoolLive = true; }
    ~NodePool() {
        nodePoolLive = false;
        nodePoolGone = true;
        for (FreeNode*& head : heads) {
            while (head) {
                FreeNode* next = head->next;
                ::operator delete(static_cast<void*>(head));
                head = next;
            }
        }
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
};

NodePool& nodePool() {
    thread_local NodePool pool;
    return pool;
}

bool poolsNodes() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MARIVOLT_NODES_FROM_THE_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MARIVOLT_NODES_FROM_THE_ALLOCATOR)
    // Under the sanitizers every node comes from the allocator, so that a node used after it was
    // freed, or freed on one thread while another still reads it, is caught rather than hidden in
    // a free list.
    return false;
#else
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_NO_NODE_POOL");
    return on;
#endif
}

std::size_t nodeClass(std::size_t size) {
    return (std::max<std::size_t>(size, 1) + kNodeGrain - 1) / kNodeGrain;
}
} // namespace

void* Node::operator new(std::size_t size) {
    const std::size_t k = nodeClass(size);
    if (!poolsNodes() || k > kNodeClasses) {
        return ::operator new(size);
    }
    if (nodePoolLive) {
        NodePool& pool = nodePool();
        if (FreeNode* node = pool.heads[k - 1]) {
            pool.heads[k - 1] = node->next;
            pool.bytes -= k * kNodeGrain;
            return node;
        }
    } else if (!nodePoolGone) {
        (void)nodePool(); // made with this thread's first node, so that its nodes are kept
    }
    return ::operator new(k * kNodeGrain);
}

void Node::operator delete(void* pointer, std::size_t size) noexcept {
    if (!pointer) {
        return;
    }
    const std::size_t k = nodeClass(size);
    if (!poolsNodes() || k > kNodeClasses || !nodePoolLive) {
        ::operator delete(pointer);
        return;
    }
    NodePool& pool = nodePool();
    if (pool.bytes + k * kNodeGrain > kNodePoolBytes) {
        ::operator delete(pointer);
        return;
    }
    auto* node = static_cast<FreeNode*>(pointer);
    node->next = pool.heads[k - 1];
    pool.heads[k - 1] = node;
    pool.bytes += k * kNodeGrain;
}

// A node leaves the list of hosts waiting to order their views as it goes, as a body node leaves
// the dirty list: `dropNode` unlists the subtrees it drops, but a node freed any other way (a
// removal's subtree, a graph torn down) must not leave an address for `commitOrder` to follow.
Node::~Node() {
    graph_.removeOrderDirty(this);
}

void Node::propagateEnvironment(const EnvironmentValues& environment) {
    if (environment_.sameStorage(environment)) {
        return;
    }
    environment_ = environment;
    forEachChild([&](Node& child) { child.propagateEnvironment(environment); });
}

Size Node::sizeThatFits(ProposedSize proposal) {
    for (int i = 0; i < cacheCount_; ++i) {
        if (cache_[i].proposal == proposal) {
            return cache_[i].size;
        }
    }
    Size size;
    if (auto* reads = environmentReads()) {
        detail::EnvironmentReadScope scope(reads);
        size = computeSize(proposal);
    } else {
        size = computeSize(proposal);
    }
    cache_[cacheNext_] = {proposal, size};
    cacheNext_ = (cacheNext_ + 1) % 4;
    cacheCount_ = std::min(cacheCount_ + 1, 4);
    return size;
}

namespace {
// The node a host's move places again from Node::followHost: every ancestor's origin is already
// exact there (the descent passes only through nodes with no shift pending), so its placement
// need not walk up to the root to settle them. Taken by that one call alone.
thread_local const Node* placedWithSettledHost = nullptr;

// MARIVOLT_SETTLE_EVERY_PLACEMENT=1: such a placement settles its ancestors all the same, as
// before (to measure the walk).
bool settlesEveryPlacement() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_SETTLE_EVERY_PLACEMENT");
    return on;
}
} // namespace

void Node::place(const Rect& frame, const PlaceContext& context, std::optional<ProposedSize> proposal) {
    const bool hostSettled = std::exchange(placedWithSettledHost, nullptr) == this;
    if (!hostSettled && (!parent_ || !parent_->placing_)) {
        // Placed from outside its parent's placement (a follower placing a reader again, a
        // transition, the graph): the host origin it compares with must be exact.
        settleHostOrigin();
    }
    ProposedSize p = proposal.value_or(ProposedSize(frame.size));
    if (!placeDirty_ && placedOnce_ && frame == frame_ && p == proposal_) {
        if (context.hostOrigin == hostOrigin_) {
            return;
        }
        if (placementFollowsHost()) {
            followHost({context.hostOrigin.x - hostOrigin_.x, context.hostOrigin.y - hostOrigin_.y});
            return;
        }
    }
    auto& statistics = graph_.mutableStatistics();
    ++statistics.placements;
    statistics.placementsAgain += placedOnce_ ? 1 : 0;
    proposal_ = p;
    frame_ = frame;
    hostOrigin_ = context.hostOrigin;
    // The children compare the origins they are handed with their own: give them theirs first.
    passHostShiftToChildren();
    placing_ = true;
    if (auto* reads = environmentReads()) {
        detail::EnvironmentReadScope scope(reads);
        doPlace(frame, context);
    } else {
        doPlace(frame, context);
    }
    placing_ = false;
    placeDirty_ = false;
    placedOnce_ = true;
    subtreeFollowsHost_ = computeSubtreeFollowsHost();
}

bool Node::computeSubtreeFollowsHost() {
    if (!placementFollowsHost()) {
        return false;
    }
    bool follows = true;
    forEachChild([&follows](Node& child) {
        if (follows && child.placedOnce_ && (child.placeDirty_ || !child.subtreeFollowsHost_)) {
            follows = false;
        }
    });
    return follows;
}

void Node::followHost(Point delta) {
    hostOrigin_ = {hostOrigin_.x + delta.x, hostOrigin_.y + delta.y};
    if (subtreeFollowsHost_) {
        // No descendant reads where it lies: they take the move when next read or placed.
        hostShift_ = {hostShift_.x + delta.x, hostShift_.y + delta.y};
        return;
    }
    // Every descendant's host lies where it was relative to this node's: it moved as much.
    forEachChild([delta](Node& child) {
        if (!child.placedOnce_) {
            return;
        }
        if (!child.placeDirty_ && child.placementFollowsHost()) {
            child.followHost(delta);
        } else {
            placedWithSettledHost = settlesEveryPlacement() ? nullptr : &child;
            child.place(child.frame_,
                        PlaceContext{{child.hostOrigin_.x + delta.x, child.hostOrigin_.y + delta.y}},
                        child.proposal_);
            placedWithSettledHost = nullptr;
        }
    });
}

void Node::passHostShiftToChildren() {
    if (hostShift_.x == 0 && hostShift_.y == 0) {
        return;
    }
    Point shift = std::exchange(hostShift_, Point{});
    forEachChild([shift](Node& child) {
        child.hostOrigin_ = {child.hostOrigin_.x + shift.x, child.hostOrigin_.y + shift.y};
        child.hostShift_ = {child.hostShift_.x + shift.x, child.hostShift_.y + shift.y};
    });
}

void Node::settleHostOrigin() {
    if (parent_) {
        parent_->settleHostOrigin();
        parent_->passHostShiftToChildren();
    }
}

Rect Node::globalFrame() const {
    Point origin = hostOrigin_;
    for (const Node* node = parent_; node; node = node->parent_) {
        origin = {origin.x + node->hostShift_.x, origin.y + node->hostShift_.y};
    }
    return frame_.offsetBy(origin.x, origin.y);
}

void Node::invalidateLayoutAfterPlacement() {
    graph_.requestRelayout(this);
}

void Node::invalidateLayout() {
    for (Node* node = this; node; node = node->parent_) {
        // Start the ring again from its first slot: lookups read the first cacheCount_ slots.
        node->cacheCount_ = 0;
        node->cacheNext_ = 0;
        node->placeDirty_ = true;
        if (node->placing_) {
            // Changed while an ancestor lays it out: that placement takes the change in.
            return;
        }
    }
    graph_.markLayoutDirty();
}

Node* Node::hostNode() const {
    for (Node* node = parent_; node; node = node->parent_) {
        if (node->hostsChildren()) {
            return node;
        }
    }
    return nullptr;
}

ui::View& Node::hostView() const {
    Node* host = hostNode();
    return host ? *host->drawnView() : graph_.host();
}

void Node::mountDrawnView() {
    if (auto* view = drawnView()) {
        hostView().addSubview(view->shared_from_this());
        graph_.markOrderDirty(hostNode());
    }
}

namespace detail {
int preferenceWriterSlot(std::type_index key) {
    // Few kinds of preference exist, so a list searched in order is enough; keys past the slots
    // share them (a shared slot only makes a walk enter a subtree it could have skipped).
    static std::mutex lock;
    static std::vector<std::type_index> keys;
    std::lock_guard guard(lock);
    auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
        found = keys.insert(keys.end(), key);
    }
    return int(found - keys.begin()) % preferenceWriterSlots;
}
} // namespace detail

namespace {
// MARIVOLT_PREFERENCE_WALK_ANY_KEY=1: a walk enters every subtree holding a writer of any key.
bool walksEnterWritersOfAnyKey() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_PREFERENCE_WALK_ANY_KEY");
    return on;
}
} // namespace

void Node::countAsPreferenceWriter(int slot) {
    for (Node* node = this; node; node = node->parent_) {
        ++node->preferenceWriters_[std::size_t(slot)];
    }
}

void Node::visitPreference(std::type_index key, PreferenceVisitor& visitor) {
    // Only subtrees holding a node that publishes this preference can contribute: the cells of
    // a grid without any are not walked on each update, nor a card's inside for a key only its
    // outer part publishes.
    if (visitor.slot < 0) {
        visitor.slot = detail::preferenceWriterSlot(key);
    }
    if (walksEnterWritersOfAnyKey()) {
        forEachChild([&](Node& child) {
            for (int writers : child.preferenceWriters_) {
                if (writers > 0) {
                    child.visitPreference(key, visitor);
                    return;
                }
            }
        });
        return;
    }
    // Two references: the visit is kept inside the std::function, with no allocation a node.
    forEachChild([&key, &visitor](Node& child) {
        if (child.preferenceWriters_[std::size_t(visitor.slot)] > 0) {
            child.visitPreference(key, visitor);
        }
    });
}

void Node::reconcile(std::unique_ptr<Node>& slot, const AnyView& view, const EnvironmentValues& environment) {
    if (slot && slot->viewType() == view.type()) {
        slot->update(view, environment);
        return;
    }
    if (slot) {
        graph_.dropNode(std::move(slot));
    }
    slot = graph_.makeNode(view, this, environment);
    invalidateLayout();
}

// ---------------------------------------------------------------------------------------------
// ChildList

void ChildList::update(Node& owner, const std::vector<FlatChild>& children,
                       const EnvironmentValues& environment) {
    auto& graph = owner.graph();
    bool sameKeys = children.size() == keys_.size();
    for (std::size_t i = 0; sameKeys && i < children.size(); ++i) {
        sameKeys = children[i].identity == keys_[i];
    }
    if (sameKeys) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            auto& node = nodes_[i];
            if (node->viewType() == children[i].view.type()) {
                node->update(children[i].view, environment);
            } else {
                graph.dropNode(std::move(node));
                node = graph.makeNode(children[i].view, &owner, environment);
                owner.invalidateLayout();
            }
        }
        return;
    }
    if (nodes_.empty()) {
        // The first children (or the first after none): each is made, in order, with no old
        // list to match against.
        nodes_.reserve(children.size());
        keys_.reserve(children.size());
        for (const auto& child : children) {
            nodes_.push_back(graph.makeNode(child.view, &owner, environment));
            keys_.push_back(child.identity);
        }
        graph.markOrderDirty(owner.hostsChildren() ? &owner : owner.hostNode());
        owner.invalidateLayout();
        return;
    }
    std::map<IdentityPath, std::size_t> old;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        old.emplace(keys_[i], i);
    }
    // Match first and drop the identities that left before making new ones, so a view that
    // disappears does so before its replacement appears.
    std::vector<std::unique_ptr<Node>> matched(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (auto it = old.find(children[i].identity); it != old.end() && nodes_[it->second]) {
            matched[i] = std::move(nodes_[it->second]);
        }
    }
    for (auto& left : nodes_) {
        if (left) {
            graph.dropNode(std::move(left));
        }
    }
    std::vector<std::unique_ptr<Node>> next;
    std::vector<IdentityPath> nextKeys;
    next.reserve(children.size());
    nextKeys.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto& child = children[i];
        auto node = std::move(matched[i]);
        if (node) {
            if (node->viewType() == child.view.type()) {
                node->update(child.view, environment);
            } else {
                graph.dropNode(std::move(node));
            }
        }
        if (!node) {
            node = graph.makeNode(child.view, &owner, environment);
        }
        next.push_back(std::move(node));
        nextKeys.push_back(child.identity);
    }
    nodes_ = std::move(next);
    keys_ = std::move(nextKeys);
    graph.markOrderDirty(owner.hostsChildren() ? &owner : owner.hostNode());
    owner.invalidateLayout();
}

void ChildList::propagateEnvironment(const EnvironmentValues& environment) {
    for (auto& node : nodes_) {
        node->propagateEnvironment(environment);
    }
}

Node* ChildList::find(const IdentityValue& id) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        for (auto& part : keys_[i]) {
            if (part.kind == IdentityPart::Kind::explicitId && part.id == id) {
                return nodes_[i].get();
            }
        }
    }
    return nullptr;
}

void ChildList::forEach(const std::function<void(Node&)>& visit) {
    for (auto& node : nodes_) {
        visit(*node);
    }
}

void ChildList::giveUpAll(std::vector<std::unique_ptr<Node>>& out) {
    for (auto& node : nodes_) {
        out.push_back(std::move(node));
    }
    nodes_.clear();
    keys_.clear();
}

// ---------------------------------------------------------------------------------------------
// Body nodes

namespace {
std::uint64_t nextSerial = 0;
}

BodyNodeBase::BodyNodeBase(ViewGraph& graph)
    : Node(graph), token_(std::make_shared<NodeToken>(NodeToken{this})), serial_(++nextSerial) {}

BodyNodeBase::~BodyNodeBase() {
    token_->node = nullptr;
    graph().removeDirty(*this);
}

void BodyNodeBase::willWaitForRelease() {
    token_->node = nullptr;
    graph().removeDirty(*this);
    dirty_ = false;
    waitingForRelease_ = true;
    // An animation of its animatable data ends here, where it stands: no later step binds a
    // frame to a node cut off from the graph or marks it again. (The animation is keyed by the
    // whole node's address.)
    detail::stopAnimation(dynamic_cast<const void*>(this), detail::AnimatedProperty::custom);
}

void BodyNodeBase::giveUpChildren(std::vector<std::unique_ptr<Node>>& out) {
    if (child_) {
        out.push_back(std::move(child_));
    }
}

void BodyNodeBase::markDirty(const std::string& reason) {
    if (waitingForRelease_) {
        return; // cut off from the graph: only its freeing is left
    }
    if (auto* ambient = detail::ambientTransaction()) {
        graph().noteAmbientTransaction(*ambient); // an observed object changed inside withAnimation
    }
    reasons_.push_back(reason);
    if (!dirty_) {
        dirty_ = true;
        graph().markDirty(*this);
    } else {
        graph().noteStateWrite();
    }
}

BodyNodeBase::Slot* BodyNodeBase::findSlot(std::size_t offset, std::type_index type) {
    for (auto& slot : slots_) {
        if (slot.offset == offset && slot.type == type) {
            return &slot;
        }
    }
    return nullptr;
}

BodyNodeBase::Slot& BodyNodeBase::addSlot(std::size_t offset, std::type_index type,
                                          std::shared_ptr<void> storage, std::string name) {
    if (slots_.empty()) {
        slots_.reserve(4); // a view's few wrappers, bound one after another as its value is copied
    }
    slots_.push_back({offset, type, std::move(storage), std::move(name)});
    return slots_.back();
}

void BodyNodeBase::addEnvironmentDependency(std::type_index key) {
    environmentKeys_.note(key);
}

bool BodyNodeBase::dependsOnChangeIn(const EnvironmentValues& next) const {
    return environment().differsIn(environmentKeys_, next);
}

void BodyNodeBase::forEachChild(const std::function<void(Node&)>& visit) {
    if (child_) {
        visit(*child_);
    }
}

void BodyNodeBase::propagateEnvironment(const EnvironmentValues& environment) {
    Node::propagateEnvironment(environment);
}

void BodyNodeBase::runBody(const std::function<AnyView()>& body) {
    dirty_ = false;
    graph().removeDirty(*this);
    ++graph().mutableStatistics().bodyEvaluations;
    lastReasons_ = std::move(reasons_);
    reasons_.clear();
    AnyView description;
    {
        auto*& evaluating = detail::evaluatingNode();
        auto* previous = evaluating;
        evaluating = this;
        ViewGraph::EvaluationGuard guard(graph());
        struct Restore {
            BodyNodeBase*& slot;
            BodyNodeBase* previous;
            ~Restore() { slot = previous; }
        } restore{evaluating, previous};
        description = body();
    }
    evaluatedOnce_ = true;
    invalidateLayout();
    reconcile(child_, description, environment());
}

std::string BodyNodeBase::changeReport() const {
    if (lastReasons_.empty()) {
        return evaluatedOnce_ ? "unchanged" : "@self, @identity changed";
    }
    std::vector<std::string> unique;
    for (auto& reason : lastReasons_) {
        if (std::find(unique.begin(), unique.end(), reason) == unique.end()) {
            unique.push_back(reason);
        }
    }
    std::string line;
    for (auto& reason : unique) {
        line += (line.empty() ? "" : ", ") + reason;
    }
    return line + " changed";
}

detail::BindingScope*& detail::BindingScope::current() {
    thread_local BindingScope* scope = nullptr;
    return scope;
}

BodyNodeBase*& detail::evaluatingNode() {
    thread_local BodyNodeBase* node = nullptr;
    return node;
}

void detail::offMainThreadWrite(const std::optional<std::type_index>& viewType) {
    const std::string viewName = viewType ? typeName(*viewType) : std::string("an unmounted view");
    std::fprintf(stderr, "A State of %s was written off the main thread; view state is main-thread only.\n",
                 viewName.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string changeReportLine(const std::string& name) {
    auto* node = detail::evaluatingNode();
    if (!node) {
        return name + ": not in a body evaluation.";
    }
    return name + ": " + node->changeReport() + ".";
}

void ViewGraph::noteTransaction(const Transaction& transaction) {
    const Transaction* ambient = detail::ambientTransaction();
    if (ambient && !transaction.animation && !transaction.disablesAnimations) {
        Transaction merged = *ambient;
        for (auto& [key, value] : transaction.values) {
            merged.values[key] = value;
        }
        pendingTransaction_ = std::move(merged);
    } else if (!transaction.isEmpty() || !ambient) {
        pendingTransaction_ = transaction;
    }
}

void ViewGraph::noteAmbientTransaction(const Transaction& ambient) {
    if (pendingTransaction_.isEmpty()) {
        pendingTransaction_ = ambient;
    }
}

namespace {
// The ancestors change the transaction from the root down: the outermost first.
void applyTransactionScopes(const Node* node, Transaction& t) {
    if (!node) {
        return;
    }
    applyTransactionScopes(node->parent(), t);
    if (auto changed = node->transactionForDescendants(t)) {
        t = std::move(*changed);
    }
}
} // namespace

Transaction Node::effectiveTransaction() const {
    Transaction t = graph_.transaction();
    applyTransactionScopes(parent_, t);
    return t;
}

const Transaction& currentTransaction() {
    static const Transaction none;
    auto* node = detail::evaluatingNode();
    return node ? node->graph().transaction() : none;
}

void printChanges(const std::string& name) {
    std::printf("%s\n", changeReportLine(name).c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// ViewGraph

bool ViewGraph::DirtyOrder::operator()(const BodyNodeBase* a, const BodyNodeBase* b) const {
    if (a->depth() != b->depth()) {
        return a->depth() < b->depth();
    }
    return a->serial() < b->serial();
}

namespace {
// MARIVOLT_RELEASE_WHILE_LINES_WAIT=1: the pass after a paint frees its batch even while a lazy
// grid's lines that show are still being built a frame at a time, as before (to measure).
bool holdsReleaseWhileLinesWait() {
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_RELEASE_WHILE_LINES_WAIT");
    return on;
}

// Beyond this many nodes waiting, a pass is not held for the lines that show: what one change of
// a library's cards drops (a screenful and a half of cards, some 8,000 nodes) with room to spare,
// below two such changes. Keys held down (a change every frame) go past it at their second frame
// and are freed as frames that follow one another are, a frame late.
constexpr std::size_t maxNodesHeldForLines = 3 * ViewGraph::releaseBacklogNodes;

// The graphs whose pass after a paint found lines that show still waiting: their frames follow
// one another until the lines are built, and what was dropped is freed after them. Each is taken
// off (and its pass asked for again) by the first update that leaves no line waiting, or by its
// destructor.
thread_local std::vector<const ViewGraph*> releasesHeldForLines;

bool takeHeldRelease(const ViewGraph* graph) {
    auto it = std::find(releasesHeldForLines.begin(), releasesHeldForLines.end(), graph);
    if (it == releasesHeldForLines.end()) {
        return false;
    }
    releasesHeldForLines.erase(it);
    return true;
}
} // namespace

ViewGraph::ViewGraph(ui::View& host, std::function<void()> requestUpdate)
    : host_(host), requestUpdate_(std::move(requestUpdate)) {}

ViewGraph::~ViewGraph() {
    *alive_ = false;
    takeHeldRelease(this);
    if (root_) {
        dropNode(std::move(root_));
    }
    releaseDroppedNodes();
    detail::forgetDerivedEnvironments();
    // The handlers queued until now (above all the disappear handlers of the content just
    // dropped, or of a window closed and released before its next update) still run: a screen
    // ends its subscriptions in them. They hold their own captures; state they write reaches
    // nodes only through tokens that have expired by now.
    for (int round = 0; round < 16 && !events_.empty(); ++round) {
        auto events = std::move(events_);
        events_.clear();
        for (auto& event : events) {
            event();
        }
    }
    events_.clear();
}

std::unique_ptr<Node> ViewGraph::makeNode(const AnyView& view, Node* parent,
                                          const EnvironmentValues& environment) {
    auto node = view.makeNode(*this);
    node->parent_ = parent;
    node->depth_ = parent ? parent->depth_ + 1 : 0;
    node->mounted_ = true;
    ++statistics_.nodesMade;
    node->update(view, environment);
    return node;
}

namespace {
void unmountTree(Node& node, std::uint64_t& dropped) {
    node.willUnmount();
    ++dropped;
    node.forEachChild([&](Node& child) { unmountTree(child, dropped); });
}
} // namespace

void ViewGraph::dropNode(std::unique_ptr<Node> node) {
    dropNode(std::move(node), false);
}

namespace {
// MARIVOLT_NO_DEFERRED_RELEASE=1 frees what lazy containers drop at once, as before (to measure).
bool releasesAfterPaint() {
    static const bool on = !platform::foundation::environmentSwitch("MARIVOLT_NO_DEFERRED_RELEASE");
    return on;
}

// MARIVOLT_RELEASE_BATCH_ONLY=1: a pass after a paint frees its batch only, and more than 8192
// nodes waiting are freed by the drop itself, inside the update, as before (to measure).
bool releasesAtOnceOverTheBound() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_RELEASE_BATCH_ONLY");
    return on;
}

std::size_t nodesAwaitingReleaseBound() {
    return releasesAtOnceOverTheBound() ? 8192 : ViewGraph::maxNodesAwaitingRelease;
}

// MARIVOLT_RELEASE_FRAME_AT_ONCE=1: the pass right after a paint frees whatever waits beyond the
// backlog, the frame's own drop with it, as before (to measure).
bool releasesFrameAtOnce() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_RELEASE_FRAME_AT_ONCE");
    return on;
}
} // namespace

void ViewGraph::dropNodeLater(std::unique_ptr<Node> node) {
    dropNode(std::move(node), releasesAfterPaint());
}

namespace {
// MARIVOLT_DROP_WALKS_APART=1: a dropped subtree is walked once for each thing done to it (the
// relayout list, unmounting, the drawn views, the ordering and preference lists, the cut before
// a later release), each list searched for every node, as before (to measure).
bool dropWalksApart() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_DROP_WALKS_APART");
    return on;
}

// A dropped subtree's nodes in the order of its walk (parents before children), each with its
// depth below the subtree's root.
struct DroppedNode {
    Node* node;
    int level;
};

// The list is kept between drops (a lazy grid drops a cell at a time, a couple of hundred a
// change); a drop inside another (not expected) takes a list of its own.
thread_local std::vector<DroppedNode> droppedScratch;

// Removes from `list` every node that `sorted` (by ascending address) holds, the others kept in
// their order.
void eraseDropped(std::vector<Node*>& list, const std::vector<DroppedNode>& sorted) {
    if (list.empty()) {
        return;
    }
    std::erase_if(list, [&](Node* n) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), n,
                                   [](const DroppedNode& d, Node* key) { return d.node < key; });
        return it != sorted.end() && it->node == n;
    });
}
} // namespace

void ViewGraph::dropNode(std::unique_ptr<Node> node, bool freeLater) {
    if (!node) {
        return;
    }
    // The subtree's preference writers leave its ancestors' counts.
    if (std::any_of(node->preferenceWriters_.begin(), node->preferenceWriters_.end(),
                    [](int writers) { return writers > 0; })) {
        for (Node* ancestor = node->parent_; ancestor; ancestor = ancestor->parent_) {
            for (int slot = 0; slot < preferenceWriterSlots; ++slot) {
                ancestor->preferenceWriters_[std::size_t(slot)] -= node->preferenceWriters_[std::size_t(slot)];
            }
        }
    }
    const bool apart = dropWalksApart();
    if (apart && !relayout_.empty()) {
        std::function<void(Node&)> unlist = [&](Node& n) {
            std::erase(relayout_, &n);
            n.forEachChild(unlist);
        };
        unlist(*node);
    }
    // A transition above the first drawn view keeps that view drawn while it animates out.
    Node* transition = nullptr;
    for (Node* n = node.get(); n && !transition;) {
        if (n->removesWithTransition()) {
            transition = n;
            break;
        }
        if (n->drawnView()) {
            break;
        }
        Node* only = nullptr;
        int count = 0;
        n->forEachChild([&](Node& child) {
            only = &child;
            ++count;
        });
        n = count == 1 ? only : nullptr;
    }
    std::optional<Transaction> removal;
    if (transition) {
        auto t = transition->effectiveTransaction();
        if (t.animation && !t.disablesAnimations) {
            removal = std::move(t);
        }
    }
    const std::uint64_t droppedBefore = statistics_.nodesDropped;
    // Kept aside until after the paint (below), the subtree is cut from everything that could
    // still reach it.
    const bool cut = freeLater && !removal;
    if (apart) {
        unmountTree(*node, statistics_.nodesDropped);
        // Only the outermost drawn views leave their hosts; those inside go with them.
        std::function<void(Node&)> detach = [&](Node& n) {
            if (removal && &n == transition) {
                return;
            }
            if (auto* view = n.drawnView()) {
                view->removeFromSuperview();
                markOrderDirty(n.hostNode());
                return;
            }
            n.forEachChild(detach);
        };
        detach(*node);
        std::function<void(Node&)> forget = [&](Node& n) {
            orderDirty_.erase(&n);
            unregisterPreferenceObserver(&n);
            n.forEachChild(forget);
        };
        forget(*node);
    } else {
        // Unmounting runs first over the whole subtree, as its own walk: a node's `willUnmount`
        // may run a representable's dismantling code, which finds every view of the subtree
        // still in its window. It lists the nodes as it goes, parents before children, and
        // the rest is done over that list with no walk of its own.
        auto nodes = std::exchange(droppedScratch, {});
        nodes.clear();
        int level = 0;
        std::function<void(Node&)> unmount = [&](Node& n) {
            n.willUnmount();
            ++statistics_.nodesDropped;
            nodes.push_back({&n, level});
            ++level;
            n.forEachChild(unmount);
            --level;
        };
        unmount(*node);
        // Only the outermost drawn views leave their hosts; those inside go with them (the nodes
        // deeper than `inside` that follow one that left), and a transition's removal keeps its
        // subtree drawn.
        constexpr int none = -1;
        int inside = none;
        for (const auto& [n, depth] : nodes) {
            if (inside != none && depth > inside) {
                continue;
            }
            inside = none;
            if (removal && n == transition) {
                inside = depth;
            } else if (auto* view = n->drawnView()) {
                view->removeFromSuperview();
                markOrderDirty(n->hostNode());
                inside = depth;
            }
        }
        // Only hosts are listed for ordering (`markOrderDirty` takes a node's host): the
        // subtree's hosts leave the list once the drawn views above have listed theirs.
        if (!orderDirty_.empty()) {
            for (const auto& entry : nodes) {
                if (entry.node->hostsChildren()) {
                    orderDirty_.erase(entry.node);
                }
            }
        }
        // Cut, a node takes no state writes or object changes and is not evaluated again.
        if (cut) {
            const bool ordering = !ordering_.empty();
            for (const auto& entry : nodes) {
                entry.node->willWaitForRelease();
                entry.node->mounted_ = false;
                if (ordering && entry.node->hostsChildren()) {
                    ordering_.erase(entry.node);
                }
            }
        }
        // The preference observers and the nodes waiting for a relayout leave their lists in one
        // pass each, the others keeping their order.
        if (!preferenceObservers_.empty() || !relayout_.empty()) {
            std::sort(nodes.begin(), nodes.end(),
                      [](const DroppedNode& a, const DroppedNode& b) { return a.node < b.node; });
            eraseDropped(preferenceObservers_, nodes);
            eraseDropped(relayout_, nodes);
        }
        nodes.clear();
        if (droppedScratch.capacity() < nodes.capacity()) {
            droppedScratch = std::move(nodes);
        }
    }
    node->mounted_ = false;
    if (removal) {
        Node* raw = node.get();
        node->parent_ = nullptr; // its parent may go before its removal ends
        removing_.push_back(std::move(node));
        transition->startRemoval(*removal, [this, raw, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) {
                return;
            }
            auto it =
                std::find_if(removing_.begin(), removing_.end(), [&](auto& n) { return n.get() == raw; });
            if (it == removing_.end()) {
                return;
            }
            std::function<void(Node&)> detachAll = [&](Node& n) {
                if (auto* view = n.drawnView()) {
                    view->removeFromSuperview();
                    return;
                }
                n.forEachChild(detachAll);
            };
            detachAll(**it);
            // What the removal rebuilt may have asked for ordering: those hosts go now.
            std::function<void(Node&)> unlist = [&](Node& n) {
                orderDirty_.erase(&n);
                n.forEachChild(unlist);
            };
            unlist(**it);
            removing_.erase(it);
        });
        markLayoutDirty();
        return;
    }
    if (freeLater) {
        if (apart) {
            std::function<void(Node&)> cutOff = [&](Node& n) {
                n.willWaitForRelease();
                n.mounted_ = false;
                ordering_.erase(&n);
                n.forEachChild(cutOff);
            };
            cutOff(*node);
        }
        node->parent_ = nullptr;
        const auto nodes = std::size_t(statistics_.nodesDropped - droppedBefore);
        awaitingRelease_.push_back({std::move(node), nodes});
        awaitingReleaseNodes_ += nodes;
        droppedSincePass_ += nodes;
        // Where no paint comes to free them (no event loop runs), they cannot pile up.
        while (awaitingReleaseNodes_ > nodesAwaitingReleaseBound() && releaseDroppedNodes(releasePassNodes())) {
        }
        scheduleRelease();
        markLayoutDirty();
        return;
    }
    node.reset();
    markLayoutDirty();
}

namespace {
std::size_t subtreeNodes(Node& node) {
    std::size_t n = 1;
    node.forEachChild([&](Node& child) { n += subtreeNodes(child); });
    return n;
}

// MARIVOLT_RELEASE_SUBTREES_WHOLE=1 frees every dropped subtree whole, 2048 nodes a pass, as
// before (to measure).
bool releasesSubtreesWhole() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_RELEASE_SUBTREES_WHOLE");
    return on;
}
} // namespace

std::size_t ViewGraph::releasePassNodes() {
    return releasesSubtreesWhole() ? 2048 : releaseBatchNodes;
}

std::size_t ViewGraph::afterPaintPassNodes(std::size_t waiting) {
    const std::size_t batch = releasePassNodes();
    if (releasesAtOnceOverTheBound()) {
        return batch;
    }
    return std::max(batch, waiting > releaseBacklogNodes ? waiting - releaseBacklogNodes : 0);
}

std::size_t ViewGraph::releasePassNodes(std::size_t waiting, std::size_t droppedSincePass) {
    if (releasesFrameAtOnce() || releasesAtOnceOverTheBound()) {
        return afterPaintPassNodes(waiting);
    }
    const std::size_t batch = releasePassNodes();
    // All that waits is the last frame's drop (the first pass after its paint), or nothing was
    // dropped since the pass before (the frames have paused): what waits goes a batch a turn of
    // the event loop, each turn short enough not to hold up an input event.
    if (droppedSincePass == 0 || droppedSincePass >= waiting) {
        return batch;
    }
    // Frames follow one another without a pause: what the frames before dropped goes beyond the
    // backlog, so that what waits stays the backlog and one frame's drop.
    const std::size_t older = waiting - droppedSincePass;
    return std::max(batch, older > releaseBacklogNodes ? older - releaseBacklogNodes : 0);
}

bool ViewGraph::releaseDroppedNodes(std::size_t nodeBudget) {
    if (awaitingRelease_.empty()) {
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const bool splits = !releasesSubtreesWhole();
    std::size_t freed = 0;
    std::size_t taken = 0;
    std::vector<AwaitingRelease> batch;
    // Whole subtrees, oldest first, until the budget is spent. One larger than the budget gives
    // up its children (kept first in line, in order) and goes alone, then they are weighed the
    // same way. The entries are moved out before any is freed: a destructor may drop something
    // else later.
    while (taken < awaitingRelease_.size() && freed < nodeBudget) {
        auto& entry = awaitingRelease_[taken];
        if (splits && entry.nodes > nodeBudget) {
            std::vector<std::unique_ptr<Node>> children;
            entry.node->giveUpChildren(children);
            if (!children.empty()) {
                ++statistics_.releaseSplits;
                std::vector<AwaitingRelease> parts;
                parts.reserve(children.size());
                std::size_t inParts = 0;
                for (auto& child : children) {
                    child->parent_ = nullptr;
                    const std::size_t nodes = subtreeNodes(*child);
                    inParts += nodes;
                    parts.push_back({std::move(child), nodes});
                }
                entry.nodes -= inParts; // what is left: the node itself (and children it kept)
                awaitingRelease_.insert(awaitingRelease_.begin() + std::ptrdiff_t(taken) + 1,
                                        std::make_move_iterator(parts.begin()),
                                        std::make_move_iterator(parts.end()));
            }
        }
        freed += awaitingRelease_[taken].nodes;
        ++taken;
    }
    batch.assign(std::make_move_iterator(awaitingRelease_.begin()),
                 std::make_move_iterator(awaitingRelease_.begin() + std::ptrdiff_t(taken)));
    awaitingRelease_.erase(awaitingRelease_.begin(), awaitingRelease_.begin() + std::ptrdiff_t(taken));
    awaitingReleaseNodes_ -= freed;
    batch.clear();
    statistics_.nodesFreedLater += freed;
    ++statistics_.releasePasses;
    statistics_.releaseSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return !awaitingRelease_.empty();
}

void ViewGraph::scheduleRelease() {
    if (releaseScheduled_) {
        return;
    }
    releaseScheduled_ = true;
    detail::afterNextPaint([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) {
            return;
        }
        // The frames that build a change's lines that show follow this paint: the freeing waits
        // until they are drawn (still marked scheduled, so no drop asks for another pass).
        if (holdsReleaseWhileLinesWait() && lazyLinesWaitingToShow_ > 0 &&
            awaitingReleaseNodes_ <= maxNodesHeldForLines) {
            releasesHeldForLines.push_back(this);
            return;
        }
        releaseScheduled_ = false;
        const std::size_t budget = releasePassNodes(awaitingReleaseNodes_, std::exchange(droppedSincePass_, 0));
        if (releaseDroppedNodes(budget)) {
            scheduleRelease(); // the rest in later passes
        }
    });
}

void ViewGraph::setRoot(AnyView root) {
    // Building or updating the root evaluates bodies as an update's pass does: one stretch.
    std::optional<core::MainTurn::Scope> stretch(std::in_place);
    if (root_ && root_->viewType() == root.type()) {
        root_->update(root, environment_);
    } else {
        if (root_) {
            dropNode(std::move(root_));
        }
        root_ = makeNode(root, nullptr, environment_);
        stretch.reset();
        if (inWindow_) {
            inWindow_ = false;
            setInWindow(true);
        }
    }
    markLayoutDirty();
}

void ViewGraph::setEnvironment(EnvironmentValues environment) {
    environment_ = std::move(environment);
    if (root_) {
        root_->propagateEnvironment(environment_);
    }
    markLayoutDirty();
}

void ViewGraph::setNeedsUpdate() {
    if (!updateRequested_ && !updating_) {
        updateRequested_ = true;
        if (requestUpdate_) {
            requestUpdate_();
        }
    }
}

void ViewGraph::markDirty(BodyNodeBase& node) {
    dirty_.insert(&node);
    noteStateWrite();
    setNeedsUpdate();
}

void ViewGraph::noteStateWrite() {
    if (deliveringPreferences_) {
        wroteDuringDelivery_ = true;
    }
}

void ViewGraph::removeDirty(BodyNodeBase& node) {
    dirty_.erase(&node);
}

void ViewGraph::markOrderDirty(Node* host) {
    if (host) {
        orderDirty_.insert(host);
    } else {
        rootOrderDirty_ = true;
    }
}

void ViewGraph::removeOrderDirty(Node* host) {
    orderDirty_.erase(host);
    ordering_.erase(host);
}

void ViewGraph::registerPreferenceObserver(Node* observer) {
    preferenceObservers_.push_back(observer);
}

void ViewGraph::unregisterPreferenceObserver(Node* observer) {
    std::erase(preferenceObservers_, observer);
}

void ViewGraph::deliverPreferences() {
    std::vector<std::function<void()>> deliveries;
    for (Node* node : preferenceObservers_) {
        if (auto* observer = dynamic_cast<PreferenceObserverBase*>(node)) {
            if (auto delivery = observer->pendingDelivery()) {
                deliveries.push_back(std::move(delivery));
            }
        }
    }
    if (deliveries.empty()) {
        return;
    }
    if (preferenceRounds_ >= preferenceRoundLimit) {
        // Each delivery wrote state that changed the preference again: stop the loop here.
        ++preferenceLoopStops_;
        if (!preferenceLoopLogged_) {
            preferenceLoopLogged_ = true;
            std::fprintf(stderr,
                         "Preference changes kept re-triggering themselves for %d updates; "
                         "the deliveries of this update were dropped.\n",
                         preferenceRounds_);
        }
        return;
    }
    // Delivered on the next turn, never inside the layout that produced the values.
    core::MainExecutor::shared().post([alive = alive_, this, deliveries = std::move(deliveries)] {
        if (!*alive) {
            return;
        }
        deliveringPreferences_ = true;
        for (auto& delivery : deliveries) {
            delivery();
        }
        deliveringPreferences_ = false;
    });
}

Size ViewGraph::sizeThatFits(ProposedSize proposal) {
    core::MainTurn::Scope stretch;
    while (!dirty_.empty()) {
        (*dirty_.begin())->evaluate();
    }
    return root_ ? root_->sizeThatFits(proposal) : Size{};
}

void ViewGraph::update(Size bounds) {
    if (updating_) {
        return;
    }
    updateRequested_ = false;
    bool idle = dirty_.empty() && !layoutDirty_ && bounds == lastBounds_ && events_.empty() &&
                !rootOrderDirty_ && orderDirty_.empty() && pendingTransaction_.isEmpty();
    if (idle) {
        return; // a redraw of every display-link target reaches idle graphs too: nothing to do
    }
    updating_ = true;
    ++statistics_.updates;
    bool laidOut = false;
    transaction_ = std::exchange(pendingTransaction_, Transaction{});
    bool preferenceRound = std::exchange(wroteDuringDelivery_, false);
    preferenceRounds_ = preferenceRound ? preferenceRounds_ + 1 : 0;
    for (int pass = 0; pass < 16; ++pass) {
        // The bodies and the layout run through as one stretch (the cards a grid builds in it
        // share one look at what their lookups read, a folder's time); the events after them,
        // which may do anything, are outside it.
        std::optional<core::MainTurn::Scope> stretch(std::in_place);
        while (!dirty_.empty()) {
            (*dirty_.begin())->evaluate();
        }
        if (root_ && (layoutDirty_ || bounds != lastBounds_)) {
            layoutDirty_ = false;
            lastBounds_ = bounds;
            ++statistics_.layoutPasses;
            Size size = root_->sizeThatFits(bounds);
            Point origin{(bounds.width - size.width) / 2, (bounds.height - size.height) / 2};
            root_->place(Rect(origin, size), PlaceContext{}, ProposedSize(bounds));
            layoutDirty_ = false;
            // Nodes that found other sizes while placing: lay them out again from the root.
            for (auto* node : std::exchange(relayout_, {})) {
                node->invalidateLayout();
            }
            laidOut = true;
        }
        stretch.reset();
        commitOrder();
        auto events = std::move(events_);
        events_.clear();
        for (auto& event : events) {
            event();
        }
        if (dirty_.empty() && events_.empty() && !layoutDirty_) {
            break;
        }
    }
    if (laidOut) {
        deliverPreferences(); // values only change in a layout (a re-evaluation always lays out)
    }
    transaction_ = {};
    updating_ = false;
    updateRequested_ = false;
    detail::forgetDerivedEnvironments();
    // A pass held for the lines that show: asked for again once none waits (it comes after the
    // paint of this update), or once too much waits.
    if (!releasesHeldForLines.empty() &&
        (lazyLinesWaitingToShow_ == 0 || awaitingReleaseNodes_ > maxNodesHeldForLines) && takeHeldRelease(this)) {
        releaseScheduled_ = false;
        scheduleRelease();
    }
    if (!dirty_.empty() || !events_.empty()) {
        setNeedsUpdate();
    }
}

namespace {
// A node's z-index is its own (the `zIndex` modifier's) or, through every node of one child, its
// child's: asking each node of a chain asks the whole chain below it again, so a grid's cells,
// dozens of modifiers deep, cost the square of their depth each time their host is ordered. A
// graph without a `zIndex` modifier has every z-index 0 and asks none.
struct DrawnCollection {
    bool readsZIndex;
    std::vector<std::pair<double, ui::View*>>& out;
    GraphStatistics& statistics;
};
// The visitor captures a pointer and the z-index alone: it fits std::function's own storage, so
// visiting a node's children allocates nothing (capturing the four by reference did, for every
// node walked).
void collectDrawn(Node& node, double z, const DrawnCollection& collection) {
    const DrawnCollection* c = &collection;
    node.forEachChild([c, z](Node& child) {
        double childZ = z;
        if (c->readsZIndex) {
            ++c->statistics.orderZIndexReads;
            if (double own = child.zIndex(); own != 0) {
                childZ = own;
            }
        }
        if (auto* view = child.drawnView()) {
            c->out.push_back({childZ, view});
        } else {
            collectDrawn(child, childZ, *c);
        }
    });
}
void collectDrawn(Node& node, double z, bool readsZIndex, std::vector<std::pair<double, ui::View*>>& out,
                  GraphStatistics& statistics) {
    collectDrawn(node, z, DrawnCollection{readsZIndex, out, statistics});
}

// Whether the drawn views below `node`, in tree order, are `current`, from `at` on (with no
// z-index in the graph that is the order they take).
struct DrawnMatch {
    const std::vector<std::shared_ptr<ui::View>>& current;
    std::size_t at = 0;
    bool same = true;
};
void matchDrawn(Node& node, DrawnMatch& match) {
    DrawnMatch* m = &match;
    node.forEachChild([m](Node& child) {
        if (!m->same) {
            return;
        }
        if (auto* view = child.drawnView()) {
            m->same = m->at < m->current.size() && m->current[m->at].get() == view;
            ++m->at;
        } else {
            matchDrawn(child, *m);
        }
    });
}
// A host listed after a new cell's views joined it in order (as they are mounted) has them in
// the order wanted: told so by a walk that makes no list.
bool drawnInOrder(Node& owner, const ui::View& host) {
    DrawnMatch match{host.subviews()};
    matchDrawn(owner, match);
    return match.same && match.at == host.subviews().size();
}
} // namespace

void ViewGraph::commitOrder() {
    auto order = [&](ui::View& host, Node* owner) {
        if (owner && !hasZIndexNodes() && drawnInOrder(*owner, host)) {
            return;
        }
        std::vector<std::pair<double, ui::View*>> drawn;
        drawn.reserve(std::max<std::size_t>(host.subviews().size(), 8));
        if (owner) {
            collectDrawn(*owner, 0, hasZIndexNodes(), drawn, statistics_);
        } else if (root_) {
            if (auto* view = root_->drawnView()) {
                drawn.push_back({0, view});
            } else {
                collectDrawn(*root_, 0, hasZIndexNodes(), drawn, statistics_);
            }
        }
        std::stable_sort(drawn.begin(), drawn.end(), [](auto& a, auto& b) { return a.first < b.first; });
        auto& current = host.subviews();
        bool same = current.size() == drawn.size();
        for (std::size_t i = 0; same && i < drawn.size(); ++i) {
            same = current[i].get() == drawn[i].second;
        }
        if (same) {
            return;
        }
        // The views new to the host join it; then the host's subviews take their order in place,
        // so the views already there stay in their window (a line of cells coming into a grid
        // moves none of the others out of the window and back, nor repaints them).
        ui::View* previous = nullptr;
        for (auto& [z, view] : drawn) {
            if (view->superview() != &host) {
                // Above the view drawn before it (at the bottom when it is the first).
                host.addSubviewPositioned(view->shared_from_this(), previous != nullptr, previous);
            }
            previous = view;
        }
        std::vector<ui::View*> wanted;
        wanted.reserve(current.size());
        for (auto& [z, view] : drawn) {
            wanted.push_back(view);
        }
        // Views drawn only until their removal transition ends stay above the others. A host that
        // had exactly the views drawn now (those that joined it above) has none besides them.
        if (current.size() > wanted.size()) {
            std::vector<ui::View*> listed(wanted);
            std::sort(listed.begin(), listed.end());
            for (auto& sub : current) {
                if (!std::binary_search(listed.begin(), listed.end(), sub.get())) {
                    wanted.push_back(sub.get());
                }
            }
        }
        if (!host.setSubviewOrder(wanted)) {
            // A view listed twice (not expected): the order as the views were added.
            for (auto& [z, view] : drawn) {
                host.addSubview(view->shared_from_this());
            }
        }
    };
    if (rootOrderDirty_) {
        rootOrderDirty_ = false;
        order(host_, nullptr);
    }
    // Taken one at a time from a list a node leaves as it is freed, so a host that goes while
    // another's views take their order is not reached; hosts listed meanwhile wait for the next
    // pass, as before.
    ordering_ = std::move(orderDirty_);
    orderDirty_.clear();
    while (!ordering_.empty()) {
        Node* owner = *ordering_.begin();
        ordering_.erase(ordering_.begin());
        if (auto* view = owner->drawnView()) {
            order(*view, owner);
        }
    }
}

void ViewGraph::setInWindow(bool inWindow) {
    if (inWindow == inWindow_) {
        return;
    }
    inWindow_ = inWindow;
    if (!root_) {
        return;
    }
    std::function<void(Node&)> walk = [&](Node& node) {
        node.windowChanged(inWindow);
        node.forEachChild(walk);
    };
    walk(*root_);
    setNeedsUpdate();
}

} // namespace platform::declarative
