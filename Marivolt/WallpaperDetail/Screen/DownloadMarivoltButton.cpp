/*
 * Turns the library's fetched entity, the running download and a missing-video flag into one
 * button whose look and click follow from the same facts. The view hands its model to a
 * StateObject through a factory and calls start() when it appears. From then on the fetch results,
 * the download list, the current operation's fraction and the application's activation feed the
 * model, and appearance() reads the outcome back. Starting a download returns nothing here: the
 * new state comes round through those subscriptions, which hold the model weakly.
 */
#include "Marivolt/WallpaperDetail/Screen/DownloadMarivoltButton.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"
#include "Marivolt/PlaybackControls/PlayMenu.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlaylistsScreen/PlaybackViewRuntime.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"

#include <cmath>

namespace marivolt {

namespace dv = platform::declarative;
namespace core = platform::core;
using dv::AnyView;

// The order of the tests is the rule. With local version 2 and catalog version 3 the button says
// "Update"; if the video is missing as well it says "Download", and while an operation runs it
// says "Cancel" whatever else holds. performPrimaryAction() follows the same order, so a change
// here needs the same change there.
DownloadButtonAppearance downloadButtonAppearance(bool hasOperation, const std::optional<std::int64_t>& localVersion,
                                                  bool needsDownloadAgain, std::int64_t catalogVersion) {
    if (hasOperation)
        return {DownloadButtonState::downloading, "Cancel", "stop.fill"};
    // Has to come before the version test, which dereferences localVersion.
    if (!localVersion)
        return {DownloadButtonState::notInLibrary, "Download", "arrowshape.down.fill"};
    if (needsDownloadAgain)
        return {DownloadButtonState::videoMissing, "Download", "arrowshape.down.fill"};
    // A local version equal to or above the catalog's is not outdated: local 4 against catalog 3
    // falls through to "Play Marivolt".
    if (*localVersion < catalogVersion)
        return {DownloadButtonState::outdated, "Update", "arrow.triangle.2.circlepath"};
    return {DownloadButtonState::ready, "Play Marivolt", "play.fill"};
}

// ---- Progress views -------------------------------------------------------------------------

dv::Path TrimmedCircle::path(const dv::Rect& rect) const {
    dv::Path out;
    // The ends may come in either order and may lie outside the circle: 0.75 to 0.25 draws the
    // same arc as 0.25 to 0.75, and an end of 1.4 counts as 1.
    const double start = std::clamp(std::min(from, to), 0.0, 1.0);
    const double end = std::clamp(std::max(from, to), 0.0, 1.0);
    // An empty arc gives an empty path, so a download at 0 shows no arc, not even the dot that
    // round line caps would make of a zero-length stroke.
    if (end <= start)
        return out;
    // The shorter side sets the radius, so in a rectangle that is not square the circle stays
    // round and centred.
    const double radius = std::min(rect.size.width, rect.size.height) / 2;
    const platform::graphics::Point centre{rect.origin.x + rect.size.width / 2,
                                           rect.origin.y + rect.size.height / 2};
    auto at = [&](double angle) {
        return platform::graphics::Point{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    };
    // Cubic pieces of at most a quarter turn each (y grows downwards, so growing angles go
    // clockwise on screen).
    const double a0 = start * 2 * M_PI;
    const double a1 = end * 2 * M_PI;
    // A fifth of a turn is 0.8 quarters and takes one piece, 0.3 of a turn is 1.2 quarters and
    // takes two, a full turn takes four. The 1e-9 absorbs rounding, so that a quarter computed as
    // slightly more than 1 does not become two pieces. The lower limit of 1 keeps the division
    // below from dividing by zero when the arc is tiny.
    const int pieces = std::max(1, int(std::ceil((a1 - a0) / (M_PI / 2) - 1e-9)));
    const double step = (a1 - a0) / pieces;
    // The length of the Bézier handles as a fraction of the radius, for a piece of `step` radians.
    // For a quarter turn it is 4/3 · tan(22.5°), about 0.552.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    out.moveTo(at(a0));
    for (int i = 0; i < pieces; ++i) {
        const double s = a0 + i * step, e = s + step;
        const auto p0 = at(s), p3 = at(e);
        // Each handle lies on the circle's tangent, forwards from the piece's start and backwards
        // from its end, so neighbouring pieces join without a corner. With radius 10 and a quarter
        // turn from angle 0, c1 is 10 to the right of the centre and about 5.52 below it.
        const platform::graphics::Point c1{p0.x - k * radius * std::sin(s), p0.y + k * radius * std::cos(s)};
        const platform::graphics::Point c2{p3.x + k * radius * std::sin(e), p3.y - k * radius * std::cos(e)};
        out.cubicTo(c1, c2, p3);
    }
    // The path stays open, so stroking it draws the arc without a chord back to its start.
    return out;
}

dv::Color downloadProgressColor(DownloadButtonStyle style) {
    return style == DownloadButtonStyle::detail ? dv::Color::white() : dv::Color::primary();
}

AnyView CircularProgressView::body() const {
    const dv::Color colour = downloadProgressColor(style);
    dv::StrokeStyle track = dv::StrokeStyle::width(lineWidth);
    track.lineCap = dv::LineCap::butt;
    dv::StrokeStyle arc = dv::StrokeStyle::width(lineWidth);
    arc.lineCap = dv::LineCap::round;
    // The clamped value is also the animation's key below, so a fraction that moves from 1.0 to
    // 1.2 starts no new animation.
    const double clamped = std::clamp(progress, 0.0, 1.0);
    // TrimmedCircle starts at the rightmost point, hence the quarter turn back to the top: at 0.25
    // the arc runs from the top to the right. The track is drawn first, so the arc covers it.
    return AnyView(dv::ZStack({dv::Circle().stroke(colour.opacity(0.3), track),
                               TrimmedCircle(0, clamped)
                                   .stroke(colour, arc)
                                   .rotationEffect(dv::Angle::degrees(-90))
                                   .animation(dv::Animation::linear(0.1), clamped)}));
}

AnyView IndeterminateProgressView::body() const {
    dv::StrokeStyle arc = dv::StrokeStyle::width(lineWidth);
    arc.lineCap = dv::LineCap::round;
    const bool spinning = *isAnimating;
    // A copy of the state handle for the callback, which runs after this body has returned.
    auto animating = isAnimating;
    // A full turn ends in the position it began in, so the endless repeat shows no jump.
    return TrimmedCircle(0, 0.2)
        .stroke(downloadProgressColor(style), arc)
        .rotationEffect(dv::Angle::fromRadians(spinning ? 2 * M_PI : 0))
        .animation(dv::Animation::linear(1).repeatForever(false), spinning)
        .onAppear([animating] {
            // The turn begins on the next turn of the main executor, so that it animates from
            // the resting position the view appeared in.
            core::MainExecutor::shared().post([animating] { animating.set(true); });
        });
}

// ---- Model ----------------------------------------------------------------------------------

DownloadButtonModel::Services DownloadButtonModel::Services::shared() {
    Services services;
    services.library = AppServices::shared()->library();
    // The catalog manager is asked for at the time of use, and those uses cope with a null answer.
    // The library and the player manager are taken once, here.
    services.catalogManager = [] { return CatalogManager::current(); };
    services.playerManager = PlayerManager::shared();
    services.hasChoices = [] { return PlayOnMenuItems::hasChoices(); };
    services.presentError = [](const std::exception& error) { presentPlaybackError(error); };
    return services;
}

// Uses `new` because the constructor is private and std::make_shared could not reach it. The model
// must be owned by a shared_ptr, since start() and followOperation() rely on weak_from_this().
std::shared_ptr<DownloadButtonModel> DownloadButtonModel::make(std::string marivoltId, Services services) {
    return std::shared_ptr<DownloadButtonModel>(new DownloadButtonModel(std::move(marivoltId), std::move(services)));
}

// Prepares the fetch but neither runs it nor subscribes to anything: weak_from_this() is still
// empty while a constructor runs, so that work waits for start(). `services.library` must not be
// null, as it is dereferenced here.
DownloadButtonModel::DownloadButtonModel(std::string marivoltId, Services services)
    : marivoltId_(std::move(marivoltId)), services_(std::move(services)) {
    // The entity whose record name is the wallpaper's, in the library's main context; the
    // request's empty sort list becomes the controller's default order.
    auto request =
        Marivolt::fetchRequest().where("recordID == %@", {platform::store::PredicateArgument(marivoltId_)});
    fetchController = FetchController<Marivolt>::make(std::move(request), services_.library->dataStore()->context());
}

DownloadButtonModel::~DownloadButtonModel() = default;

std::shared_ptr<Marivolt> DownloadButtonModel::localEntity() const {
    auto results = fetchController->results();
    return results.empty() ? nullptr : results.front();
}

void DownloadButtonModel::start() {
    if (started_)
        return;
    started_ = true;
    // The fetch comes before the flag, because refreshNeedsDownloadAgain() looks at the entity the
    // fetch has found.
    fetchController->performFetch();
    refreshNeedsDownloadAgain();
    std::weak_ptr<DownloadButtonModel> weak = weak_from_this();
    resultsSubscription_ = fetchController->resultsPublisher().sink([weak](const auto&) {
        if (auto self = weak.lock()) {
            // The entity (or its version) may have changed even when the flag does not.
            self->objectWillChange.send(platform::reactive::Void{});
            self->refreshNeedsDownloadAgain();
        }
    });
    // Without a catalog manager there is no download list to follow; the button then works from
    // the library alone.
    if (auto catalog = services_.catalogManager ? services_.catalogManager() : nullptr) {
        downloadsSubscription_ = catalog->downloadManager()->downloadsPublisher().sink(
            [weak](const DownloadManager::Operations& downloads) {
                if (auto self = weak.lock())
                    self->followDownloads(downloads);
            });
    }
    // Video files can come or go while another application is in front without any fetch result
    // changing, so the flag is computed again on activation.
    activeSubscription_ = platform::foundation::NotificationCenter::defaultCenter()
                              .publisher(platform::ui::Application::didBecomeActiveNotification)
                              .sink([weak](const auto&) {
                                  auto refresh = [weak] {
                                      if (auto self = weak.lock())
                                          self->refreshNeedsDownloadAgain();
                                  };
                                  // The model belongs to the main thread, so a notification that
                                  // arrives on another one is passed over to the main executor.
                                  if (core::MainExecutor::isMainThread())
                                      refresh();
                                  else
                                      core::MainExecutor::shared().post(refresh);
                              });
}

void DownloadButtonModel::refreshNeedsDownloadAgain() {
    bool missing = false;
    if (auto entity = localEntity())
        missing = services_.library->hasLocalAsset(*entity) == LocalAssetStatus::downloadable;
    // Assigning a published value tells the observers, so an unchanged flag is not written and
    // causes no needless redraw.
    if (needsDownloadAgain.get() != missing)
        needsDownloadAgain = missing;
}

// Receives the whole list of downloads, other wallpapers' included, and picks out the one filed
// under this record name. No entry means that nothing runs for it, and the stored operation
// becomes null.
void DownloadButtonModel::followDownloads(const std::map<std::string, std::shared_ptr<DownloadOperation>>& downloads) {
    auto found = downloads.find(marivoltId_);
    std::shared_ptr<DownloadOperation> next = found == downloads.end() ? nullptr : found->second;
    const auto current = operation.get();
    // The same operation is not stored again; a different one (by its identity) is.
    const bool same = (!next && !current) || (next && current && next->id() == current->id());
    if (same)
        return;
    // The new operation must be stored before followOperation(), which reads it from there. The
    // flag is refreshed last, since the start or end of a download can change whether the video is
    // there.
    operation = next;
    followOperation();
    refreshNeedsDownloadAgain();
}

void DownloadButtonModel::followOperation() {
    // The old subscription is dropped first, so that a replaced operation can no longer write its
    // fraction into `progress`.
    fractionSubscription_ = {};
    auto running = operation.get();
    if (!running)
        return; // the last fraction stays, unseen
    std::weak_ptr<DownloadButtonModel> weak = weak_from_this();
    fractionSubscription_ = running->fractionCompletedPublisher().sink([weak](const std::optional<double>& value) {
        auto self = weak.lock();
        if (self && self->operation.get() && self->progress.get() != value)
            self->progress = value;
    });
}

void DownloadButtonModel::startDownload() {
    auto catalog = services_.catalogManager ? services_.catalogManager() : nullptr;
    if (!catalog)
        return;
    // The download runs on its own; the button learns of it through the download manager's list
    // and of its end through the fetch.
    catalog->startDownload(marivoltId_);
}

// Acts in the order of the state table: cancel what runs, download what is absent, download again
// what is outdated or lacks its video, and otherwise play.
void DownloadButtonModel::performPrimaryAction(std::int64_t catalogVersion, const std::function<bool()>& onDownload) {
    if (operation.get()) {
        if (auto catalog = services_.catalogManager ? services_.catalogManager() : nullptr)
            catalog->downloadManager()->cancel(marivoltId_);
        return;
    }
    auto entity = localEntity();
    if (!entity) {
        // The veto is asked just for a wallpaper that is not in the library; updates and repeated
        // downloads go ahead without it. An empty function counts as consent.
        if (onDownload && !onDownload())
            return;
        startDownload();
        return;
    }
    const bool outdated = entity->version() < catalogVersion;
    if (!outdated && !needsDownloadAgain.get()) {
        refreshNeedsDownloadAgain();
        play(entity);
        return;
    }
    startDownload();
}

// The common path of the play variants. A null entity does nothing, and the flag is refreshed
// first so that the button shows a video that has gone missing even if playing then fails.
void DownloadButtonModel::playOn(const std::shared_ptr<Marivolt>& entity,
                                 const std::optional<platform::foundation::UUID>& display,
                                 const std::optional<SurfaceTarget>& surfaces, const std::optional<SurfaceID>& surface) {
    if (!entity)
        return;
    refreshNeedsDownloadAgain();
    // Errors end here, so the click handlers need no handling of their own; without presentError
    // they are dropped silently.
    try {
        services_.library->play(*entity, display, surfaces, surface, services_.playerManager);
    } catch (const std::exception& error) {
        if (services_.presentError)
            services_.presentError(error);
    }
}

void DownloadButtonModel::play(const std::shared_ptr<Marivolt>& entity) {
    playOn(entity, std::nullopt, std::nullopt, std::nullopt);
}

void DownloadButtonModel::play(const std::shared_ptr<Marivolt>& entity, const SurfaceID& surface) {
    playOn(entity, std::nullopt, std::nullopt, surface);
}

void DownloadButtonModel::useOnLockScreen(const std::shared_ptr<Marivolt>& entity,
                                          const std::optional<platform::foundation::UUID>& display) {
    playOn(entity, display, SurfaceTarget::lockScreen, std::nullopt);
}

// ---- Button ---------------------------------------------------------------------------------

DownloadMarivoltButton::DownloadMarivoltButton(std::string id, std::int64_t version, DownloadButtonStyle s,
                                               std::function<bool()> veto, DownloadButtonModel::Services services)
    : marivoltId(std::move(id)), catalogVersion(version), style(s), onDownload(std::move(veto)),
      model([id = marivoltId, services = std::move(services)] { return DownloadButtonModel::make(id, services); }) {}

// The factory returns the given model instead of making one, so the caller and the button share
// its state.
DownloadMarivoltButton::DownloadMarivoltButton(std::string id, std::int64_t version, DownloadButtonStyle s,
                                               std::function<bool()> veto, std::shared_ptr<DownloadButtonModel> made)
    : marivoltId(std::move(id)), catalogVersion(version), style(s), onDownload(std::move(veto)),
      model([made] { return made; }) {}

DownloadButtonAppearance DownloadMarivoltButton::appearance() const {
    auto entity = model->localEntity();
    return downloadButtonAppearance(model->operation.get() != nullptr,
                                    entity ? std::optional<std::int64_t>(entity->version()) : std::nullopt,
                                    model->needsDownloadAgain.get(), catalogVersion);
}

AnyView DownloadMarivoltButton::label() const {
    const auto look = appearance();
    const bool inspector = style == DownloadButtonStyle::inspector;
    const bool downloading = look.state == DownloadButtonState::downloading;
    // While downloading, the symbol is made transparent rather than left out: it still takes its
    // room in the stack beneath the indicator.
    std::vector<AnyView> symbol{AnyView(dv::Image::systemName(look.symbolName))
                                    .font(dv::Font::system(inspector ? 14 : 16, dv::FontWeight::semibold))
                                    .opacity(downloading ? 0 : 1)};
    if (downloading) {
        const auto fraction = model->progress.get();
        AnyView indicator = fraction ? AnyView(CircularProgressView(*fraction, style, 2))
                                     : AnyView(IndeterminateProgressView(style, 2));
        symbol.push_back(indicator.frame(16, 16));
    }
    const bool modern = platform::system::OperatingSystemVersion::current().majorVersion >= 26;
    // The inspector's title is always 14 points; the detail style's is 16 from system version 26
    // on and 14 before.
    const double titleSize = inspector || !modern ? 14 : 16;
    AnyView stack = AnyView(dv::HStack(
        dv::VerticalAlignment::center, 8,
        {AnyView(dv::ZStack(std::move(symbol))),
         AnyView(dv::Text(dv::LocalizedStringKey(look.title))).font(dv::Font::system(titleSize, dv::FontWeight::semibold))}));
    // The detail style brings no background of its own and leaves that to the button style set
    // around it.
    if (!inspector)
        return stack.foregroundColor(dv::Color::white());
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    // The frames come before the background, so the background and the outline cover the full
    // width and the height of 36, not just the text.
    return stack.foregroundColor(dv::Color::primary())
        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity})
        .frame(std::nullopt, 36)
        .background(LibraryInspectorPlayControl::playButtonBackground())
        .overlay(capsule.strokeBorder(dv::Color::primary().opacity(0.15), 1));
}

AnyView DownloadMarivoltButton::body() const {
    auto state = model.object();
    const bool inspector = style == DownloadButtonStyle::inspector;
    const auto self = *this;
    AnyView control;
    auto entity = state->localEntity();
    // The menu needs both a playable wallpaper and somewhere to choose; in the other cases a plain
    // button performs whatever the state calls for.
    if (canPlay() && state->services().hasChoices && state->services().hasChoices()) {
        // The play actions do nothing once the model is gone. They play the entity that was
        // fetched when this body was built.
        std::weak_ptr<DownloadButtonModel> weak = state;
        PlayOnMenuItems items{[weak, entity](const SurfaceID& surface) {
                                  if (auto m = weak.lock())
                                      m->play(entity, surface);
                              },
                              [weak, entity](const std::optional<platform::foundation::UUID>& display) {
                                  if (auto m = weak.lock())
                                      m->useOnLockScreen(entity, display);
                              }};
        control = AnyView(PlayMenu(
            [weak, entity] {
                if (auto m = weak.lock())
                    m->play(entity);
            },
            [items] { return items.elements(); }, [self] { return self.label(); }));
    } else {
        control = AnyView(dv::Button(label(), [self] { self.performPrimaryAction(); }));
    }
    // The inspector's label draws its own capsule, so the button must add no decoration.
    if (inspector)
        control = dv::buttonStyle(std::move(control), dv::PlainButtonStyle{});
    // May run at each appearance; start() returns at once after the first.
    return control.onAppear([state] { state->start(); });
}

} // namespace marivolt
