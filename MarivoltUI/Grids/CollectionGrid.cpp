#include "MarivoltUI/Grids/CollectionGrid.hpp"

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Grids/CollectionGridRules.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "MarivoltUI/Grids/SoftScrollEdgeModifier.hpp"
#include "MarivoltUI/Grids/UnifiedLayout.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"

#include "Platform/declarative/LazyFrames.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::IdentityValue;
using platform::graphics::Rect;

namespace {

// MARIVOLT_EAGER_CHUNK_CARDS=1: a chunk builds all its cards in the turn it comes near the view,
// as it did before the cards out of view came a row a frame after it.
bool eagerChunkCards() {
    static const bool eager = [] {
        const char* value = std::getenv("MARIVOLT_EAGER_CHUNK_CARDS");
        return value && std::string_view(value) == "1";
    }();
    return eager;
}

// MARIVOLT_CHUNKS_REBUILT_ON_NEW_CARDS=1: every built chunk evaluates its cards again whenever the
// grid is handed new cards, even where its own cards stay the same (as before the builder key).
bool chunksRebuiltOnNewCards() {
    static const bool rebuilt = platform::foundation::environmentSwitch("MARIVOLT_CHUNKS_REBUILT_ON_NEW_CARDS");
    return rebuilt;
}

// One card at its size, taking the pointer over its whole rectangle (the chunk places it).
struct UnifiedChunkCell : declarative::View<UnifiedChunkCell> {
    Rect frame;
    std::function<void(bool)> onHoverChanged;
    AnyView content;

    AnyView body() const {
        AnyView cell =
            content.frame(frame.size.width, frame.size.height).contentShape(declarative::Rectangle{});
        return declarative::onHover(std::move(cell), onHoverChanged);
    }
};

// One chunk: its cards at the unified frames in an area of the chunk's size; the hovered card
// draws above the others. The cards that show (while the grid scrolls: those within the lazy
// margin) are built in the turn the chunk comes near the view (a page landing at the end of a
// grid at rest builds the row that shows, not its six), the others a row a turn after it,
// nearest first, so they are ready before the view reaches them.
struct UnifiedChunkZStack : declarative::View<UnifiedChunkZStack> {
    CollectionGridSlice slice;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    double width = 0;
    std::function<void(bool)> onHoverChanged;

    declarative::State<std::optional<IdentityValue>> hoveredItemID{std::nullopt, "hoveredItemID"};

    // The same chunk when it places the same cards the same way: a page appended to the grid
    // hands every chunk new cards, and those before the end keep theirs, so their cards are not
    // evaluated again. The hover callback is left out: it reports for the chunk at the same
    // index to the same owner's state whichever copy it is.
    bool operator==(const UnifiedChunkZStack& other) const {
        if (chunksRebuiltOnNewCards())
            return false;
        if (slice.first != other.slice.first || slice.end != other.slice.end || minItemWidth != other.minItemWidth ||
            maxItemWidth != other.maxItemWidth || spacing != other.spacing || layout != other.layout ||
            width != other.width || !slice.cards || !other.slice.cards)
            return false;
        return slice.cards->sameCards(*other.slice.cards, slice.first, slice.end);
    }

    AnyView body() const {
        const auto frames =
            unifiedItemFrames(std::int64_t(slice.size()), layout, maxItemWidth, width, minItemWidth, spacing);
        const double height = unifiedContentHeight(frames);
        const auto hovered = hoveredItemID.get();
        auto binding = hoveredItemID.binding();
        std::vector<AnyView> cells;
        cells.reserve(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto id = slice.cards->id(slice.first + i);
            auto changed = [binding, id, report = onHoverChanged](bool entered) {
                auto value = binding.get();
                const auto toChunk = cellHoverChanged(value, entered, id);
                if (toChunk) {
                    binding.set(value);
                    if (report)
                        report(*toChunk);
                }
            };
            cells.push_back(
                AnyView(
                    UnifiedChunkCell{{}, frames[i], std::move(changed), slice.cards->card(slice.first + i)})
                    .zIndex(hoverZIndex(hovered && *hovered == id))
                    .id(id));
        }
        declarative::LazyFramesView area;
        area.size = {width, height};
        area.frames = frames;
        area.children = std::move(cells);
        if (eagerChunkCards()) {
            area.margin = declarative::infinity;
        } else {
            area.margin = 0;
            area.scrollingMargin = declarative::lazyMargin;
            area.deferredPerTurn = std::size_t(chunkColumnCount(width, spacing, minItemWidth, maxItemWidth));
        }
        return AnyView(std::move(area));
    }
};

// What a chunk's reader does for the cards' owner: tells it each card of [first, end) lying at
// least half inside the visible part of the scroll view around `node`, in order. The chunk's
// frames are worked out at the first placement and kept (a chunk with other frames is another
// description, with another reader). Only cards in view count, and the chunk builds those in the
// turn it comes near the view, so each one told is a built card.
std::function<void(const declarative::GeometryProxy&)>
chunkShownReader(std::shared_ptr<const CollectionGridCards> cards, std::size_t first, std::size_t end,
                 CollectionGridLayout layout, std::optional<double> maxItemWidth, double width,
                 double minItemWidth, double spacing, std::weak_ptr<declarative::NodeToken> node) {
    auto frames = std::make_shared<std::optional<std::vector<Rect>>>();
    return [=](const declarative::GeometryProxy& proxy) {
        const auto token = node.lock();
        if (!token || !token->node)
            return;
        const auto visible = declarative::enclosingScrollBounds(*token->node, proxy);
        if (!visible)
            return;
        if (!*frames)
            *frames = unifiedItemFrames(std::int64_t(end - first), layout, maxItemWidth, width, minItemWidth,
                                        spacing);
        for (std::size_t i = 0; i < (*frames)->size(); ++i) {
            const Rect& own = (**frames)[i];
            if (own.area() > 0 && own.intersection(*visible).area() * 2 >= own.area())
                cards->shown(first + i);
        }
    };
}

// The chunks in a lazy stack, the hovered chunk above its neighbours; the last one reports its
// geometry when someone listens, and each one which of its cards show when the cards ask.
struct UnifiedCollectionContent : declarative::View<UnifiedCollectionContent> {
    std::shared_ptr<const CollectionGridCards> cards;
    double minItemWidth = 0;
    std::optional<double> maxItemWidth;
    double spacing = 0;
    std::int64_t baseChunkSize = 0;
    double width = 0;
    CollectionGridLayout layout = CollectionGridLayout::masonry;
    std::function<void(const declarative::GeometryProxy&)> onScroll;

    declarative::State<std::optional<std::size_t>> hoveredChunkIndex{std::nullopt, "hoveredChunkIndex"};

    AnyView body() const {
        const auto columns = chunkColumnCount(width, spacing, minItemWidth, maxItemWidth);
        const auto chunks =
            chunkRanges(cards ? cards->size() : 0, effectiveChunkSize(baseChunkSize, columns));
        const auto hovered = hoveredChunkIndex.get();
        auto binding = hoveredChunkIndex.binding();
        std::weak_ptr<declarative::NodeToken> node;
        const bool tellsShown = cards && cards->shown;
        if (auto* evaluating = declarative::detail::evaluatingNode(); evaluating && tellsShown)
            node = evaluating->token();
        std::vector<AnyView> rows;
        rows.reserve(chunks.size());
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            auto changed = [binding, k](bool entered) {
                auto value = binding.get();
                chunkHoverChanged(value, entered, k);
                if (value != binding.get())
                    binding.set(value);
            };
            AnyView chunk(UnifiedChunkZStack{{},
                                             CollectionGridSlice{cards, chunks[k].first, chunks[k].end},
                                             minItemWidth,
                                             maxItemWidth,
                                             spacing,
                                             layout,
                                             width,
                                             std::move(changed)});
            // Every chunk takes a background, so a chunk that stops being the last one (a page
            // appended after it) keeps its type, and with it its cells: only the background's
            // content changes.
            AnyView measure = AnyView(declarative::Color::clear());
            std::function<void(const declarative::GeometryProxy&)> report;
            if (k + 1 == chunks.size() && onScroll)
                report = onScroll;
            std::function<void(const declarative::GeometryProxy&)> shown;
            if (tellsShown)
                shown = chunkShownReader(cards, chunks[k].first, chunks[k].end, layout, maxItemWidth, width,
                                         minItemWidth, spacing, node);
            if (report || shown) {
                measure = AnyView(declarative::GeometryReader(
                    [report = std::move(report), shown = std::move(shown)](const declarative::GeometryProxy& proxy) {
                        if (report)
                            report(proxy);
                        if (shown)
                            shown(proxy);
                        return AnyView(declarative::Color::clear());
                    }));
            }
            chunk = chunk.background(std::move(measure));
            rows.push_back(chunk.id(chunkIdentifier(k)).zIndex(hoverZIndex(hovered == k)));
        }
        return AnyView(
            declarative::LazyVStack(declarative::HorizontalAlignment::center, spacing, std::move(rows)));
    }
};

using ScrollViewOffsetAction =
    std::function<void(const declarative::ScrollGeometry&, const declarative::ScrollGeometry&)>;

// The vertical content offset of the scroll view, to whoever asked for it, each time it changes.
ScrollViewOffsetAction scrollOffsetAction(std::function<void(double)> onChange) {
    if (!onChange)
        return {};
    return [onChange = std::move(onChange)](const declarative::ScrollGeometry& old,
                                            const declarative::ScrollGeometry& now) {
        if (old.contentOffset.y != now.contentOffset.y)
            onChange(now.contentOffset.y);
    };
}

} // namespace

AnyView CollectionGridView::body() const {
    auto controller = loader.object();
    const bool canLoad = bool(onLoadMore);
    const bool showsRow = canLoad && controller->loading() && showLoadingIndicator;
    const double reserve = canLoad ? controller->loadMoreViewHeight() : 0;
    auto grid = *this;
    return AnyView(declarative::GeometryReader([grid, controller, showsRow,
                                                reserve](const declarative::GeometryProxy& proxy) {
               const double viewport = proxy.size().height;
               const double width = std::max(0.0, proxy.size().width - 2 * grid.horizontalContentPadding);
               std::function<void(const declarative::GeometryProxy&)> onScroll;
               if (grid.onLoadMore) {
                   onScroll = [controller, load = grid.onLoadMore, space = grid.coordinateSpace,
                               viewport](const declarative::GeometryProxy& chunk) {
                       // How far the last chunk's bottom edge lies below the visible bottom
                       // edge: negative once the view shows the reserve below the cards.
                       const Rect inScroll = chunk.frame(declarative::CoordinateSpace::named(space));
                       controller->postDistance(inScroll.maxY() - viewport, load);
                   };
               }
               AnyView cards(UnifiedCollectionContent{{},
                                                      grid.cards,
                                                      grid.minItemWidth,
                                                      grid.maxItemWidth,
                                                      grid.spacing,
                                                      grid.chunkSize,
                                                      width,
                                                      grid.layout.get(),
                                                      std::move(onScroll)});
               cards = cards.padding(declarative::edgesHorizontal, grid.horizontalContentPadding)
                           .padding(declarative::edgeBottom, grid.bottomContentPadding + reserve);
               if (grid.scrollContentDecoration)
                   cards = grid.scrollContentDecoration(std::move(cards));
               std::vector<AnyView> stack;
               if (grid.headerContent)
                   stack.push_back(*grid.headerContent);
               stack.push_back(std::move(cards));
               if (showsRow) {
                   AnyView row =
                       AnyView(declarative::HStack(
                                   declarative::VerticalAlignment::center, std::nullopt,
                                   {AnyView(GridLoadingIndicator{}),
                                    AnyView(declarative::Text(uiLocalizedString("Loading more...")))
                                        .font(declarative::Font::caption())
                                        .foregroundColor(declarative::Color::hierarchical(1))}))
                           .padding()
                           .background(AnyView(
                               declarative::GeometryReader([controller](const declarative::GeometryProxy& p) {
                                   const double height = p.size().height;
                                   return AnyView(declarative::Color::clear()).onAppear([controller, height] {
                                       controller->setLoadMoreViewHeight(height);
                                   });
                               })));
                   stack.push_back(
                       AnyView(declarative::VStack(declarative::HorizontalAlignment::center, std::nullopt,
                                                   {AnyView(declarative::Spacer()), std::move(row)})));
               }
               auto scroll = declarative::ScrollView(declarative::Axes::vertical, true,
                                                     AnyView(declarative::VStack(std::move(stack))));
               if (auto action = scrollOffsetAction(grid.onScrollOffsetChange))
                   scroll = scroll.onScrollGeometryChange(std::move(action));
               AnyView scrolled = AnyView(std::move(scroll)).coordinateSpace(grid.coordinateSpace);
               scrolled = pausesCardHoverWhileScrolling(std::move(scrolled));
               return SoftScrollEdgeModifier{}.body(std::move(scrolled));
           }))
        .onAppear([controller, cards = cards, load = onLoadMore] {
            if (cards->empty())
                controller->startLoad(load);
        });
}

AnyView CollectionGridContentView::body() const {
    const double w = width >= 0 ? width : 0;
    return AnyView(UnifiedCollectionContent{
                       {}, cards, minItemWidth, maxItemWidth, spacing, chunkSize, w, layout, {}})
        .frame(w, std::nullopt, declarative::Alignment::topLeading());
}

} // namespace marivolt
