// The panel view's sections: the now-playing header and its actions, the surface tiles and the
// details card, the queue page (options, header, list), the transport row and the footer.

#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "MarivoltWallpaper/MenuBar/AnimatableSystemFont.hpp"
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"
#include "MarivoltWallpaper/MenuBar/QueueRow.hpp"
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"
#include "Platform/graphics/FileImage.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::HorizontalAlignment;
using declarative::Image;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

// A dimension given as nullopt is left unset, so the symbol decides that side itself. The option
// controls use this with a fixed width of 42 and no height, while the header and transport symbols
// fix both sides.
AnyView symbol(const std::string& name, double size, int weight, std::optional<double> frameWidth,
               std::optional<double> frameHeight) {
    return AnyView(Image::systemName(name)).font(Font::system(size, weight)).frame(frameWidth, frameHeight);
}

// hoverFill depends on whether the label already draws a background. The heart and the transport
// buttons have none and pass true; the option and footer buttons bring their own capsule or circle
// and pass false.
AnyView panelButton(AnyView label, std::function<void()> action, PanelButtonStyle::Shape shape,
                    bool hoverFill) {
    return declarative::buttonStyle(declarative::Button(std::move(label), std::move(action)),
                                    PanelButtonStyle{shape, hoverFill});
}

// The capsule the queue page's options wear: dark on a light capsule while active.
AnyView optionChrome(AnyView control, bool active, bool disabled) {
    // One capsule serves as both the fill and the content shape, so the area that takes clicks
    // matches the drawn shape, padding included.
    declarative::Capsule capsule;
    capsule.style = declarative::RoundedCornerStyle::continuous;
    // Order matters here: the padding comes before the background, so the capsule is drawn around
    // the padded control and not tightly around its symbol.
    auto view =
        control.foregroundColor(active ? Color::black().opacity(0.85) : Color::primary())
            .padding(declarative::edgesVertical, 9)
            .padding(declarative::edgesHorizontal, 12)
            .background(capsule.fill(active ? Color::white().opacity(0.78) : Color::primary().opacity(0.12)))
            .contentShape(AnyShape(capsule));
    // panelEnabled takes the opposite sense of this function's flag, hence the negation. It wraps
    // the finished chrome, so the capsule is part of what gets disabled.
    return panelEnabled(view, !disabled);
}

// The footer buttons' circle: light while active, else a thin material with a faint rim.
AnyView footerChrome(AnyView label, bool active) {
    // The callers pass labels of 20 by 20 points, so the 8 points of padding give a circle 36
    // points across (20 + 2 × 8). A label of another size would break the even row of footer
    // circles.
    auto view = label.foregroundColor(active ? Color::black().opacity(0.85) : Color::primary()).padding(8);
    AnyView background =
        active ? declarative::Circle{}.fill(Color::white().opacity(0.78))
               : declarative::materialFill(AnyShape(declarative::Circle{}), declarative::Material::ultraThin)
                     .overlay(declarative::Circle{}.strokeBorder(Color::white().opacity(0.12), 0.5));
    // The content shape makes the circle the click target, so the corners of the square frame
    // around it do not react.
    return view.background(background).contentShape(AnyShape(declarative::Circle{}));
}

// The borderless style leaves the label's own look in charge, so these menus can wear the same
// chrome as the plain buttons beside them.
AnyView menuControl(AnyView label, std::vector<declarative::MenuElement> items) {
    return AnyView(declarative::Menu(std::move(label), std::move(items)).borderlessButton());
}

} // namespace

// ---- Header ----

AnyView MenuBarPanelView::nowPlayingTitle(bool compact) const {
    // A wallpaper's title is shown verbatim because it is data, while the text for an empty player
    // is a localization key. Passing a title through the key initializer would look it up as a
    // translation.
    const auto playing = model->nowPlaying.get();
    auto title =
        animatableSystemFont(AnyView(playing ? Text::verbatim(playing->title)
                                             : Text(declarative::LocalizedStringKey("No Wallpaper"))),
                             compact ? 14 : 20, compact ? FontWeight::semibold : FontWeight::bold)
            .lineLimit(1);
    auto status =
        animatableSystemFont(AnyView(Text::verbatim(statusText())), compact ? 11.5 : 12, FontWeight::medium)
            .foregroundColor(Color::secondaryLabel())
            .lineLimit(1);
    // A group adds no layout of its own, so the container decides how title and status are
    // arranged. nowPlayingHeader puts them in a leading vertical stack.
    return AnyView(declarative::Group({title, status}));
}

// The help text and the accessibility label carry the meaning here, since the visible label is
// just an ellipsis symbol.
AnyView MenuBarPanelView::wallpaperActionsMenu() const {
    auto label = symbol("ellipsis", 15, FontWeight::bold, 32, 32);
    auto menu = menuControl(label, wallpaperActionsItems()).fixedSize();
    menu = declarative::help(menu, panelText("Wallpaper Actions"));
    return declarative::accessibilityLabel(menu, panelText("Wallpaper Actions"));
}

// Returns a group of title block, spacer, optional heart and optional actions menu, to be placed
// in a horizontal container by the caller. The compact form changes sizes and spacing but keeps
// the same children in the same order.
AnyView MenuBarPanelView::nowPlayingHeader(bool compact) const {
    auto titles = AnyView(
        declarative::VStack(HorizontalAlignment::leading, compact ? 1 : 2, {nowPlayingTitle(compact)}));
    // The texts are served first; the space takes what they leave.
    std::vector<AnyView> children{
        declarative::accessibilityElement(titles, declarative::AccessibilityChildBehavior::combine)
            .layoutPriority(1),
        AnyView(declarative::Spacer(0))};
    // The button actions capture this shared pointer, so the model stays alive as long as a button
    // that may still call it. shared_from_this requires the model to be owned by a shared_ptr
    // already.
    auto m = model.get().shared_from_this();
    if (m->canFavorite()) {
        const bool favorite = m->isFavorite.get();
        auto heart = symbol(favorite ? "heart.fill" : "heart", 17, FontWeight::semibold, 32, 32)
                         .foregroundColor(favorite ? Color::pink() : Color::primary());
        // The transition belongs to the symbol itself, so a change between the outlined and the
        // filled heart is shown as a replacement inside an unchanged button.
        heart = declarative::contentTransition(heart, declarative::ContentTransition::symbolReplace());
        auto button = panelButton(
            heart, [m] { m->toggleFavorite(); }, PanelButtonStyle::Shape::circle(), true);
        // The help text names what a click will do, while the accessibility label stays "Favorite"
        // and the selected trait reports the state. Putting the state in the label as well would
        // announce it twice.
        button =
            declarative::help(button, panelText(favorite ? "Remove from Favorites" : "Add to Favorites"));
        button = declarative::accessibilityLabel(button, panelText("Favorite"));
        if (favorite)
            button =
                declarative::accessibilityAddTraits(button, declarative::AccessibilityTraits::isSelected);
        children.push_back(button);
    }
    // The actions work on the wallpaper now playing, so the menu is left out when there is none.
    if (m->nowPlaying.get())
        children.push_back(wallpaperActionsMenu());
    return AnyView(declarative::Group(std::move(children)));
}

// ---- Surface tiles and the details card ----

std::vector<AnyView> MenuBarPanelView::surfaceTiles(bool named) const {
    // Builds one tile per surface, in the model's order. The named flag is handed on to the tiles;
    // surfaceTilesGrid sets it for its large layout.
    std::vector<AnyView> cells;
    const auto current = model->surface.get();
    // The callbacks run after this function has returned, so they hold a copy of the view rather
    // than this. The surface's id is copied for the same reason, because the loop variable is a
    // reference.
    auto self = *this;
    auto hovered = hoveredSurface;
    for (const auto& surface : model->surfaces.get()) {
        const auto id = surface.id;
        auto tile = AnyView(SurfaceTile(
            surface, named, current && *current == id, [self, id] { self.goToSurface(id); }, store()));
        // Leaving clears the hover just when this tile still owns it. Moving from A to B may
        // report B's entry before A's exit; by then the stored id is B, so A's exit changes
        // nothing and B's details stay up.
        tile = declarative::onHover(tile, [hovered, id](bool inside) {
            if (inside)
                hovered.set(id);
            else if (hovered.get() && *hovered.get() == id)
                hovered.set(std::nullopt); // a neighbour entered first keeps the pointer
        });
        // Publishes the tile's bounds under its surface id, so whoever reads the preference can
        // find the hovered tile's rectangle, which surfaceDetailsCard needs as its tile argument.
        tile = tile.anchorPreference<SurfaceTileBounds>(
            [id](declarative::Anchor<platform::graphics::Rect> anchor) {
                return SurfaceTileBounds::Value{{id, anchor}};
            });
        // The identity comes from the surface and not from its position, so when a display is
        // added or removed the remaining tiles keep their own view state.
        cells.push_back(tile.id(id.stringValue()));
    }
    return cells;
}

// The layout thresholds here are repeated in topInset, which reserves the height for this grid.
// Changing the tile size, the column count or the limit of four means changing both.
AnyView MenuBarPanelView::surfaceTilesGrid() const {
    const auto count = model->surfaces.get().size();
    // With no display or a single one there is nothing to choose between, so no space is taken.
    if (count < 2)
        return AnyView(declarative::EmptyView());
    // Two or three surfaces get three columns of 96 points, 3 × 96 + 2 × 6 = 300 wide; from four
    // on there are six columns of 44, 6 × 44 + 5 × 6 = 294 wide. Both therefore fit a panel of
    // nearly the same width, and a seventh surface starts a second row.
    const bool large = count < 4;
    using declarative::GridItem;
    std::vector<GridItem> columns(large ? 3 : 6, GridItem{GridItem::Size::fixed(large ? 96 : 44), 6, {}});
    auto grid =
        AnyView(declarative::LazyVGrid(columns, HorizontalAlignment::leading, 6, surfaceTiles(large)));
    // The contain behaviour keeps the tiles as separate elements inside a container named
    // "Displays"; combining them would leave a screen reader with one element for several buttons.
    grid = declarative::accessibilityElement(grid, declarative::AccessibilityChildBehavior::contain);
    grid = declarative::accessibilityLabel(grid, panelText("Displays"));
    return grid.fixedSize().padding(14);
}

// Builds the hover card for one surface and places it below its tile. The tile rectangle and
// areaWidth must be in the coordinates of the area the card is laid over, as the position is a
// plain offset from that area's top leading corner.
AnyView MenuBarPanelView::surfaceDetailsCard(const MenuBarPanelModel::Surface& surface,
                                             platform::graphics::Rect tile, double areaWidth) const {
    std::vector<AnyView> lines{
        AnyView(Text::verbatim(surface.title)).font(Font::system(12, FontWeight::semibold)).lineLimit(2)};
    // The coverage line appears for shared surfaces alone. detailsCardIdealWidth makes the same
    // choice, so a line added here has to be measured there too.
    if (surface.isShared)
        lines.push_back(AnyView(Text::verbatim(surface.coverage))
                            .font(Font::system(11))
                            .foregroundColor(Color::secondaryLabel())
                            .lineLimit(2));
    if (auto playing = detailsPlayingLine(surface))
        lines.push_back(AnyView(Text::verbatim(*playing))
                            .font(Font::system(11))
                            .foregroundColor(Color::secondaryLabel())
                            .lineLimit(2));
    auto stack = AnyView(declarative::VStack(HorizontalAlignment::leading, 3, lines)).padding(10);
    // Its ideal width when that fits, else 220 points with the texts wrapped.
    const bool fits = detailsCardIdealWidth(surface) <= areaWidth;
    auto card =
        fits ? stack.fixedSize()
             : stack.frame(detailsCardWidth, std::nullopt, Alignment::leading()).fixedSize(false, true);
    // Background and shadow go on before the offset, so they move together with the card.
    card = declarative::materialBackground(
        card, declarative::Material::regular,
        AnyShape(declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous)));
    card = declarative::shadow(card, Color::black().opacity(0.25), 8, 0, 3);
    const auto origin = detailsCardOrigin(tile, areaWidth);
    // The outer frame fills the area and pins the card to its top leading corner, which makes the
    // offset count from there. With the default centre alignment the same offset would land
    // elsewhere.
    return card.offset(origin.x, origin.y)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = Alignment::topLeading()})
        .transition(declarative::AnyTransition::opacity());
}

// Measures the strings surfaceDetailsCard shows, with the same fonts: 12 semibold for the title
// and 11 for the rest. If a font changes in one place and not in the other, the choice between the
// two card widths becomes wrong.
double MenuBarPanelView::detailsCardIdealWidth(const MenuBarPanelModel::Surface& surface) {
    auto measure = [](const std::string& text, Font font) {
        declarative::TextStyle style;
        style.font = font;
        return declarative::measureText(Text::verbatim(text), style, std::nullopt).width;
    };
    double widest = measure(surface.title, Font::system(12, FontWeight::semibold));
    if (surface.isShared)
        widest = std::max(widest, measure(surface.coverage, Font::system(11)));
    if (auto playing = detailsPlayingLine(surface))
        widest = std::max(widest, measure(*playing, Font::system(11)));
    // The 20 points are the card's padding of 10 on both sides, so a widest line of 150 points
    // gives 170.
    return widest + 20;
}

// ---- Queue page ----

AnyView MenuBarPanelView::optionsRow() const {
    auto m = model.get().shared_from_this();
    const auto state = optionState();
    // These values are read once while the row is built, and the actions capture them. A click
    // therefore sends the opposite of what the button was showing, even if the model has changed
    // in the meantime.
    const bool shuffled = m->isShuffled.get(), looping = m->isLooping.get();
    auto shuffle = panelButton(
        symbol("shuffle", 13, FontWeight::semibold, 42, std::nullopt),
        [m, shuffled] {
            // Shuffling belongs to a surface, so without a current one the click does nothing.
            // Repeat below takes no surface, which is why its title speaks of all wallpapers when
            // there are several displays.
            if (auto surface = m->surface.get())
                m->playerManager()->setShuffled(!shuffled, *surface);
        },
        PanelButtonStyle::Shape::capsule(), false);
    shuffle = optionChrome(shuffle, shuffled, state.shuffleDisabled);
    shuffle = declarative::help(shuffle, panelText("Shuffle"));
    shuffle = declarative::accessibilityLabel(shuffle, panelText("Shuffle"));
    if (shuffled)
        shuffle = declarative::accessibilityAddTraits(shuffle, declarative::AccessibilityTraits::isSelected);

    auto repeat = panelButton(
        symbol("repeat", 13, FontWeight::semibold, 42, std::nullopt),
        [m, looping] { m->playerManager()->setLooping(!looping); }, PanelButtonStyle::Shape::capsule(),
        false);
    repeat = optionChrome(repeat, looping, state.repeatDisabled);
    repeat = declarative::help(repeat, repeatTitle());
    repeat = declarative::accessibilityLabel(repeat, repeatTitle());
    if (looping)
        repeat = declarative::accessibilityAddTraits(repeat, declarative::AccessibilityTraits::isSelected);

    const auto mode = m->playbackMode.get();
    auto playEach =
        menuControl(symbol(mode.symbolName(), 13, FontWeight::semibold, 42, std::nullopt), playEachItems());
    // Play-each and speed choose among several values and have no on or off state, so they are
    // drawn inactive. Their current value reaches assistive technology through the accessibility
    // value.
    playEach = optionChrome(playEach, false, state.playEachDisabled);
    playEach = declarative::help(playEach, panelText("Play Each Wallpaper: ") + mode.label());
    playEach = declarative::accessibilityLabel(playEach, panelText("Play Each Wallpaper"));
    playEach =
        declarative::accessibilityValue(playEach, declarative::LocalizedStringKey::verbatim(mode.label()));

    // The label is computed once and used for both the visible text and the accessibility value,
    // so the two agree. Digits of equal width keep the text steady as the speed changes.
    const auto speedLabel = PlaybackSpeed::label(m->speed.get());
    auto speed = menuControl(AnyView(Text::verbatim(speedLabel))
                                 .font(Font::system(12, FontWeight::semibold).monospacedDigit())
                                 .frame(42, std::nullopt),
                             speedItems());
    speed = optionChrome(speed, false, state.speedDisabled);
    speed = declarative::help(speed, panelText("Playback Speed"));
    speed = declarative::accessibilityLabel(speed, panelText("Playback Speed"));
    speed = declarative::accessibilityValue(speed, declarative::LocalizedStringKey::verbatim(speedLabel));

    // Going by the widths set here, a control takes 42 plus 12 on either side, so 66 points, and
    // the row takes 4 × 66 + 3 × 8 = 288. A longer symbol or label has to fit its 42 points.
    return AnyView(declarative::HStack(VerticalAlignment::center, 8, {shuffle, repeat, playEach, speed}));
}

// queueListForm picks one of three forms. Two return at once, and the code after the switch builds
// the scrolling rows.
AnyView MenuBarPanelView::queueList() const {
    const auto entries = model->queue.get();
    switch (queueListForm(queueOpened.get(), model->showsQueue.get(), entries.empty())) {
    case QueueListForm::placeholder:
        // A clear colour fills the space offered to it, so the page keeps its layout while the
        // rows have not been asked for yet.
        return AnyView(Color::clear());
    case QueueListForm::emptyText:
        // The unlimited frame takes the whole list area and centres the text in it.
        return AnyView(Text::verbatim(emptyQueueText()))
            .font(Font::system(12))
            .foregroundColor(Color::secondaryLabel())
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity});
    case QueueListForm::rows:
        break;
    }
    auto m = model.get().shared_from_this();
    auto artworkStore = store();
    // Rows are matched by entry id between updates, so ids have to be unique within the queue;
    // with duplicates, rows could be mixed up. The play action keeps its own copy of the entry.
    auto rows = declarative::ForEach(
        entries, [](const MenuBarPanelModel::QueueEntry& entry) { return entry.id; },
        [m, artworkStore](const MenuBarPanelModel::QueueEntry& entry) {
            return AnyView(QueueRow(
                entry, [m, entry] { m->play(entry); }, artworkStore));
        });
    // The lazy stack creates rows as they come into view, which keeps a long queue cheap to open.
    auto stack = AnyView(declarative::LazyVStack(HorizontalAlignment::center, 2, {AnyView(rows)}))
                     .padding(declarative::edgesVertical, 6);
    declarative::ScrollView scroll(declarative::Axes::vertical, stack);
    scroll.showsIndicators = false;
    // Negative padding lets the list reach 8 points past the page's content on both sides, while
    // the header and the options keep their margins.
    auto list = AnyView(scroll).padding(declarative::edgesHorizontal, -8);
    // As a mask, the colours count by opacity: black shows the list and clear hides it. In a list
    // 400 points high, rows fade in over the top 32 points (0.08) and fade out over the bottom 60
    // (from 0.85 to 1).
    auto fade = declarative::styleView(declarative::LinearGradient{
        declarative::Gradient(
            {{Color::clear(), 0}, {Color::black(), 0.08}, {Color::black(), 0.85}, {Color::clear(), 1}}),
        declarative::UnitPoint::top(), declarative::UnitPoint::bottom()});
    return declarative::mask(list, fade);
}

AnyView MenuBarPanelView::queuePage() const {
    std::vector<AnyView> header{
        AnyView(Text::verbatim(model->queueTitle.get())).font(Font::system(13, FontWeight::bold))};
    if (auto subtitle = model->queueSubtitle.get())
        header.push_back(AnyView(Text::verbatim(*subtitle))
                             .font(Font::system(11.5))
                             .foregroundColor(Color::secondaryLabel())
                             .lineLimit(1));
    // Title and subtitle are combined into a single element, so they are read together and the
    // header trait added next applies to both.
    auto queueHeader = declarative::accessibilityElement(
        AnyView(declarative::VStack(HorizontalAlignment::leading, 2, std::move(header))),
        declarative::AccessibilityChildBehavior::combine);
    queueHeader =
        declarative::accessibilityAddTraits(queueHeader, declarative::AccessibilityTraits::isHeader);
    // The clear first child keeps a band 50 points high free at the top of the page. With the
    // stack's spacing of 12, the options row starts at 62 points.
    return AnyView(
        declarative::VStack(HorizontalAlignment::leading, 12,
                            {AnyView(Color::clear())
                                 .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity})
                                 .frame(std::nullopt, 50),
                             optionsRow(), queueHeader, queueList()}));
}

// ---- Transport ----

std::vector<AnyView> MenuBarPanelView::transportControls() const {
    // The buttons are returned as separate views, so the caller decides on the row around them.
    // Skipping goes through the view's own skip, which is why those actions hold a copy of the
    // view, whereas play and pause need the model alone.
    auto self = *this;
    auto m = model.get().shared_from_this();
    // Applies the same steps to the three buttons, so the title serves as both help text and
    // accessibility label.
    auto make = [&](const std::string& name, double size, double frame, std::function<void()> action,
                    bool enabled, const std::string& title) {
        auto button = panelButton(symbol(name, size, FontWeight::semibold, frame, frame), std::move(action),
                                  PanelButtonStyle::Shape::circle(), true);
        button = panelEnabled(button, enabled);
        button = declarative::help(button, title);
        return declarative::accessibilityLabel(button, title);
    };
    // Paused and stopped both show the play symbol. playPauseTitle tells them apart in words when
    // there are several displays.
    const bool playing = m->playbackState.get() == PlaybackState::playing;
    return {make(
                "backward.fill", 17, 42, [self] { self.skip(false); }, m->canGoBack.get(),
                panelText("Previous Wallpaper")),
            make(
                playing ? "pause.fill" : "play.fill", 32, 58, [m] { m->playerManager()->togglePlayback(); },
                m->hasPlayback.get(), playPauseTitle()),
            make(
                "forward.fill", 17, 42, [self] { self.skip(true); }, m->canGoForward.get(),
                panelText("Next Wallpaper"))};
}

// ---- Footer ----

std::vector<AnyView> MenuBarPanelView::footer() const {
    auto m = model.get().shared_from_this();
    auto self = *this;
    // The close callback is copied into the action, which may run after this view value is gone.
    // It may be empty, so it is tested before the call.
    auto closePanel = close;
    auto openApplication = [m, closePanel] {
        if (closePanel)
            closePanel();
        m->openApp();
    };
    // The image has to be made resizable first; otherwise the frame would reserve 20 by 20 points
    // while the icon kept its own size.
    auto icon = AnyView(Image::referencing(platform::graphics::FileImage::byReferencing(m->appIcon()))
                            .resizable()
                            .interpolation(declarative::Interpolation::high))
                    .frame(20, 20);
    auto open =
        panelButton(footerChrome(icon, false), openApplication, PanelButtonStyle::Shape::circle(), false);
    open = declarative::help(open, panelText("Open Marivolt"));
    open = declarative::accessibilityLabel(open, panelText("Open Marivolt"));

    const bool shows = m->showsQueue.get();
    // Read once here and used twice, for the badge animation and for the page change, so both
    // follow the same setting.
    const bool reduced = *reduceMotion;
    auto badgeSymbol = queueBadgeSymbol();
    auto list = symbol("list.bullet", 12, FontWeight::semibold, 20, 20);
    auto queueLabel = footerChrome(list, shows);
    // The badge shows that the queue plays in a special way while the queue page is hidden. With
    // the page open, its options row already shows this.
    if (!shows && badgeSymbol) {
        // The offset pushes the badge out past the top trailing edge of the circle. The transition
        // starts from a tiny scale and not from zero, because a zero scale has no inverse
        // transform.
        auto badge = AnyView(Image::systemName(*badgeSymbol))
                         .font(Font::system(9, FontWeight::bold))
                         .frame(18, 18)
                         .background(declarative::Circle{}.fill(Color::primary().opacity(0.2)))
                         .offset(6, -8)
                         .transition(declarative::AnyTransition::scale(0.00001).combined(
                             declarative::AnyTransition::opacity()));
        // The badge is hidden from assistive technology because the button's accessibility value,
        // queueModeText, says the same in words.
        queueLabel = queueLabel.overlay(declarative::accessibilityHidden(badge), Alignment::topTrailing());
    }
    // The badge symbol is the value the animation watches, so changes of badge use this spring.
    // With reduced motion there is no animation and the badge simply switches.
    queueLabel = queueLabel.animation(
        reduced ? std::nullopt
                : std::optional<declarative::Animation>(declarative::Animation::spring(0.3, 0.7)),
        badgeSymbol.value_or(std::string()));
    auto queue = panelButton(
        queueLabel,
        [self, reduced] {
            // toggleQueue is the same call on both paths; the setting decides whether the
            // resulting layout change is animated.
            if (reduced)
                self.toggleQueue();
            else
                declarative::withAnimation(declarative::Animation::spring(0.42, 0.86),
                                           [&] { self.toggleQueue(); });
        },
        PanelButtonStyle::Shape::circle(), false);
    queue = declarative::help(queue, panelText(shows ? "Hide Queue" : "Show Queue"));
    queue = declarative::accessibilityLabel(queue, panelText("Queue"));
    queue =
        declarative::accessibilityValue(queue, declarative::LocalizedStringKey::verbatim(queueModeText()));
    if (shows)
        queue = declarative::accessibilityAddTraits(queue, declarative::AccessibilityTraits::isSelected);

    auto settings = menuControl(footerChrome(symbol("gearshape", 14, FontWeight::semibold, 20, 20), false),
                                settingsItems());
    settings = declarative::help(settings, panelText("Settings"));
    settings = declarative::accessibilityLabel(settings, panelText("Settings"));
    // Order matters: the spacer, at least 4 points long, pushes the application button to the
    // leading side and the queue and settings buttons to the trailing side.
    return {open, AnyView(declarative::Spacer(4)), queue, settings};
}

} // namespace marivolt::wallpaper
