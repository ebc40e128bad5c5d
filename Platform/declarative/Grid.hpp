#pragma once

// Lazy grids: cells in columns (or rows) sized by grid items, built line by line as they come
// near the enclosing scroll view's visible rectangle, like the lazy stacks.

#include "Platform/declarative/Scroll.hpp"

namespace platform::declarative {

/// How wide one grid item's column is (how tall its row, in a horizontal grid).
struct GridItemSize {
    enum class Kind : std::uint8_t { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10;
    double maximum = infinity;

    /// Exactly `length` points.
    static GridItemSize fixed(double length) { return {Kind::fixed, length, length}; }
    /// One column taking a share of the space left, within the bounds.
    static GridItemSize flexible(double minimum = 10, double maximum = infinity) {
        return {Kind::flexible, minimum, maximum};
    }
    /// As many columns of at least `minimum` (at most `maximum`) points as its share holds.
    static GridItemSize adaptive(double minimum, double maximum = infinity) {
        return {Kind::adaptive, minimum, maximum};
    }
    bool operator==(const GridItemSize&) const = default;
};

/// One column of a vertical grid (one row of a horizontal grid): its size, the spacing after
/// it (between the columns an adaptive item makes too) and how cells sit in it.
struct GridItem {
    using Size = GridItemSize;
    GridItemSize size = GridItemSize::flexible();
    std::optional<double> spacing;
    std::optional<Alignment> alignment;
    bool operator==(const GridItem&) const = default;
};

/// The resolved tracks (columns or rows) of a grid for the space across it: the offset and
/// length of each and the alignment of its cells.
struct GridTrack {
    double offset = 0;
    double length = 0;
    Alignment alignment;
};
/// Resolves `items` for `available` points across the grid (none: each takes its minimum).
/// Fixed items take their length; the rest share what is left after them and the spacings
/// equally, a flexible item clamped to its bounds (what it cannot take goes to the others); an
/// adaptive item fits as many tracks of its minimum into its share as it can (at least one),
/// each taking an equal part of the share up to its maximum.
std::vector<GridTrack> resolveGridTracks(const std::vector<GridItem>& items, std::optional<double> available);

namespace detail {
/// A lazy grid's cells: a lone `ForEachByIndex`'s rows, made one by one as they are asked for,
/// or else its children flattened. Row i's identity is the one flattening would give it.
class LazyRows {
public:
    void assign(const std::vector<AnyView>& children);
    std::size_t size() const { return indexed_ ? indexed_->count() : flat_.size(); }
    AnyView view(std::size_t row) const { return indexed_ ? indexed_->view(row) : flat_[row].view; }
    std::type_index viewType(std::size_t row) const {
        return indexed_ ? indexed_->viewType() : flat_[row].view.type();
    }
    IdentityPath identity(std::size_t row) const;
    /// Whether `row` has the identity of `otherRow` of `other`.
    bool sameIdentity(std::size_t row, const LazyRows& other, std::size_t otherRow) const;
    /// Whether every row has the identity of the same row of `other`.
    bool sameIdentities(const LazyRows& other) const;
    std::ptrdiff_t rowWithExplicitId(const IdentityValue& id) const;
    /// Whether the rows are a `ForEachByIndex`'s (for tests).
    bool byIndex() const { return indexed_ != nullptr; }

    /// After the rows changed from `old` to `now`: keeps each built row whose identity and view
    /// type stay (updated, filed under its new index) and drops the others first.
    static void rematch(ViewGraph& graph, std::map<std::size_t, std::unique_ptr<Node>>& built,
                        const LazyRows& old, const LazyRows& now, const EnvironmentValues& environment);

private:
    std::vector<FlatChild> flat_;
    std::shared_ptr<const IndexedRows> indexed_;
};
} // namespace detail

class LazyGridNode;
/// A grid whose cells fill its tracks in order, line after line; lines are built when they come
/// within `lazyMargin` of the enclosing scroll view's visible rectangle and dropped when they
/// leave it.
///
/// When its cells change (other identities), the frame that shows the change builds the first
/// lines that show, from the top of what shows, at least one line and about `visibleCellsPerTurn`
/// cells; the other lines that show follow on later turns, as many a display frame, in reading
/// order, and show nothing until they are built (the cells kept from before that moved into them
/// are placed out of sight meanwhile). The lines after them that lie only within the margin
/// follow, at least one line and about `marginCellsPerTurn` cells a display frame, nearest first.
/// All of it as long as the visible rectangle stays where it was (a scroll builds what is near
/// at once). With `visibleCellsPerTurn` 0 (or MARIVOLT_LAZY_GRID_VISIBLE_AT_ONCE=1) the lines that
/// show are built in the frame of the change; with `marginCellsPerTurn` 0 (or
/// MARIVOLT_LAZY_GRID_MARGIN_AT_ONCE=1) the margin too.
struct LazyGridView : View<LazyGridView> {
    /// The margin's cells a grid builds a display frame after its cells changed.
    static constexpr std::size_t defaultMarginCellsPerTurn = 24;
    /// The cells that show a grid builds a display frame after its cells changed.
    static std::size_t defaultVisibleCellsPerTurn();
    Axis axis = Axis::vertical; // vertical: columns across, lines downwards
    std::vector<GridItem> items;
    double alignment = 0.5;        // of the tracks across the grid when they leave space free
    std::optional<double> spacing; // between lines
    std::vector<AnyView> children;
    std::size_t marginCellsPerTurn = defaultMarginCellsPerTurn;
    std::size_t visibleCellsPerTurn = defaultVisibleCellsPerTurn();
    using NodeType = LazyGridNode;
};

/// Columns given by `columns`, lines of cells downwards.
LazyGridView LazyVGrid(std::vector<GridItem> columns, std::vector<AnyView> children);
LazyGridView LazyVGrid(std::vector<GridItem> columns, HorizontalAlignment alignment,
                       std::optional<double> spacing, std::vector<AnyView> children);
/// Rows given by `rows`, lines of cells to the trailing side.
LazyGridView LazyHGrid(std::vector<GridItem> rows, std::vector<AnyView> children);
LazyGridView LazyHGrid(std::vector<GridItem> rows, VerticalAlignment alignment, std::optional<double> spacing,
                       std::vector<AnyView> children);

class LazyGridNode final : public PrimitiveNode<LazyGridView>, public LazyContainer {
public:
    using PrimitiveNode::PrimitiveNode;
    ~LazyGridNode() override;
    void forEachChild(const std::function<void(Node&)>& visit) override;
    void propagateEnvironment(const EnvironmentValues& environment) override;

    std::size_t builtCount() const { return built_.size(); }
    std::size_t cellCount() const { return cells_.size(); }
    /// Whether the cells are a `ForEachByIndex`'s, made as they are built (for tests).
    bool cellsByIndex() const { return cells_.byIndex(); }
    /// The number of tracks (columns of a vertical grid) of the last layout.
    std::size_t trackCount() const { return tracks_.size(); }
    Node& containerNode() override { return *this; }
    std::ptrdiff_t rowWithId(const IdentityValue& id) const override;
    Rect rowRect(std::size_t index) const override;
    /// Whether lines of the margin wait to be built on a later turn after the cells changed.
    bool marginWaits() const { return marginWaits_; }
    /// Whether lines that show wait to be built on a later turn after the cells changed.
    bool visibleWaits() const { return visibleWaits_; }

    void willUnmount() override { stopDeferred(); }
    void willWaitForRelease() override { stopDeferred(); }

protected:
    bool placementFollowsHost() const override { return false; }
    void updated(bool first) override;
    Size computeSize(ProposedSize p) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    bool vertical() const { return value().axis == Axis::vertical; }
    double lineSpacing() const { return value().spacing.value_or(defaultSpacing); }
    std::size_t lineCount() const;
    double estimate() const;
    double lineLength(std::size_t line) const;
    double acrossLength() const;
    void useTracks(std::vector<GridTrack> tracks);

    detail::LazyRows cells_;
    std::vector<GridTrack> tracks_;
    /// The measured length of each line (negative: not measured), their sum and count.
    std::vector<double> measured_;
    double measuredSum_ = 0;
    std::size_t measuredCount_ = 0;
    void forgetLines();
    void measureLine(std::size_t line, double length);
    /// The measured length of `line`, or a negative value.
    double knownLength(std::size_t line) const { return line < measured_.size() ? measured_[line] : -1; }
    std::map<std::size_t, std::unique_ptr<Node>> built_;
    double tracksOffset_ = 0; // where the tracks begin across the placed frame

    // The margin's lines left for later turns after the cells changed: while `marginWaits_`,
    // placements in the visible rectangle the change was first shown in (`waitingVisible_`)
    // build only what shows and, once a batch is due, the nearest lines of the margin.
    bool marginWaits_ = false;
    // Of those, lines that show (`visibleWaits_`); the first placement of a change builds the
    // first batch of them (`firstBatch_`), the later ones a batch when it is due.
    bool visibleWaits_ = false;
    bool firstBatch_ = false;
    std::optional<Rect> waitingVisible_;
    bool deferredScheduled_ = false;
    bool deferredDue_ = false;
    core::WorkHandle deferredTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    /// Asks for a placement on a later turn, in which the next batch is built.
    void scheduleDeferred();
    /// No more of the margin waits: its timer and posted work go.
    void stopDeferred();
    void setMarginWaits(bool waits);
    void setVisibleWaits(bool waits);
};

} // namespace platform::declarative
