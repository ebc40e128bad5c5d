#include "Marivolt/LibraryScreen/Screen/LibraryView.hpp"

#include "Marivolt/BrowseScreen/FilterChip.hpp"
#include "Marivolt/BrowseScreen/SearchFieldRepresentable.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryQuickLookOverlay.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryItemViewWrapper.hpp"
#include "Marivolt/LibraryScreen/Screen/LibrarySearchToolbarLayout.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryToolbar.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltUI/Grids/UnifiedGridView.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;
using dv::FlexibleFrame;

namespace {

constexpr const char* contentSpace = "library-content";

dv::Animation quickLookSpring() {
    return dv::Animation::spring(0.4, 0.85, 0);
}

LibrarySelectionState::ClickModifier currentClickModifier() {
    const auto* event = platform::ui::Window::currentEvent();
    if (!event)
        return LibrarySelectionState::ClickModifier::none;
    if (event->modifierFlags & platform::ui::ModifierFlags::command)
        return LibrarySelectionState::ClickModifier::command;
    if (event->modifierFlags & platform::ui::ModifierFlags::shift)
        return LibrarySelectionState::ClickModifier::shift;
    return LibrarySelectionState::ClickModifier::none;
}

} // namespace

// Of this file alone, though not in an unnamed namespace: the grid's type names it, and the
// grid's reload task would hold a type without linkage.
namespace library_view_detail {

// One cell of the grid. The grid's description holds one of these per matching item, but the
// lazy grid builds only the cells in and near view: the card is made in the body, so a keystroke
// that changes the matches builds cards for the built cells only, not for every match. A cell
// compares equal to the one before while its item and what it shows of the screen's state are
// the same, so a built cell that only moved to another place is not built again. The card shows
// the wallpaper's title as the store has it now, so the title its body last showed is kept and
// compared with the store's too: a renamed wallpaper's cell is built again. The grid makes a
// cell only for the places it builds, and compares it there with the one built before.
struct LibraryGridCell : dv::View<LibraryGridCell> {
    std::weak_ptr<LibraryScreenModel> screen;
    std::shared_ptr<const LibraryScreenServices> services;
    std::shared_ptr<const LibraryCellInputs> inputs;
    LibraryGridEntry entry;
    // Written by the body: the title the card was built with. Shared by the copies of a cell, so
    // the grid's copy compares with what the evaluated one showed.
    std::shared_ptr<std::optional<std::string>> shownTitle = std::make_shared<std::optional<std::string>>();

    LibraryGridCell(std::weak_ptr<LibraryScreenModel> s, std::shared_ptr<const LibraryScreenServices> v,
                    std::shared_ptr<const LibraryCellInputs> i, LibraryGridEntry e)
        : screen(std::move(s)), services(std::move(v)), inputs(std::move(i)), entry(std::move(e)) {}

    bool operator==(const LibraryGridCell& other) const {
        const std::string& id = entry.id;
        // `this` is the cell built before, `other` the new description.
        return *shownTitle && screen.lock() == other.screen.lock() && entry == other.entry &&
               **shownTitle == other.entry.item.title() &&
               inputs->capabilitiesOf(id) == other.inputs->capabilitiesOf(id) &&
               inputs->isSelected(id) == other.inputs->isSelected(id) &&
               inputs->isInMultiSelection(id) == other.inputs->isInMultiSelection(id) &&
               inputs->opacity(id) == other.inputs->opacity(id);
    }

    AnyView body() const {
        auto self = screen.lock();
        if (!self)
            return AnyView(dv::EmptyView());
        std::weak_ptr<LibraryScreenModel> weak = screen;
        const std::string id = entry.id;
        *shownTitle = entry.item.title();
        LibraryItemViewWrapper wrapper(
            entry.item, inputs->capabilitiesOf(id), inputs->isSelected(id), inputs->isInMultiSelection(id),
            [weak, id] {
                auto screen = weak.lock();
                return screen ? screen->multiSelection(id) : std::vector<std::shared_ptr<Marivolt>>{};
            },
            [weak] {
                if (auto screen = weak.lock())
                    screen->confirmDeleteSelected();
            },
            services);
        wrapper.onTap = [weak, item = entry.item] {
            if (auto screen = weak.lock())
                screen->tap(item, currentClickModifier());
        };
        AnyView view = AnyView(std::move(wrapper));
        const double opacity = inputs->opacity(id);
        return view.opacity(opacity).animation(dv::Animation::easeInOut(0.2), opacity);
    }
};

} // namespace library_view_detail

using library_view_detail::LibraryGridCell;

LibraryShowRequest& LibraryShowRequest::shared() {
    static LibraryShowRequest request;
    return request;
}

void LibraryShowRequest::request(std::string identifier) {
    pending_ = std::move(identifier);
    if (onRequest)
        if (auto id = take())
            onRequest(*id);
}

std::optional<std::string> LibraryShowRequest::take() {
    auto id = std::move(pending_);
    pending_.reset();
    return id;
}

LibraryView::LibraryView(Dependencies d)
    : dependencies(std::move(d)),
      model([parts = dependencies.parts, services = dependencies.services, made = dependencies.onModelMade] {
          auto m = LibraryScreenModel::make(parts, services);
          if (made)
              made(m);
          return m;
      }) {}

AnyView LibraryView::body() const {
    auto m = model.object();
    AnyView row = AnyView(
        dv::HStack(dv::VerticalAlignment::top, 0,
                   {content(m).frame(FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity}),
                    AnyView(dv::Color::system(platform::ui::SystemColor::separator)).frame(1, std::nullopt),
                    inspector(m)}));
    std::weak_ptr<LibraryScreenModel> weak = m;
    row = dv::toolbar(std::move(row), toolbarItems(m));
    // The empty trailing accessory that keeps the toolbar clear of the inspector column.
    row = row.background(AnyView(LibrarySearchToolbarLayout(m->services().router)).frame(0, 0));
    return row
        .onAppear([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->shown();
            std::weak_ptr<LibraryScreenModel> inner = self;
            LibraryShowRequest::shared().onRequest = [inner](const std::string& id) {
                if (auto screen = inner.lock())
                    screen->requestItem(id);
            };
            if (auto pending = LibraryShowRequest::shared().take())
                self->requestItem(*pending);
        })
        .onDisappear([weak] {
            LibraryShowRequest::shared().onRequest = nullptr;
            if (auto self = weak.lock())
                self->hidden();
        });
}

AnyView LibraryView::content(const std::shared_ptr<LibraryScreenModel>& m) const {
    std::weak_ptr<LibraryScreenModel> weak = m;
    // The area's frame in window coordinates places the section picker.
    AnyView measure = AnyView(dv::GeometryReader([weak](const dv::GeometryProxy& proxy) -> AnyView {
        const auto frame = proxy.frame(dv::CoordinateSpace::global());
        auto report = [weak](const platform::graphics::Rect& now) {
            auto self = weak.lock();
            if (self && self->gridLayout()->frame.get() != now)
                self->gridLayout()->frame = now;
        };
        return AnyView(dv::Color::clear())
            .onAppear([report, frame] { report(frame); })
            .template onChange<platform::graphics::Rect>(
                frame, [report](const platform::graphics::Rect&, const platform::graphics::Rect& now) {
                    report(now);
                });
    }));
    // The grid scrolls under the window's own title bar but starts below it, so its large title
    // shows at the top.
    AnyView below = grid(m).environment<dv::SafeAreaInsetsKey>(
        dv::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight, 0, 0, 0});
    return AnyView(dv::ZStack({below, quickLook(m)})).background(measure);
}

AnyView LibraryView::chipRow(const std::shared_ptr<LibraryScreenModel>& m) const {
    std::vector<AnyView> chips;
    std::weak_ptr<LibraryScreenModel> weak = m;
    for (const auto& chip : m->capabilityChips()) {
        chips.push_back(AnyView(FilterChip(
            chip.title, chip.isSelected,
            [weak, capability = chip.capability] {
                if (auto self = weak.lock())
                    self->toggleCapabilityFilter(capability);
            },
            chip.tooltip, chip.symbol)));
    }
    if (chips.empty())
        return AnyView(dv::EmptyView());
    return dv::accessibilityIdentifier(
        AnyView(dv::HStack(dv::VerticalAlignment::center, 6, std::move(chips))), "library-capability-chips");
}

AnyView LibraryView::grid(const std::shared_ptr<LibraryScreenModel>& m) const {
    std::weak_ptr<LibraryScreenModel> weak = m;
    // The entries of the current derivation, shared with it; MARIVOLT_LIBRARY_DERIVATION_AS_BEFORE=1
    // copies them at each evaluation, as before.
    UnifiedGridItems<LibraryGridEntry> entries;
    if (LibraryViewModel::derivesAsBefore()) {
        std::vector<LibraryGridEntry> copied;
        m->forEachSortedItem([&](const std::string& id, const LibraryItem& item) { copied.push_back({id, item}); },
                             [&](std::size_t count) { copied.reserve(count); });
        entries = std::move(copied);
    } else {
        entries = UnifiedGridItems<LibraryGridEntry>(m->sortedEntries());
    }
    const auto sort = m->viewModel()->selectedSort();
    // The items come sorted (by the sort's keys); the grid keeps their order.
    std::vector<SortOption<LibraryGridEntry>> options{{sort.title, {}}};
    auto selected = dv::Binding<SortOption<LibraryGridEntry>>::constant(options.front());
    auto services = std::make_shared<const LibraryScreenServices>(m->services());
    auto inputs = std::make_shared<const LibraryCellInputs>(m->cellInputs());
    auto cell = [weak, services, inputs](const LibraryGridEntry& entry) {
        return LibraryGridCell(weak, services, inputs, entry);
    };
    auto tapped = [weak](const LibraryGridEntry& entry) {
        if (auto self = weak.lock())
            self->tap(entry.item, currentClickModifier());
    };
    auto refresh = [vm = m->viewModel()] { return vm->refresh(); };
    const auto empty = m->emptyState();
    auto target = dv::Binding<std::optional<std::string>>::make(
        [weak] {
            auto self = weak.lock();
            return self ? self->gridScrollTarget.get() : std::nullopt;
        },
        [weak](const std::optional<std::string>& id) {
            if (auto self = weak.lock())
                self->gridScrollTarget = id;
        });
    AnyView header = chipRow(m);
    const bool hasChips = !m->capabilityChips().empty();
    UnifiedGridView<LibraryGridEntry, LibraryGridCell> page(
        std::move(entries), m->sectionTitle(), options, selected, cell, tapped, refresh,
        m->viewModel()->isLoading(), empty.icon, empty.title, empty.message, empty.actionTitle,
        [weak] {
            if (auto self = weak.lock())
                self->emptyStateAction();
        },
        [weak](int count) {
            if (auto self = weak.lock())
                self->reportColumnCount(count);
        },
        target, 0, hasChips ? std::optional<AnyView>(header) : std::nullopt);
    // The grid scrolls at each request the screen counts and leaves the target set, so a key's
    // scroll to its first match does not mark the screen for a second evaluation in the key's
    // update. MARIVOLT_LIBRARY_GRID_TARGET_CLEARED=1 has the grid clear the target once it
    // scrolled, as before.
    static const bool cleared = platform::foundation::environmentSwitch("MARIVOLT_LIBRARY_GRID_TARGET_CLEARED");
    if (!cleared)
        page.scrollRequests = [weak] {
            auto self = weak.lock();
            return self ? self->gridScrollRequests() : std::uint64_t(0);
        };
    return AnyView(std::move(page));
}

AnyView LibraryView::quickLook(const std::shared_ptr<LibraryScreenModel>& m) const {
    auto shown = m->qlState()->item();
    std::weak_ptr<LibraryScreenModel> weak = m;
    auto dismiss = [weak] {
        dv::withAnimation(quickLookSpring(), [&] {
            if (auto self = weak.lock())
                self->dismissQuickLook();
        });
    };
    AnyView layer = AnyView(dv::EmptyView());
    if (shown) {
        AnyView dim = dv::onTapGesture(AnyView(dv::Color::black().opacity(0.55)), dismiss)
                          .transition(dv::AnyTransition::opacity());
        AnyView overlay =
            AnyView(LibraryQuickLookOverlay(*shown, dismiss, 1.6, m->services().library))
                .transition(dv::AnyTransition::opacity().combined(dv::AnyTransition::scale(0.9)));
        layer = AnyView(dv::ZStack({dim, overlay}));
    }
    const std::string shownId = shown ? shown->id() : std::string();
    return layer.animation(quickLookSpring(), shownId);
}

AnyView LibraryView::inspector(const std::shared_ptr<LibraryScreenModel>& m) const {
    AnyView pane;
    std::weak_ptr<LibraryScreenModel> weak = m;
    if (auto item = m->inspectorState()->item()) {
        auto focused = dv::Binding<bool>::make(
            [weak] {
                auto self = weak.lock();
                return self && self->speedFocused.get();
            },
            [weak](const bool& value) {
                if (auto self = weak.lock())
                    self->speedFocused = value;
            });
        auto services =
            dependencies.inspector ? *dependencies.inspector : LibraryInspectorView::Services::shared();
        pane = AnyView(LibraryInspectorView(*item, focused, services)).id(dv::IdentityValue(item->id()));
    } else {
        pane = AnyView(EmptyStateView("photo.on.rectangle", libraryLocalized("No Selection"),
                                      libraryLocalized("Tap a marivolt to see its details.")));
        pane = dv::accessibilityIdentifier(std::move(pane), "library-no-selection");
    }
    // The column starts below the window's own title bar, which runs over the whole width.
    pane = pane.padding(dv::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight, 0, 0, 0});
    pane = pane.frame(FlexibleFrame{.minWidth = LibraryScreenModel::inspectorWidth,
                                    .maxWidth = LibraryScreenModel::inspectorWidth,
                                    .maxHeight = dv::infinity,
                                    .alignment = dv::Alignment::top()});
    return dv::accessibilityLabel(
        dv::accessibilityElement(std::move(pane), dv::AccessibilityChildBehavior::contain),
        dv::LocalizedStringKey("Inspector"));
}

AnyView LibraryView::createButton(const std::shared_ptr<LibraryScreenModel>& m) const {
    std::weak_ptr<Router> router = m->services().router;
    AnyView button = AnyView(dv::Button(AnyView(dv::Image::systemName("plus")), [router] {
        if (auto r = router.lock())
            r->navigate(BrowserRoute::editor());
    }));
    button = dv::help(std::move(button), dv::LocalizedStringKey("Create New Marivolt"));
    return dv::accessibilityLabel(std::move(button), dv::LocalizedStringKey("Create New Marivolt"));
}

std::vector<dv::ToolbarItem> LibraryView::toolbarItems(const std::shared_ptr<LibraryScreenModel>& m) const {
    std::weak_ptr<LibraryScreenModel> weak = m;
    std::vector<dv::ToolbarItem> items;
    items.push_back(
        {dv::ToolbarItemPlacement::automatic, AnyView(LibraryPickerLeadingSpace(m->gridLayout()))});
    items.push_back({dv::ToolbarItemPlacement::automatic, librarySectionPicker(m->viewModel())});
    // The sort menu of the grid's items.
    std::vector<dv::MenuElement> sorts;
    auto vm = m->viewModel();
    for (const auto& option : LibraryViewModel::librarySortOptions()) {
        std::weak_ptr<LibraryViewModel> weakVM = vm;
        auto entry = dv::menuButton(option.title, [weakVM, option] {
            if (auto model = weakVM.lock())
                model->setSelectedSort(option);
        });
        entry.checked = [weakVM, title = option.title] {
            auto model = weakVM.lock();
            return model && model->selectedSort().title == title;
        };
        sorts.push_back(entry.id(option.title));
    }
    items.push_back(
        {dv::ToolbarItemPlacement::primaryAction,
         AnyView(dv::Menu(AnyView(dv::Image::systemName("arrow.up.arrow.down")), std::move(sorts)))});
    AnyView field = AnyView(SearchFieldRepresentable(
                                m->searchField(), [](const std::string&) {}, {},
                                libraryLocalized("Search ") + m->sectionTitle()))
                        .frame(toolbarSearchFieldFrame());
    items.push_back({dv::ToolbarItemPlacement::primaryAction, field});
    // The way from the library to the editor, a new wallpaper from a video of the user's own: last
    // of the row, next to the inspector column.
    items.push_back({dv::ToolbarItemPlacement::primaryAction, createButton(m)});
    return items;
}

} // namespace marivolt

namespace marivolt {

LibraryView::Dependencies LibraryView::Dependencies::shared() {
    Dependencies d;
    d.services = LibraryScreenServices::shared();
    return d;
}

} // namespace marivolt
