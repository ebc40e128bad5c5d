#include "Platform/declarative/Grid.hpp"
#include "Platform/declarative/LazyFrames.hpp"
#include "Platform/declarative/LazyGridTurns.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::declarative {

namespace detail {
namespace {
LazyGridTurnCounts turnCounts;

/// MARIVOLT_LAZY_GRID_NO_READ_AHEAD=1: each cell that leaves is dropped as it is found, its nodes
/// first read by the drop's own walk (to measure).
bool readsAheadOfDrops() {
    static const bool on = !foundation::environmentSwitch("MARIVOLT_LAZY_GRID_NO_READ_AHEAD");
    return on;
}

// The cells dropped after one read ahead of their nodes: few enough that what was read is still
// in the core's cache when the drop's walks reach it (some 40 nodes a card of the Library, a
// kilobyte or so each).
constexpr std::size_t readAheadCells = 16;
// The cache lines read ahead from a node's start: its table of virtual functions, its links and
// flags, and for most node types the pointers to their children.
constexpr std::size_t readAheadLines = 8;

// The lines read ahead of a drawn view and of its layer.
constexpr std::size_t readAheadViewLines = 4;

void prefetchBytes(const void* at, std::size_t lines) {
    const auto* bytes = static_cast<const char*>(at);
    for (std::size_t line = 0; line < lines; ++line) {
        __builtin_prefetch(bytes + line * 64);
    }
}

/// Asks the memory for the nodes of the subtrees `cells[first, end)`, one depth at a time across
/// all of them, then for their drawn views and the views' layers, before they are dropped. The
/// nodes of cells that leave were last touched many frames ago, and the drop's walks reach each
/// node from its parent, so that each waits for the memory in turn (most of a dropped node's
/// cost, and much of its views'); read a depth at a time over several cells, the waits overlap.
/// Only reads: what the drop then does, and in what order, is unchanged.
void readAhead(const std::vector<std::unique_ptr<Node>>& cells, std::size_t first, std::size_t end) {
    thread_local std::vector<Node*> level;
    thread_local std::vector<Node*> next;
    thread_local std::vector<ui::View*> views;
    level.clear();
    for (std::size_t k = first; k < end; ++k) {
        if (cells[k]) {
            level.push_back(cells[k].get());
        }
    }
    const std::function<void(Node&)> collect = [](Node& child) { next.push_back(&child); };
    for (int depth = 0; !level.empty() && depth < 256; ++depth) {
        for (Node* node : level) {
            prefetchBytes(node, readAheadLines);
        }
        next.clear();
        for (Node* node : level) {
            if (ui::View* view = node->drawnView()) {
                prefetchBytes(view, readAheadViewLines);
                views.push_back(view);
            }
            node->forEachChild(collect);
        }
        level.swap(next);
    }
    // The drawn views leave their hosts and the window, and each one's layer marks where it
    // was drawn.
    for (ui::View* view : views) {
        if (const auto& layer = view->layer()) {
            prefetchBytes(layer.get(), readAheadViewLines);
        }
    }
    level.clear();
    next.clear();
    views.clear();
}

/// Drops the cells that left, in their order, each read ahead with a few others.
void dropCellsLater(ViewGraph& graph, std::vector<std::unique_ptr<Node>>& cells) {
    const bool ahead = readsAheadOfDrops();
    for (std::size_t first = 0; first < cells.size(); first += readAheadCells) {
        const std::size_t end = std::min(cells.size(), first + readAheadCells);
        if (ahead) {
            readAhead(cells, first, end);
        }
        for (std::size_t k = first; k < end; ++k) {
            graph.dropNodeLater(std::move(cells[k]));
        }
    }
    cells.clear();
}
} // namespace

const LazyGridTurnCounts& lazyGridTurnCounts() {
    return turnCounts;
}
} // namespace detail

namespace {

double spacingAfter(const GridItem& item) {
    return item.spacing.value_or(defaultSpacing);
}

/// The shares of the space left for the flexible and adaptive items (fixed ones get nothing
/// here): equal parts, a flexible item held within its bounds and the rest shared again.
std::vector<double> shareSpace(const std::vector<GridItem>& items, double space) {
    std::vector<double> share(items.size(), 0);
    std::vector<bool> settled(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        settled[i] = items[i].size.kind == GridItemSize::Kind::fixed;
    }
    for (;;) {
        double left = space;
        std::size_t open = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (settled[i]) {
                left -= share[i];
            } else {
                ++open;
            }
        }
        if (open == 0) {
            break;
        }
        double each = std::max(0.0, left / double(open));
        bool changed = false;
        // Items that cannot take an equal part settle first: the most constrained ones.
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto& s = items[i].size;
            if (!settled[i] && s.kind == GridItemSize::Kind::flexible && s.maximum < each) {
                share[i] = s.maximum;
                settled[i] = changed = true;
            }
        }
        if (!changed) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                auto& s = items[i].size;
                if (!settled[i] && s.kind == GridItemSize::Kind::flexible && s.minimum > each) {
                    share[i] = s.minimum;
                    settled[i] = changed = true;
                }
            }
        }
        if (!changed) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!settled[i]) {
                    share[i] = each;
                    settled[i] = true;
                }
            }
        }
    }
    return share;
}

} // namespace

std::vector<GridTrack> resolveGridTracks(const std::vector<GridItem>& items,
                                         std::optional<double> available) {
    std::vector<GridTrack> tracks;
    if (items.empty()) {
        return tracks;
    }
    std::vector<double> share(items.size(), 0);
    if (available && std::isfinite(*available)) {
        double space = *available;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].size.kind == GridItemSize::Kind::fixed) {
                space -= items[i].size.minimum;
            }
            if (i + 1 < items.size()) {
                space -= spacingAfter(items[i]);
            }
        }
        share = shareSpace(items, space);
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) {
            share[i] = items[i].size.minimum;
        }
    }
    double position = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        Alignment alignment = item.alignment.value_or(Alignment::center());
        double gap = spacingAfter(item);
        auto add = [&](double length) {
            tracks.push_back({position, length, alignment});
            position += length + gap;
        };
        switch (item.size.kind) {
        case GridItemSize::Kind::fixed:
            add(item.size.minimum);
            break;
        case GridItemSize::Kind::flexible:
            add(std::max(0.0, share[i]));
            break;
        case GridItemSize::Kind::adaptive: {
            double minimum = std::max(item.size.minimum, 1.0);
            double count = std::max(1.0, std::floor((share[i] + gap) / (minimum + gap)));
            double length = std::clamp((share[i] - (count - 1) * gap) / count, minimum,
                                       std::max(minimum, item.size.maximum));
            for (int k = 0; k < int(count); ++k) {
                add(length);
            }
            break;
        }
        }
    }
    return tracks;
}

LazyGridView LazyVGrid(std::vector<GridItem> columns, std::vector<AnyView> children) {
    return LazyVGrid(std::move(columns), HorizontalAlignment::center, std::nullopt, std::move(children));
}
LazyGridView LazyVGrid(std::vector<GridItem> columns, HorizontalAlignment alignment,
                       std::optional<double> spacing, std::vector<AnyView> children) {
    LazyGridView v;
    v.axis = Axis::vertical;
    v.items = std::move(columns);
    v.alignment = alignment == HorizontalAlignment::leading    ? 0
                  : alignment == HorizontalAlignment::trailing ? 1
                                                               : 0.5;
    v.spacing = spacing;
    v.children = std::move(children);
    return v;
}
LazyGridView LazyHGrid(std::vector<GridItem> rows, std::vector<AnyView> children) {
    return LazyHGrid(std::move(rows), VerticalAlignment::center, std::nullopt, std::move(children));
}
LazyGridView LazyHGrid(std::vector<GridItem> rows, VerticalAlignment alignment, std::optional<double> spacing,
                       std::vector<AnyView> children) {
    LazyGridView v;
    v.axis = Axis::horizontal;
    v.items = std::move(rows);
    v.alignment = alignment == VerticalAlignment::top ? 0 : alignment == VerticalAlignment::bottom ? 1 : 0.5;
    v.spacing = spacing;
    v.children = std::move(children);
    return v;
}

// ---------------------------------------------------------------------------------------------
// A lazy grid's cells

namespace detail {

void LazyRows::assign(const std::vector<AnyView>& children) {
    flat_.clear();
    indexed_.reset();
    if (children.size() == 1 && children.front().type() == typeid(ForEachView)) {
        if (const auto& rows = children.front().as<ForEachView>().rows) {
            indexed_ = rows;
            return;
        }
    }
    flat_ = flattenChildren(children);
}

IdentityPath LazyRows::identity(std::size_t row) const {
    if (!indexed_) {
        return flat_[row].identity;
    }
    // As flattening has it: the ForEach as the first child, then the row's id.
    return {{IdentityPart::Kind::position, 0, {}}, {IdentityPart::Kind::explicitId, 0, indexed_->id(row)}};
}

bool LazyRows::sameIdentity(std::size_t row, const LazyRows& other, std::size_t otherRow) const {
    if (indexed_ && other.indexed_) {
        return indexed_->sameId(row, *other.indexed_, otherRow);
    }
    if (!indexed_ && !other.indexed_) {
        return flat_[row].identity == other.flat_[otherRow].identity;
    }
    return identity(row) == other.identity(otherRow);
}

bool LazyRows::sameIdentities(const LazyRows& other) const {
    if (size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < size(); ++i) {
        if (!sameIdentity(i, other, i)) {
            return false;
        }
    }
    return true;
}

std::ptrdiff_t LazyRows::rowWithExplicitId(const IdentityValue& id) const {
    return indexed_ ? indexed_->rowWithId(id) : detail::rowWithExplicitId(flat_, id);
}

void LazyRows::rematch(ViewGraph& graph, std::map<std::size_t, std::unique_ptr<Node>>& built,
                       const LazyRows& old, const LazyRows& now, const EnvironmentValues& environment) {
    if (!old.indexed_ && !now.indexed_) {
        rematchBuiltChildren(graph, built, old.flat_, now.flat_, environment);
        return;
    }
    // The usual change (rows added after the built ones, or none) leaves every built row where
    // it was: each takes its new description in place.
    const bool inPlace = std::all_of(built.begin(), built.end(), [&](const auto& entry) {
        const auto& [index, node] = entry;
        return index < now.size() && now.sameIdentity(index, old, index) &&
               node->viewType() == now.viewType(index);
    });
    if (inPlace) {
        for (auto& [index, node] : built) {
            node->update(now.view(index), environment);
        }
        return;
    }
    // Each built row's new index: the first row of the new list with its identity, looked up
    // against the built rows' identities alone.
    constexpr std::size_t none = IndexedRows::none;
    std::vector<std::size_t> rows;
    rows.reserve(built.size());
    for (const auto& [index, node] : built) {
        rows.push_back(index);
    }
    std::vector<std::size_t> at;
    if (old.indexed_ && now.indexed_) {
        at = now.indexed_->locate(*old.indexed_, rows);
    } else {
        at.assign(rows.size(), none);
        std::vector<IdentityPath> wanted;
        for (std::size_t row : rows) {
            wanted.push_back(old.identity(row));
        }
        std::size_t left = rows.size();
        for (std::size_t i = 0; i < now.size() && left > 0; ++i) {
            const IdentityPath here = now.identity(i);
            for (std::size_t k = 0; k < wanted.size(); ++k) {
                if (at[k] == none && wanted[k] == here) {
                    at[k] = i;
                    --left;
                    break;
                }
            }
        }
    }
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(built.size());
    for (auto& [index, node] : built) {
        nodes.push_back(std::move(node));
    }
    built.clear();
    // Children that left go first, so a view disappears before its replacement appears; as
    // rows scrolled away, what they leave is freed after the paint, off the frame.
    std::vector<std::unique_ptr<Node>> leaving;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (at[k] == none || nodes[k]->viewType() != now.viewType(at[k])) {
            if (readsAheadOfDrops()) {
                leaving.push_back(std::move(nodes[k]));
            } else {
                graph.dropNodeLater(std::move(nodes[k]));
            }
            ++turnCounts.cellsDropped;
        }
    }
    dropCellsLater(graph, leaving);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k]) {
            nodes[k]->update(now.view(at[k]), environment);
            built.emplace(at[k], std::move(nodes[k]));
        }
    }
}

} // namespace detail

std::size_t LazyGridView::defaultVisibleCellsPerTurn() {
    // About a line of a card grid as wide as a large window (the Library's 12 or 13 columns at
    // 2560 points): what one display frame makes and draws of its cards beside the rest of a
    // search key's work (the cards that leave, the search, the layout, the paint of the grid).
    static const std::size_t perTurn = [] {
        const char* value = std::getenv("MARIVOLT_LAZY_GRID_VISIBLE_CELLS_PER_TURN");
        if (value && *value) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value, &end, 10);
            if (end && *end == 0) {
                return std::size_t(n);
            }
        }
        return std::size_t(12);
    }();
    return perTurn;
}

namespace {
/// Whether a change of the grid's cells leaves the margin's lines for later turns.
bool marginLater(const LazyGridView& grid) {
    static const bool atOnce = foundation::environmentSwitch("MARIVOLT_LAZY_GRID_MARGIN_AT_ONCE");
    return !atOnce && grid.marginCellsPerTurn > 0;
}
/// Whether a change of the grid's cells builds the lines that show over several turns.
bool visibleLater(const LazyGridView& grid) {
    static const bool atOnce = foundation::environmentSwitch("MARIVOLT_LAZY_GRID_VISIBLE_AT_ONCE");
    return !atOnce && grid.visibleCellsPerTurn > 0;
}
/// Whether the cells kept by a change of cells that move within what shows count against a
/// turn's cells as the ones built do (MARIVOLT_LAZY_GRID_KEPT_AT_ONCE=1: they cost nothing, and a
/// line of kept cells is placed in the frame of the change whatever its number).
bool movedCellsCount() {
    static const bool atOnce = foundation::environmentSwitch("MARIVOLT_LAZY_GRID_KEPT_AT_ONCE");
    return !atOnce;
}
} // namespace

LazyGridNode::~LazyGridNode() {
    deferredTimer_.cancel();
}

void LazyGridNode::forEachChild(const std::function<void(Node&)>& visit) {
    for (auto& [index, node] : built_) {
        visit(*node);
    }
}

void LazyGridNode::propagateEnvironment(const EnvironmentValues& environment) {
    if (!this->environment().sameStorage(environment)) {
        setEnvironment(environment);
        for (auto& [index, node] : built_) {
            node->propagateEnvironment(environment);
        }
    }
}

void LazyGridNode::updated(bool first) {
    auto old = std::move(cells_);
    cells_.assign(value().children);
    detail::LazyRows::rematch(graph(), built_, old, cells_, environment());
    // Other cells may change every line; the same cells keep the lengths measured for their
    // lines, so a parent evaluated again (a scroll phase, say) does not shrink the grid to its
    // estimates and cut off the lines beyond those built.
    if (!cells_.sameIdentities(old)) {
        forgetLines();
        // The frame that shows the new cells builds the first lines that show; the rest of them
        // and then the margin follow. A grid that first appears builds everything near at once,
        // as does one told to.
        if (!first && (marginLater(value()) || visibleLater(value()))) {
            // Shown anew: where the change is first placed, and no batch before a display frame
            // after it (a timer asked for by an earlier change must not build in this frame).
            stopDeferred();
            setMarginWaits(true);
            firstBatch_ = true;
        }
    }
    graph().markOrderDirty(hostNode());
}

void LazyGridNode::setMarginWaits(bool waits) {
    if (waits != marginWaits_) {
        marginWaits_ = waits;
        graph().noteLazyMarginWaiting(waits);
    }
    if (!waits) {
        waitingVisible_.reset();
        firstBatch_ = false;
        setVisibleWaits(false);
    }
}

void LazyGridNode::setVisibleWaits(bool waits) {
    if (waits != visibleWaits_) {
        visibleWaits_ = waits;
        graph().noteLazyLinesWaitingToShow(waits);
    }
}

void LazyGridNode::stopDeferred() {
    deferredTimer_.cancel();
    // The work already posted holds the old token, which expires here.
    alive_ = std::make_shared<bool>(true);
    deferredScheduled_ = false;
    deferredDue_ = false;
    setMarginWaits(false);
}

void LazyGridNode::scheduleDeferred() {
    if (deferredScheduled_) {
        return;
    }
    deferredScheduled_ = true;
    // A display frame after the batch: never the rest in one turn of a queue run until it is
    // idle, and one batch a frame. (Three quarters of a frame, as the grid waited before, let
    // the batches drift ahead of the frames: a batch builds when its timer fires, so four timers
    // of 12.5 ms fell in three frames of 16.7 and one frame took two batches.)
    const double seconds = 1.0 / ui::DisplayLink::shared().framesPerSecond();
    deferredTimer_ = core::defaultClock().callAfter(
        std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)),
        [this, alive = std::weak_ptr<bool>(alive_)] {
            core::MainExecutor::shared().post([this, alive] {
                if (alive.expired()) {
                    return;
                }
                deferredScheduled_ = false;
                if (marginWaits_) {
                    deferredDue_ = true;
                    invalidateLayout();
                }
            });
        });
}

std::ptrdiff_t LazyGridNode::rowWithId(const IdentityValue& id) const {
    return cells_.rowWithExplicitId(id);
}

std::size_t LazyGridNode::lineCount() const {
    std::size_t perLine = std::max<std::size_t>(1, tracks_.size());
    return (cells_.size() + perLine - 1) / perLine;
}

void LazyGridNode::forgetLines() {
    measured_.clear();
    measuredSum_ = 0;
    measuredCount_ = 0;
}

void LazyGridNode::measureLine(std::size_t line, double length) {
    if (measured_.size() <= line) {
        measured_.resize(lineCount(), -1);
    }
    if (measured_[line] >= 0) {
        measuredSum_ -= measured_[line];
        --measuredCount_;
    }
    measured_[line] = length;
    measuredSum_ += length;
    ++measuredCount_;
}

double LazyGridNode::estimate() const {
    if (measuredCount_ == 0) {
        return 44; // a line of text, until one line is measured
    }
    return measuredSum_ / double(measuredCount_);
}

double LazyGridNode::lineLength(std::size_t line) const {
    double known = knownLength(line);
    return known >= 0 ? known : estimate();
}

double LazyGridNode::acrossLength() const {
    return tracks_.empty() ? 0 : tracks_.back().offset + tracks_.back().length;
}

void LazyGridNode::useTracks(std::vector<GridTrack> tracks) {
    if (tracks.size() != tracks_.size()) {
        forgetLines(); // other cells share a line now
    }
    tracks_ = std::move(tracks);
}

Rect LazyGridNode::rowRect(std::size_t index) const {
    std::size_t perLine = std::max<std::size_t>(1, tracks_.size());
    std::size_t line = index / perLine;
    double pos = 0;
    for (std::size_t k = 0; k < line; ++k) {
        pos += lineLength(k) + lineSpacing();
    }
    double length = lineLength(line);
    GridTrack track = tracks_.empty() ? GridTrack{} : tracks_[index % perLine];
    double across = tracksOffset_ + track.offset;
    return vertical() ? Rect(across, pos, track.length, length) : Rect(pos, across, length, track.length);
}

Size LazyGridNode::computeSize(ProposedSize p) {
    auto proposedAcross = vertical() ? p.width : p.height;
    auto tracks = resolveGridTracks(value().items, proposedAcross);
    std::size_t perLine = std::max<std::size_t>(1, tracks.size());
    std::size_t lines = (cells_.size() + perLine - 1) / perLine;
    double length = 0;
    double est = estimate();
    bool sameLines = tracks.size() == tracks_.size();
    for (std::size_t line = 0; line < lines; ++line) {
        double known = sameLines ? knownLength(line) : -1;
        length += known >= 0 ? known : est;
    }
    if (lines > 0) {
        length += lineSpacing() * double(lines - 1);
    }
    double extent = tracks.empty() ? 0 : tracks.back().offset + tracks.back().length;
    double across =
        proposedAcross && std::isfinite(*proposedAcross) ? std::max(*proposedAcross, 0.0) : extent;
    return vertical() ? Size{across, length} : Size{length, across};
}

void LazyGridNode::doPlace(const Rect& frame, const PlaceContext& c) {
    bool isVertical = vertical();
    double across = isVertical ? frame.size.width : frame.size.height;
    useTracks(resolveGridTracks(value().items, across));
    tracksOffset_ = std::max(0.0, across - acrossLength()) * value().alignment;
    if (tracks_.empty()) {
        // No columns: nothing to show.
        for (auto& [index, node] : built_) {
            graph().dropNode(std::move(node));
        }
        built_.clear();
        stopDeferred();
        return;
    }
    Point origin{frame.origin.x + c.hostOrigin.x, frame.origin.y + c.hostOrigin.y};
    Rect visible(0, 0, frame.size.width, frame.size.height);
    bool inScroll = false;
    if (auto* scroll = detail::enclosingScroll(*this)) {
        visible = scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
        inScroll = true;
    }
    const double shownLo = isVertical ? visible.origin.y : visible.origin.x;
    const double shownHi =
        isVertical ? visible.origin.y + visible.size.height : visible.origin.x + visible.size.width;
    double lo = shownLo - lazyMargin;
    double hi = shownHi + lazyMargin;
    // After a change of cells, while what shows stays where the change was first shown, the
    // lines that show are built a batch a turn from the top (the first placement builds the first
    // batch), then the margin's lines after what shows a batch a turn (the first placement builds
    // none). A scroll, or a new size, builds what is near at once, as any placement does.
    bool deferring = false;
    bool due = false;
    bool firstBatch = false;
    if (marginWaits_) {
        if (!waitingVisible_) {
            waitingVisible_ = visible;
        }
        const Rect& was = *waitingVisible_;
        constexpr double slack = 1e-6;
        deferring = std::abs(was.origin.x - visible.origin.x) < slack &&
                    std::abs(was.origin.y - visible.origin.y) < slack &&
                    std::abs(was.size.width - visible.size.width) < slack &&
                    std::abs(was.size.height - visible.size.height) < slack;
        due = deferring && std::exchange(deferredDue_, false);
        firstBatch = deferring && std::exchange(firstBatch_, false);
    }
    // The lines that show are left for later only under a scroll view, which hides what lies
    // outside its visible rectangle (where the cells kept from before wait).
    const bool visibleDeferred = deferring && inScroll && visibleLater(value());
    const bool marginDeferred = deferring && marginLater(value());
    // Cells that show a batch still builds (whole lines, the first always), and those of the
    // margin a due batch still builds once no line that shows waits.
    std::size_t visibleLeft =
        visibleDeferred && (firstBatch || due) ? std::max<std::size_t>(1, value().visibleCellsPerTurn) : 0;
    std::size_t batchLeft = due ? std::max<std::size_t>(1, value().marginCellsPerTurn) : 0;
    bool lineLeft = false;
    // A line that shows left for later: it and every line after it show nothing this turn (the
    // lines' lengths are not known, so nothing after them has its place yet).
    bool shownLineLeft = false;
    // Lines that show built by this batch: the margin waits for the next turn.
    bool shownLinesBuilt = false;
    // Lines placed at an estimated length before what shows: the lengths of lines measured later
    // move what shows (through the mean), so then everything near is built now, as before.
    bool estimatedBefore = false;
    std::size_t perLine = std::max<std::size_t>(1, tracks_.size());
    std::size_t lines = lineCount();
    double est = estimate();
    double pos = 0;
    bool changed = false;
    auto& counts = detail::turnCounts;
    ++counts.placements;
    std::uint64_t visibleLinesLeft = 0, marginLinesLeft = 0;
    auto missingIn = [&](std::size_t first, std::size_t end) {
        std::size_t missing = end - first;
        for (auto it = built_.lower_bound(first); it != built_.end() && it->first < end; ++it) {
            --missing;
        }
        return missing;
    };
    // The built cells of the line at `at` that its placement would move into view: in the first
    // placement of the change, those not at the frame the line gives them (cells kept by the
    // change, moved to another index); later, those still waiting out of sight (a line placed
    // before costs nothing, whatever its cells do). Drawing a card at a new place costs about
    // what drawing a new one does (its kept rasters composed anew over the grid's damage), so a
    // turn counts them with the cells it builds. The line's length is that of its built cells
    // (exact once none is missing).
    const bool countMoved = movedCellsCount();
    const double outOfSight = hi + lineSpacing() - 0.5;
    auto waitsOutOfSight = [&](const Rect& f) {
        return (isVertical ? f.origin.y - frame.origin.y : f.origin.x - frame.origin.x) >= outOfSight;
    };
    auto trackProposal = [&](const GridTrack& track) {
        return isVertical ? ProposedSize(track.length, std::nullopt) : ProposedSize(std::nullopt, track.length);
    };
    // The frame of a cell of `size` in `track`, on the line at `at` of `lineLength`.
    auto cellFrameIn = [&](const GridTrack& track, double at, double lineLength, Size size) {
        const Size cellSpace = isVertical ? Size{track.length, lineLength} : Size{lineLength, track.length};
        const Point place = isVertical ? Point{tracksOffset_ + track.offset, at} : Point{at, tracksOffset_ + track.offset};
        const Point origin = alignedOrigin(
            track.alignment, Rect(frame.origin.x + place.x, frame.origin.y + place.y, cellSpace.width, cellSpace.height),
            size);
        return Rect(origin.x, origin.y, size.width, size.height);
    };
    std::vector<std::pair<Node*, Size>> lineCells;
    auto movedIn = [&](std::size_t first, std::size_t end, double at) {
        if (!countMoved) {
            return std::size_t(0);
        }
        double length = 0;
        lineCells.clear();
        for (auto it = built_.lower_bound(first); it != built_.end() && it->first < end; ++it) {
            const Size size = it->second->sizeThatFits(trackProposal(tracks_[it->first - first]));
            lineCells.emplace_back(it->second.get(), size);
            length = std::max(length, isVertical ? size.height : size.width);
        }
        std::size_t moved = 0;
        std::size_t k = 0;
        for (auto it = built_.lower_bound(first); it != built_.end() && it->first < end; ++it, ++k) {
            const Rect now = lineCells[k].first->frame();
            if (now != cellFrameIn(tracks_[it->first - first], at, length, lineCells[k].second) &&
                (firstBatch || waitsOutOfSight(now))) {
                ++moved;
            }
        }
        return moved;
    };
    // A line left for later, at the mean of the lines measured so far (this pass's among them),
    // where a full build would have measured it: the lines after it are near or not as they would
    // be then.
    auto skipLine = [&](double known, double length) {
        pos += (known < 0 && measuredCount_ > 0 ? measuredSum_ / double(measuredCount_) : length) + lineSpacing();
    };
    // The built cells of a line that shows nothing yet (cells kept from before that moved there)
    // go out of sight, beyond the margin after what shows, until their line is built.
    auto placeOutOfSight = [&](std::size_t first, std::size_t end) {
        for (auto it = built_.lower_bound(first); it != built_.end() && it->first < end; ++it) {
            GridTrack track = tracks_[it->first - first];
            const ProposedSize proposal = isVertical ? ProposedSize(track.length, std::nullopt)
                                                     : ProposedSize(std::nullopt, track.length);
            Size size = it->second->sizeThatFits(proposal);
            const double along = hi + lineSpacing();
            Point at = isVertical ? Point{tracksOffset_ + track.offset, along} : Point{along, tracksOffset_ + track.offset};
            const Rect cellFrame(frame.origin.x + at.x, frame.origin.y + at.y, size.width, size.height);
            if (it->second->frame() != cellFrame) {
                ++counts.keptCellsMoved;
                ++counts.keptCellsOutOfSight;
            }
            it->second->place(cellFrame, c, proposal);
        }
    };
    // The cells of lines that left, dropped together (in the order they were found) before
    // anything else touches a cell: before a line that is near is placed, and after the last line.
    const bool readsAhead = detail::readsAheadOfDrops();
    std::vector<std::unique_ptr<Node>> leaving;
    auto dropLeaving = [&] {
        if (!leaving.empty()) {
            detail::dropCellsLater(graph(), leaving);
        }
    };
    for (std::size_t line = 0; line < lines; ++line) {
        std::size_t first = line * perLine;
        std::size_t end = std::min(cells_.size(), first + perLine);
        double known = knownLength(line);
        double length = known >= 0 ? known : est;
        bool near = pos + length > lo && pos < hi;
        if (near) {
            dropLeaving();
        }
        const bool shows = pos + length > shownLo && pos < shownHi;
        if (!near && pos < shownLo && known < 0) {
            estimatedBefore = true;
        }
        bool builtLater = false;
        bool buildMissing = true;
        if (near && shownLineLeft) {
            // After a line that shows nothing yet.
            lineLeft = true;
            ++(shows ? visibleLinesLeft : marginLinesLeft);
            placeOutOfSight(first, end);
            skipLine(known, length);
            continue;
        }
        if (near && shows && visibleDeferred && !estimatedBefore) {
            // A line that shows, in reading order: its cells to build and those to move.
            std::size_t missing = missingIn(first, end);
            missing += movedIn(first, end, pos);
            if (missing > 0 && visibleLeft == 0) {
                lineLeft = true;
                shownLineLeft = true;
                ++visibleLinesLeft;
                placeOutOfSight(first, end);
                skipLine(known, length);
                continue;
            }
            if (missing > 0) {
                visibleLeft = missing >= visibleLeft ? 0 : visibleLeft - missing;
                builtLater = !firstBatch;
                shownLinesBuilt = shownLinesBuilt || builtLater;
            }
        } else if (near && !shows && pos >= shownHi && deferring && !estimatedBefore &&
                   (marginDeferred || shownLinesBuilt)) {
            // A line of the margin after what shows: none while lines that show were built by
            // this batch, else whole lines of the batch.
            std::size_t missing = missingIn(first, end);
            if (missing > 0 && (batchLeft == 0 || shownLinesBuilt)) {
                lineLeft = true;
                ++marginLinesLeft;
                if (missing == end - first) {
                    skipLine(known, length);
                    continue;
                }
                // A built cell that moved there is placed now (its views must not stay where
                // they were); the others of its line wait.
                buildMissing = false;
            } else if (missing > 0) {
                batchLeft = missing >= batchLeft ? 0 : batchLeft - missing;
                builtLater = true;
            }
        }
        if (!near) {
            // The built cells are few and in index order: a line outside the range costs one
            // comparison unless it holds some (one that just left).
            if (!built_.empty() && first <= built_.rbegin()->first && end > built_.begin()->first) {
                for (auto it = built_.lower_bound(first); it != built_.end() && it->first < end;) {
                    // It disappears now (its handlers run, its tasks are cancelled, a later build starts
                    // afresh); its nodes, views and state are freed after the paint, off the frame.
                    if (readsAhead) {
                        leaving.push_back(std::move(it->second));
                    } else {
                        graph().dropNodeLater(std::move(it->second));
                    }
                    it = built_.erase(it);
                    changed = true;
                    ++counts.cellsDropped;
                }
            }
            pos += length + lineSpacing();
            continue;
        }
        // Measure the line's cells, then place them in its tracks.
        std::vector<Size> sizes;
        double lineLength = 0;
        for (std::size_t i = first; i < end; ++i) {
            auto it = built_.find(i);
            if (it == built_.end() && !buildMissing) {
                sizes.push_back({});
                continue;
            }
            if (it == built_.end()) {
                it = built_.emplace(i, graph().makeNode(cells_.view(i), this, environment())).first;
                changed = true;
                ++counts.cellsBuilt;
                auto& statistics = graph().mutableStatistics();
                if (!shows) {
                    ++statistics.marginCellsBuilt;
                    statistics.marginCellsBuiltLater += builtLater ? 1 : 0;
                } else {
                    statistics.visibleCellsBuiltLater += builtLater ? 1 : 0;
                }
            }
            GridTrack track = tracks_[i - first];
            Size size = it->second->sizeThatFits(isVertical ? ProposedSize(track.length, std::nullopt)
                                                            : ProposedSize(std::nullopt, track.length));
            sizes.push_back(size);
            lineLength = std::max(lineLength, isVertical ? size.height : size.width);
        }
        measureLine(line, lineLength);
        for (std::size_t i = first; i < end; ++i) {
            const auto cell = built_.find(i);
            if (cell == built_.end()) {
                continue; // waits for a later turn
            }
            auto& track = tracks_[i - first];
            const Rect cellFrame = cellFrameIn(track, pos, lineLength, sizes[i - first]);
            if (cell->second->placedBefore() && cell->second->frame() != cellFrame) {
                ++counts.keptCellsMoved;
            }
            cell->second->place(cellFrame, c, trackProposal(track));
        }
        pos += lineLength + lineSpacing();
    }
    dropLeaving();
    double total = lines == 0 ? 0 : pos - lineSpacing();
    counts.lastVisibleLinesLeft = visibleLinesLeft;
    counts.lastMarginLinesLeft = marginLinesLeft;
    if (marginWaits_ && (!deferring || !lineLeft)) {
        // Everything near is built: nothing more waits (a scroll built the rest at once).
        stopDeferred();
    } else if (lineLeft) {
        setVisibleWaits(shownLineLeft);
        scheduleDeferred();
    }
    if (changed) {
        graph().markOrderDirty(hostNode());
    }
    // Built lines measured otherwise than estimated: the grid's size changed, lay out again.
    if (std::abs(total - (isVertical ? frame.size.height : frame.size.width)) > 0.5) {
        invalidateLayoutAfterPlacement();
    }
}

// ---------------------------------------------------------------------------------------------
// Children at given frames

LazyFramesNode::~LazyFramesNode() {
    deferredTimer_.cancel();
}

void LazyFramesNode::stopDeferred() {
    deferredTimer_.cancel();
    // The work already posted holds the old token, which expires here.
    alive_ = std::make_shared<bool>(true);
    deferredScheduled_ = false;
    deferredDue_ = false;
}

void LazyFramesNode::giveUpChildren(std::vector<std::unique_ptr<Node>>& out) {
    for (auto& [index, node] : built_) {
        out.push_back(std::move(node));
    }
    built_.clear();
}

void LazyFramesNode::forEachChild(const std::function<void(Node&)>& visit) {
    for (auto& [index, node] : built_) {
        visit(*node);
    }
}

void LazyFramesNode::propagateEnvironment(const EnvironmentValues& environment) {
    if (!this->environment().sameStorage(environment)) {
        setEnvironment(environment);
        for (auto& [index, node] : built_) {
            node->propagateEnvironment(environment);
        }
    }
}

void LazyFramesNode::updated(bool) {
    auto old = std::move(children_);
    children_ = flattenChildren(value().children);
    detail::rematchBuiltChildren(graph(), built_, old, children_, environment());
    // A child that lost its frame is not shown.
    for (auto it = built_.lower_bound(value().frames.size()); it != built_.end();) {
        graph().dropNode(std::move(it->second));
        it = built_.erase(it);
    }
    graph().markOrderDirty(hostNode());
}

std::ptrdiff_t LazyFramesNode::rowWithId(const IdentityValue& id) const {
    return detail::rowWithExplicitId(children_, id);
}

Rect LazyFramesNode::rowRect(std::size_t index) const {
    return index < value().frames.size() ? value().frames[index] : Rect{};
}

void LazyFramesNode::scheduleDeferred() {
    if (deferredScheduled_) {
        return;
    }
    deferredScheduled_ = true;
    // Three quarters of a display frame after the last batch: at most one batch a frame, and one
    // in each frame as the frames come.
    const double seconds = 0.75 / ui::DisplayLink::shared().framesPerSecond();
    deferredTimer_ = core::defaultClock().callAfter(
        std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)),
        [this, alive = std::weak_ptr<bool>(alive_)] {
            core::MainExecutor::shared().post([this, alive] {
                if (alive.expired()) {
                    return;
                }
                deferredScheduled_ = false;
                // Due since the last batch's timer, and no placement took it.
                const bool waiting = deferredDue_;
                deferredDue_ = true;
                auto* scroll = detail::enclosingScroll(*this);
                if (!waiting && scroll && scroll->phase() != ScrollPhase::idle) {
                    // A scrolling view places the area again in its next frame, which builds the
                    // batch; laying it out now would measure the whole path to the root again.
                    scheduleDeferred();
                } else {
                    invalidateLayout();
                }
            });
        });
}

void LazyFramesNode::doPlace(const Rect& frame, const PlaceContext& c) {
    Point origin{frame.origin.x + c.hostOrigin.x, frame.origin.y + c.hostOrigin.y};
    Rect visible(0, 0, frame.size.width, frame.size.height);
    double margin = value().margin;
    if (auto* scroll = detail::enclosingScroll(*this)) {
        visible = scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
        if (scroll->phase() != ScrollPhase::idle) {
            margin = value().scrollingMargin.value_or(margin);
        }
    }
    const double left = visible.minX() - margin, right = visible.maxX() + margin;
    const double top = visible.minY() - margin, bottom = visible.maxY() + margin;
    const std::size_t perTurn = value().deferredPerTurn;
    const auto& frames = value().frames;
    const std::size_t count = std::min(frames.size(), children_.size());
    bool changed = false;
    auto place = [&](Node& child, std::size_t i) {
        const Rect& r = frames[i];
        child.place(r.offsetBy(frame.origin.x, frame.origin.y), c, ProposedSize(r.size));
    };
    auto build = [&](std::size_t i) -> Node& {
        changed = true;
        return *built_.emplace(i, graph().makeNode(children_[i].view, this, environment())).first->second;
    };
    // The children left for a later turn, with their distance from the visible rectangle.
    std::vector<std::pair<double, std::size_t>> deferred;
    for (std::size_t i = 0; i < count; ++i) {
        const Rect& r = frames[i];
        const bool near = r.maxX() > left && r.minX() < right && r.maxY() > top && r.minY() < bottom;
        auto it = built_.find(i);
        if (it != built_.end() && (near || perTurn > 0)) {
            place(*it->second, i);
        } else if (near) {
            place(build(i), i);
        } else if (perTurn > 0) {
            const double dx = std::max({0.0, visible.minX() - r.maxX(), r.minX() - visible.maxX()});
            const double dy = std::max({0.0, visible.minY() - r.maxY(), r.minY() - visible.maxY()});
            deferred.push_back({std::hypot(dx, dy), i});
        } else if (it != built_.end()) {
            // It disappears now (its handlers run, its tasks are cancelled, a later build starts
            // afresh); its nodes, views and state are freed after the paint, off the frame.
            graph().dropNodeLater(std::move(it->second));
            built_.erase(it);
            changed = true;
        }
    }
    const bool due = std::exchange(deferredDue_, false);
    if (!deferred.empty() && due) {
        const std::size_t now = std::min(perTurn, deferred.size());
        std::partial_sort(deferred.begin(), deferred.begin() + std::ptrdiff_t(now), deferred.end());
        for (std::size_t k = 0; k < now; ++k) {
            place(build(deferred[k].second), deferred[k].second);
        }
        deferred.erase(deferred.begin(), deferred.begin() + std::ptrdiff_t(now));
    }
    if (!deferred.empty()) {
        scheduleDeferred();
    }
    if (changed) {
        graph().markOrderDirty(hostNode());
    }
}

} // namespace platform::declarative
