// The delegate's links: which of the opened URLs is handled, links that wait for the normal
// launch, and the operations that carry out library, display-settings, wallpaper and component
// gallery links.
#include "Marivolt/Shell/Launch/AppDelegate.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/ComponentGallery/ComponentGallery.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/ui/Alert.hpp"
// Last: the screen's headers reach Qt, whose "slots" macro the model headers above must not meet.
#include "Marivolt/LibraryScreen/Screen/LibraryView.hpp"

namespace marivolt {

namespace core = platform::core;
using platform::foundation::URL;
using platform::ui::Alert;

namespace {

// The English text itself is the lookup key in the "Localizable" table, so rewording a literal at
// a call site also changes which entry is looked up.
std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english, "Localizable");
}

// Rethrows the stored exception to learn its type. The pointer must not be null, since rethrowing
// a null one is undefined; the caller passes it only after a catch has filled it. The handler for
// LocalizedError stands first so that its user-facing text is preferred over what().
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Tries the texts in order and stops at the first one that both parses as a URL and is accepted by
// the parser. Texts that fail either step are skipped silently, and an empty list gives nothing.
template <class Link, class Parse>
std::optional<Link> firstLink(const std::vector<std::string>& urls, Parse parse) {
    for (const auto& text : urls) {
        if (auto url = URL::parse(text)) {
            if (auto link = parse(*url))
                return link;
        }
    }
    return std::nullopt;
}

} // namespace

// At most one link is carried out per call. The kind decides before the position does: for a
// wallpaper link followed by a library link, the library link is handled and the wallpaper link is
// dropped. A null windowController_ means that the main window is not made yet, so the link is
// stored; a later link of the same kind overwrites the stored one.
void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    if (auto link = firstLink<LibraryItemLink>(urls, &LibraryItemLink::fromURL)) {
        if (!windowController_)
            pendingLibraryItemLink_ = *link;
        else
            openLibraryItem(*link);
    } else if (auto settings = firstLink<DisplaySettingsLink>(urls, &DisplaySettingsLink::fromURL)) {
        if (!windowController_)
            pendingDisplaySettingsLink_ = *settings;
        else
            showDisplaySettings(*settings);
    } else if (auto wallpaper = firstLink<GalleryWallpaperLink>(urls, &GalleryWallpaperLink::fromURL)) {
        if (!windowController_)
            pendingGalleryWallpaperLink_ = *wallpaper;
        else
            openGalleryWallpaper(*wallpaper);
    } else if (auto chosen = firstLink<std::string>(urls, &AppDelegate::catalogWallpaperOfLink)) {
        if (!windowController_)
            pendingCatalogWallpaper_ = *chosen;
        else
            chooseCatalogWallpaper(*chosen);
    } else if (auto gallery = firstLink<ComponentGalleryLink>(urls, &ComponentGalleryLink::fromURL)) {
        if (!windowController_)
            pendingComponentGalleryLink_ = *gallery;
        else
            showComponentGallery(*gallery);
    }
    // Runs for every call, also when no URL was recognized, and comes last so that a link stored
    // above is already in its pending field if the recovery launch now turns into a normal one.
    finishRecoveryLaunchIfNeeded();
}

// The window is brought up before the router is asked for the route. The log line then reads route
// and tab back from the router, so it reports what the router settled on and not merely what the
// link asked for.
void AppDelegate::showDisplaySettings(const DisplaySettingsLink& link) {
    environment_.activate();
    showMainWindow();
    auto& router = *services().router();
    router.showDisplaySettings(link.display);
    const auto tab = router.requestedSettingsTab.get();
    pelwarn::AppLogger::info("Showing " + router.currentBaseRoute.get().id() + " (tab " +
                                 (tab ? std::string(rawValue(*tab)) : std::string("none")) + ") for " +
                                 (link.display ? link.display->uuidString() : std::string("no display")),
                             "AppDelegate", "showDisplaySettings(for:)", __LINE__);
}

// Resolves the link against the library, then takes one of four ways out: wait for the seeding,
// say that the wallpaper is missing, ask about removal, or navigate. It can run twice for one
// link, because the wait ends in a second call with the same link.
void AppDelegate::openLibraryItem(const LibraryItemLink& link) {
    environment_.activate();
    showMainWindow();
    // Wherever a show link leads, the Library inspects the wallpaper when it shows it next (also
    // one that the library does not hold yet, such as the default wallpaper before its seeding).
    if (link.action == LibraryItemLink::Action::show)
        LibraryShowRequest::shared().request(link.marivoltID);
    std::shared_ptr<Marivolt> marivolt;
    // A lookup that throws is treated like one that finds nothing, so the user gets the "isn't in
    // your Library" message or the wait for the seeding, not an error.
    try {
        marivolt = services().library()->fetchMarivolt(link.marivoltID);
    } catch (...) {
        marivolt = nullptr;
    }
    if (!marivolt && services().isAwaitingDefaultMarivoltSeeding()) {
        // A link at launch can come before the default wallpaper is in the library: it is looked
        // up again once the seeding has run, and only then said to be missing.
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // The callback holds the delegate weakly, so waiting does not keep it alive, and holds its
        // own copy of the link, because the reference parameter may be gone by the time the
        // seeding ends.
        services().afterDefaultMarivoltSeeding([weak, link] {
            if (auto self = weak.lock())
                self->openLibraryItem(link);
        });
        return;
    }
    if (!marivolt) {
        auto alert = std::make_shared<Alert>();
        alert->messageText = localized("This wallpaper isn’t in your Library");
        alert->informativeText = localized("It may have been removed already.");
        showAlert(std::move(alert));
        return;
    }
    // Removal is decided before any navigation, so a remove link leaves the current route as it is
    // while the question is shown.
    if (link.action == LibraryItemLink::Action::remove) {
        confirmLibraryRemoval(marivolt);
        return;
    }
    // The record name is sent through the same URL parser that opened links use, so only names it
    // accepts lead to the detail screen. A wallpaper without a record name, or with one the parser
    // refuses, falls through to the Library route below.
    if (auto recordName = marivolt->recordID()) {
        if (auto url = URL::parse("marivolt://wallpaper/" + *recordName)) {
            if (auto wallpaper = GalleryWallpaperLink::fromURL(*url)) {
                openGalleryWallpaper(*wallpaper);
                return;
            }
        }
    }
    services().router()->navigate(BrowserRoute::library());
}

// Only builds and shows the question; the deletion starts in the completion, and only for the
// Remove button. The completion holds the wallpaper strongly, so it stays alive while the alert is
// open.
void AppDelegate::confirmLibraryRemoval(const std::shared_ptr<Marivolt>& marivolt) {
    auto alert = std::make_shared<Alert>();
    alert->alertStyle = Alert::Style::warning;
    alert->messageText =
        localized("Remove “") + marivolt->title().value_or("") + localized("” from your Library?");
    alert->informativeText = localized("It’s also removed from your playlists.");
    // Remove has to be added first: the completion recognizes it as firstButton, so swapping the
    // two buttons would make Cancel delete.
    auto& remove = alert->addButton(localized("Remove"));
    remove.hasDestructiveAction = true;
    // Return is taken from Remove and given to Cancel below, so that pressing it by reflex keeps
    // the wallpaper.
    remove.keyEquivalent = "";
    auto& cancel = alert->addButton(localized("Cancel"));
    cancel.keyEquivalent = "\r";
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    showAlert(std::move(alert), [weak, marivolt](long response) {
        auto self = weak.lock();
        if (!self || response != platform::ui::ModalResponse::firstButton)
            return;
        // Deletion and queue removal both work by identifier. A wallpaper without one gets a new
        // UUID, which is also written to the model so that both sides agree on it.
        auto identifier = marivolt->identifier();
        if (!identifier) {
            identifier = platform::foundation::UUID().uuidString();
            marivolt->setIdentifier(identifier);
        }
        auto& container = self->services();
        // The account session is read when the user confirms and travels with the task, so a later
        // change of account does not alter which session this deletion is given. Without a profile
        // manager it stays empty.
        std::optional<UserProfileAccountSession> session;
        if (container.profileManager())
            session = container.profileManager()->accountSession();
        // The task gets its own copies of the services and the two hooks. It can therefore finish
        // the deletion even if the delegate is gone by then; only the failure alert needs the
        // delegate.
        auto services = self->services_;
        auto deleteFromLibrary = self->environment_.deleteFromLibrary;
        auto removeFromQueues = self->environment_.removeFromPlaybackQueues;
        core::spawnOnMain([weak, services, deleteFromLibrary, removeFromQueues, id = *identifier,
                           session]() -> core::Task<void> {
            std::exception_ptr failure;
            try {
                auto deleting = deleteFromLibrary ? deleteFromLibrary(id, session)
                                                  : services->deleteFromLibrary(id, session);
                co_await std::move(deleting);
            } catch (...) {
                failure = std::current_exception();
            }
            // The playback queues are touched only after the deletion succeeded, so a failed
            // removal leaves the wallpaper queued as well as in the library. This stands outside
            // the try, so an error from the queues is not shown as a failed deletion.
            if (!failure) {
                if (removeFromQueues)
                    removeFromQueues(id);
                else
                    PlayerManager::shared()->removeItem(id);
                co_return;
            }
            const std::string description = describe(failure);
            pelwarn::AppLogger::error("Failed to remove " + id + " from the Library: " + description,
                                      "AppDelegate", "confirmLibraryRemoval(of:)", __LINE__);
            if (auto self = weak.lock()) {
                auto error = std::make_shared<Alert>();
                error->alertStyle = Alert::Style::warning;
                error->messageText = description;
                self->showAlert(std::move(error));
            }
        });
    });
}

// Unlike the other links, this one does not bring up the main window, as the gallery has a window
// of its own. An empty page means the first page.
void AppDelegate::showComponentGallery(const ComponentGalleryLink& link) {
    environment_.activate();
    pelwarn::AppLogger::info("Opening the component gallery at " + (link.page.empty()
                                                                        ? std::string("its first page")
                                                                        : "\"" + link.page + "\""),
                             "AppDelegate", "showComponentGallery(_:)", __LINE__);
    if (environment_.showComponentGallery) {
        environment_.showComponentGallery(link);
        return;
    }
    // The marivolt:: prefix is needed, because the member function of the same name hides the free
    // one. The current window is passed in and the result stored, so the field follows whichever
    // window is in use.
    componentGallery_ =
        marivolt::showComponentGallery(componentGallery_, services().catalogManager(), link.page);
}

// The newest link wins: a fetch still running for an earlier link is cancelled before the next one
// starts. The window appears at once, and the detail screen follows when the record has arrived.
void AppDelegate::openGalleryWallpaper(const GalleryWallpaperLink& link) {
    environment_.activate();
    showMainWindow();
    if (galleryWallpaperTask_.isValid())
        galleryWallpaperTask_.cancel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto fetch = environment_.fetchWallpaperRecord;
    if (!fetch) {
        auto* manager = &services().cloudKitManager();
        fetch = [manager](platform::cloud::RecordID id) {
            return record(manager->database(), std::move(id), CloudKitRequestPolicy::interactive);
        };
    }
    galleryWallpaperTask_ = core::spawnOnMain([weak, fetch,
                                               recordName = link.recordName]() -> core::Task<void> {
        // A catch handler cannot contain co_await, so the handlers only note the outcome in these
        // flags and the rest is done after the try block.
        bool cancelled = false;
        bool failed = false;
        try {
            // No temporaries inside the awaited expression: they would live across the suspension.
            platform::cloud::RecordID id(recordName);
            auto fetching = fetch(std::move(id));
            auto fetched = co_await std::move(fetching);
            // A fetch may complete although its task was cancelled meanwhile. Without this check
            // its late record would navigate away from the wallpaper of a newer link.
            co_await core::checkCancellation();
            // A missing record and one of another type end the same way, as an error that leads to
            // the alert below. The type must be checked before MarivoltRecord wraps the record for
            // the route.
            if (!fetched || fetched->recordType() != MarivoltRecord::recordType)
                throw GalleryWallpaperOpenError();
            if (auto self = weak.lock())
                self->services().router()->navigate(BrowserRoute::marivoltDetail(MarivoltRecord(fetched)));
        } catch (const core::CancellationError&) {
            cancelled = true;
        } catch (...) {
            failed = true;
        }
        if (!failed && !cancelled && (co_await core::taskIsCancelled()))
            cancelled = true;
        if (cancelled || !failed)
            co_return;
        if (auto self = weak.lock()) {
            auto alert = std::make_shared<Alert>();
            alert->alertStyle = Alert::Style::warning;
            alert->messageText = localized("Wallpaper Unavailable");
            alert->informativeText =
                localized("This wallpaper couldn’t be opened. Check your internet connection and try again.");
            alert->addButton(localized("OK"));
            self->showAlert(std::move(alert));
        }
    });
}

// ---- Catalog wallpapers chosen by their link ----

std::optional<std::string> AppDelegate::catalogWallpaperOfLink(const URL& url) {
    // Gallery links are ruled out first, so a URL never counts as both kinds, whichever order a
    // caller tests them in.
    if (GalleryWallpaperLink::fromURL(url))
        return std::nullopt; // a gallery link opens the wallpaper's detail screen
    const auto& components = url.components();
    const auto& scheme = components.scheme();
    // Scheme and host are compared exactly, and an absent host fails the comparison too.
    if (!scheme || *scheme != "marivolt" ||
        components.percentEncodedHost() != std::optional<std::string>("wallpaper"))
        return std::nullopt;
    if (components.percentEncodedUser() || components.percentEncodedPassword() || components.port() ||
        components.percentEncodedQuery() || components.percentEncodedFragment())
        return std::nullopt;
    const auto& path = components.percentEncodedPath();
    // The path needs its slash and at least one character more: "/" has size 1 and is refused,
    // while "/dunes" has size 6 and leaves "dunes".
    if (path.size() < 2 || path.front() != '/')
        return std::nullopt;
    std::string name = path.substr(1);
    // The name is checked as it stands in the URL, still percent-encoded, so an escape such as
    // "%20" counts as three of the 64 characters. A further slash is not cut off but stays in the
    // name for the identifier check to judge.
    if (name.size() > 64 || !platform::foundation::isSafeIdentifier(name))
        return std::nullopt;
    return name;
}

namespace {

// Plays a library wallpaper mirrored on every display, as the default wallpaper's first start
// does: the mirrored queue holds it alone. (The library's play picks one display's player or the
// selected surface; a wallpaper chosen by its link is for every display.)
void playMirrored(const Library& library, Marivolt& marivolt) {
    // Checked before the player is touched, so a wallpaper whose files are not available throws
    // and leaves the current playback unchanged.
    if (library.hasLocalAsset(marivolt) != LocalAssetStatus::available)
        throw LibraryError::unavailableAsset(marivolt.title().value_or(""), false);
    const auto player = PlayerManager::shared();
    // All changes are made on a local copy and reach the player in the single commit at the end,
    // so it never sees a half-changed configuration. Settings not assigned here keep their values.
    PlayerConfiguration configuration = player->configuration.get();
    configuration.playbackState = PlaybackState::playing;
    configuration.mode = DisplayMode::mirrored;
    PlayerQueue queue;
    queue.items = {library.playlistItem(marivolt)};
    // The new queue inherits the playback mode of the one it replaces, so this must be read before
    // the assignment below overwrites it.
    queue.playbackMode = configuration.mirrored.playbackMode;
    configuration.mirrored = std::move(queue);
    // A fresh identifier marks this as a new request, even when the same wallpaper is chosen twice
    // and the rest of the configuration is equal.
    configuration.playbackRequestID = platform::foundation::UUID();
    player->commit(configuration);
}

// The download into the library (whose failures the catalog manager shows itself), then the
// playback; what the playback throws is thrown.
core::Task<void> playFromLibrary(std::shared_ptr<AppServices> services, std::string recordName) {
    auto library = services->library();
    auto catalog = services->catalogManager();
    if (!library || !catalog)
        throw GalleryWallpaperOpenError();
    // A wallpaper already in the library skips the download and goes straight to playback, so
    // choosing it again needs no catalog transfer.
    auto marivolt = library->fetchMarivolt(recordName);
    if (!marivolt) {
        pelwarn::AppLogger::info("Downloading " + recordName + " into the library", "AppDelegate",
                                 "chooseCatalogWallpaper(_:)", __LINE__);
        auto download = catalog->startDownload(recordName);
        auto downloaded = download.value();
        co_await std::move(downloaded);
        // The first lookup was made before the download and found nothing, so the library has to
        // be asked again for the new entry.
        marivolt = library->fetchMarivolt(recordName);
        // Ending normally here, without throwing, keeps the caller from putting its own alert on
        // top of the one already shown.
        if (!marivolt) {
            pelwarn::AppLogger::warning(recordName + " did not reach the library", "AppDelegate",
                                        "chooseCatalogWallpaper(_:)", __LINE__);
            co_return; // the download's failure was shown
        }
    }
    playMirrored(*library, *marivolt);
    pelwarn::AppLogger::info("Playing " + recordName + " from the library on every display", "AppDelegate",
                             "chooseCatalogWallpaper(_:)", __LINE__);
}

} // namespace

// Starts the choice as a task and keeps its handle, so that a second link can cancel the first.
// The handle is empty until the first choice, hence the check before cancelling.
void AppDelegate::chooseCatalogWallpaper(const std::string& recordName) {
    environment_.activate();
    showMainWindow();
    if (catalogChoiceTask_.isValid())
        catalogChoiceTask_.cancel();
    auto choose = environment_.chooseCatalogWallpaper;
    if (!choose) {
        // Called for its effect on services_, which the next line copies. That strong copy keeps
        // the services alive through a download, even if the delegate goes away.
        services();
        choose = [container = services_](std::string name) {
            return playFromLibrary(container, std::move(name));
        };
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The name is captured by value, because the parameter is a reference that need not outlive
    // this call, while the task runs on after it.
    catalogChoiceTask_ = core::spawnOnMain([weak, choose, recordName]() -> core::Task<void> {
        bool failed = false;
        try {
            auto chosen = choose(recordName);
            co_await std::move(chosen);
        } catch (const core::CancellationError&) {
            co_return;
        } catch (const std::exception& error) {
            pelwarn::AppLogger::warning("Could not choose " + recordName + ": " + error.what(), "AppDelegate",
                                        "chooseCatalogWallpaper(_:)", __LINE__);
            failed = true;
        }
        // The delegate is locked only after the wait, so the task does not keep it alive
        // meanwhile. Without it there is nobody to show the alert, and the failure stays in the
        // log alone.
        auto self = weak.lock();
        if (!failed || !self)
            co_return;
        auto alert = std::make_shared<Alert>();
        alert->alertStyle = Alert::Style::warning;
        alert->messageText = localized("Wallpaper Unavailable");
        alert->informativeText =
            localized("This wallpaper couldn’t be opened. Check your internet connection and try again.");
        alert->addButton(localized("OK"));
        self->showAlert(std::move(alert));
    });
}

} // namespace marivolt
