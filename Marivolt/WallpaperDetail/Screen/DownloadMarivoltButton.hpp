#pragma once

// The one button through which a catalog wallpaper is downloaded, brought up to date, cancelled
// while it downloads and played once it is in the library. It finds out by itself what to offer:
// its fetch of the library's entity of the record name, the download manager's running operation
// of that name (with its fraction) and whether the library still has the entity's video file.
//
// The state lives in a model the button owns (made once for its identity): the fetch controller,
// the running operation, the last fraction and whether the video must be downloaded again. The
// model starts following the library and the download manager when the button comes on screen.
// Main thread only.

#include "Marivolt/Library/FetchController.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "MarivoltKit/Downloads/DownloadOperation.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class CatalogManager;
class DownloadManager;
class Library;
class PlayerManager;

enum class DownloadButtonStyle { detail, inspector };

// What the button shows, decided by the first matching row.
enum class DownloadButtonState { downloading, notInLibrary, videoMissing, outdated, ready };

struct DownloadButtonAppearance {
    DownloadButtonState state;
    const char* title;      // the localisation key
    const char* symbolName; // the symbol's name
    // By text: the same literal in two translation units need not be one address (it is not in
    // the sanitizer build, whose globals each get a redzone).
    bool operator==(const DownloadButtonAppearance& other) const {
        return state == other.state && std::strcmp(title, other.title) == 0 &&
               std::strcmp(symbolName, other.symbolName) == 0;
    }
};

// The state table: a running operation, then the local entity, the missing video and its version.
DownloadButtonAppearance downloadButtonAppearance(bool hasOperation, const std::optional<std::int64_t>& localVersion,
                                                  bool needsDownloadAgain, std::int64_t catalogVersion);

// A circle's outline from `from` to `to` (fractions of a full turn, starting at the circle's
// rightmost point and going clockwise on screen). `to` is animatable.
struct TrimmedCircle : platform::declarative::Shape<TrimmedCircle> {
    double from = 0;
    double to = 1;
    TrimmedCircle() = default;
    TrimmedCircle(double f, double t) : from(f), to(t) {}
    platform::declarative::Path path(const platform::declarative::Rect& rect) const;
    double animatableData() const { return to; }
    void setAnimatableData(double value) { to = value; }
    bool operator==(const TrimmedCircle&) const = default;
};

// The ring of a download whose fraction is known: a faint track and the arc to `progress`,
// starting at the top; a change of `progress` moves the arc linearly over 0.1 s.
struct CircularProgressView : platform::declarative::View<CircularProgressView> {
    double progress = 0;
    DownloadButtonStyle style = DownloadButtonStyle::detail;
    double lineWidth = 2;
    CircularProgressView(double p, DownloadButtonStyle s, double w) : progress(p), style(s), lineWidth(w) {}
    platform::declarative::AnyView body() const;
    bool operator==(const CircularProgressView&) const = default;
};

// The spinner of a download whose fraction is not known yet: a fifth of a circle turning once a
// second for as long as it is on screen (the turn starts when it appears).
struct IndeterminateProgressView : platform::declarative::View<IndeterminateProgressView> {
    platform::declarative::State<bool> isAnimating{false, "isAnimating"};
    DownloadButtonStyle style = DownloadButtonStyle::detail;
    double lineWidth = 2;
    IndeterminateProgressView(DownloadButtonStyle s, double w) : style(s), lineWidth(w) {}
    platform::declarative::AnyView body() const;
    bool operator==(const IndeterminateProgressView& other) const {
        return style == other.style && lineWidth == other.lineWidth;
    }
};

// The colour of the progress views: white in the detail style, the primary colour in the
// inspector's.
platform::declarative::Color downloadProgressColor(DownloadButtonStyle style);

class DownloadButtonModel : public platform::reactive::ObservableObject,
                            public std::enable_shared_from_this<DownloadButtonModel> {
public:
    // What the button works with; `shared()` takes the application's.
    struct Services {
        std::shared_ptr<Library> library;
        std::function<std::shared_ptr<CatalogManager>()> catalogManager;
        std::shared_ptr<PlayerManager> playerManager;
        std::function<bool()> hasChoices;
        std::function<void(const std::exception&)> presentError;
        static Services shared();
    };

    static std::shared_ptr<DownloadButtonModel> make(std::string marivoltId, Services services);
    ~DownloadButtonModel();

    const std::string& marivoltId() const { return marivoltId_; }
    const Services& services() const { return services_; }

    // The library's entities of the record name; empty when the wallpaper is not in the library.
    std::shared_ptr<FetchController<Marivolt>> fetchController;
    platform::reactive::Published<std::shared_ptr<DownloadOperation>> operation{*this, nullptr};
    platform::reactive::Published<std::optional<double>> progress{*this, std::nullopt};
    platform::reactive::Published<bool> needsDownloadAgain{*this, false};

    // The first fetched entity, if any.
    std::shared_ptr<Marivolt> localEntity() const;

    // The first time: fetch, look at the video, and follow the fetch, the download manager's list,
    // the operation's fraction and the application's activation. Later calls do nothing.
    void start();
    bool isStarted() const { return started_; }

    // True exactly when there is a local entity whose video is missing but can be downloaded.
    void refreshNeedsDownloadAgain();

    // The plain button's click for the catalog's version of the wallpaper.
    void performPrimaryAction(std::int64_t catalogVersion, const std::function<bool()>& onDownload);
    // Plays the entity on the default target, on one surface, or on a display's Lock Screen; a
    // failure goes to presentError.
    void play(const std::shared_ptr<Marivolt>& entity);
    void play(const std::shared_ptr<Marivolt>& entity, const SurfaceID& surface);
    void useOnLockScreen(const std::shared_ptr<Marivolt>& entity,
                         const std::optional<platform::foundation::UUID>& display);

private:
    DownloadButtonModel(std::string marivoltId, Services services);
    void startDownload();
    void followDownloads(const std::map<std::string, std::shared_ptr<DownloadOperation>>& downloads);
    void followOperation();
    void playOn(const std::shared_ptr<Marivolt>& entity, const std::optional<platform::foundation::UUID>& display,
                const std::optional<SurfaceTarget>& surfaces, const std::optional<SurfaceID>& surface);

    std::string marivoltId_;
    Services services_;
    bool started_ = false;
    platform::reactive::AnyCancellable resultsSubscription_;
    platform::reactive::AnyCancellable downloadsSubscription_;
    platform::reactive::AnyCancellable fractionSubscription_;
    platform::reactive::AnyCancellable activeSubscription_;
};

struct DownloadMarivoltButton : platform::declarative::View<DownloadMarivoltButton> {
    std::string marivoltId;
    std::int64_t catalogVersion = 0;
    DownloadButtonStyle style = DownloadButtonStyle::detail;
    // Asked before a first download; false vetoes it. The screens of this application give none.
    std::function<bool()> onDownload;
    platform::declarative::StateObject<DownloadButtonModel> model;

    DownloadMarivoltButton(std::string marivoltId, std::int64_t catalogVersion, DownloadButtonStyle style,
                           std::function<bool()> onDownload = {},
                           DownloadButtonModel::Services services = DownloadButtonModel::Services::shared());

    // Over a model made by the caller (tests and previews keep a handle on it).
    DownloadMarivoltButton(std::string marivoltId, std::int64_t catalogVersion, DownloadButtonStyle style,
                           std::function<bool()> onDownload, std::shared_ptr<DownloadButtonModel> model);

    // The state, text and symbol of the model as it is now.
    DownloadButtonAppearance appearance() const;
    bool canPlay() const { return appearance().state == DownloadButtonState::ready; }
    void performPrimaryAction() const { model->performPrimaryAction(catalogVersion, onDownload); }

    platform::declarative::AnyView label() const;
    platform::declarative::AnyView body() const;
    bool operator==(const DownloadMarivoltButton& other) const {
        return marivoltId == other.marivoltId && catalogVersion == other.catalogVersion && style == other.style;
    }
};

} // namespace marivolt
