/*
 * Loads the library screen's items and keeps them current. A load posts a fetch to the main
 * executor; its results come back through a subscription to filterMarivolts, which either lists
 * them directly or starts the favourites task, which joins local matches with records from the
 * cloud database. Both ways end in setItems, and the published list then drives the capabilities.
 * The selected section is read when results arrive, not when the fetch is asked for. Starting a
 * favourites load cancels the one before it, so an overtaken load does not replace a newer list.
 */
#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"

#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/reactive/TimingOperators.hpp"

#include <set>

namespace marivolt {

namespace {
using platform::core::MainExecutor;
namespace core = platform::core;

std::string sectionName(LibrarySection section) {
    return std::string(library_section::rawValue(section));
}
void info(const std::string& line) {
    pelwarn::AppLogger::info(line);
}
} // namespace

std::shared_ptr<LibraryViewModel> LibraryViewModel::make(Environment environment) {
    std::shared_ptr<LibraryViewModel> model(new LibraryViewModel(std::move(environment)));
    // Subscribing has to wait until a shared_ptr owns the model: inside the constructor
    // weak_from_this() would be empty, and the callbacks would find no model to call.
    model->observeChanges();
    return model;
}

std::shared_ptr<LibraryViewModel> LibraryViewModel::make() {
    return make(Environment{});
}

LibraryViewModel::LibraryViewModel(Environment environment)
    : environment_(std::move(environment)), selectedSort_(*this, librarySortOptions().front()),
      selectedSection_(*this, preferences().librarySelectedSection().get()) {
    auto context = environment_.context ? environment_.context
                                        : AppServices::shared()->library()->dataStore()->context();
    fetchController_ =
        FetchController<Marivolt>::make(libraryFetchRequest(), context, std::string("LibraryView"));
}

LibraryViewModel::~LibraryViewModel() {
    // A running load holds the model itself, so the task found here has either not entered its
    // load or has already finished it.
    if (favoritesLoadTask_)
        favoritesLoadTask_->cancel();
}

ProfileManager& LibraryViewModel::profileManager() const {
    return environment_.profileManager ? *environment_.profileManager
                                       : *AppServices::shared()->profileManager();
}
platform::cloud::Database& LibraryViewModel::database() const {
    return environment_.database ? *environment_.database : CloudKitManager::shared().database();
}
AppPreferences& LibraryViewModel::preferences() const {
    return environment_.preferences ? *environment_.preferences : AppPreferences::shared();
}

platform::store::TypedFetchRequest<Marivolt> LibraryViewModel::libraryFetchRequest() {
    auto request = Marivolt::fetchRequest();
    request.sortedBy("insertedAt", false);
    return request;
}

void LibraryViewModel::resetFetchRequest() {
    auto fresh = libraryFetchRequest();
    // The controller's own request is changed in place, so the controller and the subscription
    // made to its results stay in use.
    auto& current = fetchController_->fetchedResultsController->fetchRequest();
    current.predicate = fresh.predicate;
    current.sortDescriptors = fresh.sortDescriptors;
}

void LibraryViewModel::setSelectedSection(LibrarySection section) {
    // Set before the reload, because filterMarivolts reads the section to decide what to build
    // from the results.
    selectedSection_ = section;
    preferences().librarySelectedSection().set(section);
    resetFetchRequest();
    loadLibrary();
}

void LibraryViewModel::observeChanges() {
    // The subscriptions are stored in the model, so a strong pointer in their callbacks would form
    // a cycle and keep it alive for good.
    std::weak_ptr<LibraryViewModel> weak = weak_from_this();
    // Capabilities: every list of items, and every change of the installed scenes' interactions.
    cancellables_.push_back(items_.publisher().sink([weak](const std::vector<LibraryItem>& items) {
        if (auto self = weak.lock())
            self->updateCapabilities(items);
    }));
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        Library::sceneInteractionsDidChange, std::nullopt, nullptr,
        [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock())
                self->updateCapabilities(self->items_.get());
        });
    cancellables_.push_back(platform::reactive::AnyCancellable(
        [token] { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token); }));
    // The local results, on the main executor.
    cancellables_.push_back(fetchController_->resultsPublisher()
                                .receiveOn(MainExecutor::shared())
                                .sink([weak](const FetchController<Marivolt>::Results& results) {
                                    if (auto self = weak.lock())
                                        self->filterMarivolts(results);
                                }));
    // The favourites: each change after the current list rebuilds the section.
    cancellables_.push_back(profileManager()
                                .favoritesPublisher()
                                .dropFirst(1)
                                .receiveOn(MainExecutor::shared())
                                .sink([weak](const std::vector<std::string>&) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    // In the favourites section the load starts directly;
                                    // elsewhere the results the controller already holds are
                                    // filtered again, without a new fetch.
                                    if (self->selectedSection_.get() == LibrarySection::favorites)
                                        self->startFavoritesLoad();
                                    else
                                        self->filterMarivolts(self->fetchController_->results());
                                }));
}

void LibraryViewModel::loadLibrary() {
    info("[LibraryData] loadLibrary section=" + sectionName(selectedSection_.get()));
    std::weak_ptr<LibraryViewModel> weak = weak_from_this();
    // The caller goes on before isLoading_ turns true, and a model destroyed in the meantime is
    // skipped. The flag falls later, when filterMarivolts has listed the items or the favourites
    // load completes.
    MainExecutor::shared().post([weak] {
        if (auto self = weak.lock()) {
            self->isLoading_ = true;
            self->fetchController_->performFetch();
        }
    });
}

core::Task<void> LibraryViewModel::refresh() {
    info("[LibraryData] refresh section=" + sectionName(selectedSection_.get()));
    loadLibrary();
    co_return;
}

void LibraryViewModel::startFavoritesLoad() {
    // Cancelling only marks the old task; the load itself checks for it around its cloud request
    // and before publishing the joined list.
    if (favoritesLoadTask_)
        favoritesLoadTask_->cancel();
    std::weak_ptr<LibraryViewModel> weak = weak_from_this();
    favoritesLoadTask_ = core::spawnOnMain([weak]() -> core::Task<void> {
        if (auto self = weak.lock())
            co_await self->loadFavoritesFromCloudKit();
    });
}

void LibraryViewModel::setItems(std::vector<LibraryItem> items) {
    // Moved on before and after: a subscriber told of the change while it is made sees a
    // number no result derived from the old items carries.
    ++contentGeneration_;
    // With no capability change in between, a generation of 4 is 5 during this assignment and 6
    // after it.
    items_ = std::move(items);
    ++contentGeneration_;
}

void LibraryViewModel::filterMarivolts(const std::vector<std::shared_ptr<Marivolt>>& results) {
    const auto section = selectedSection_.get();
    info("[LibraryData] filter section=" + sectionName(section) +
         " localResults=" + std::to_string(results.size()));
    if (section == LibrarySection::all) {
        // A favourites load still waiting for the cloud would otherwise replace the full list when
        // it finishes.
        if (favoritesLoadTask_)
            favoritesLoadTask_->cancel();
        std::vector<LibraryItem> items;
        items.reserve(results.size());
        for (const auto& marivolt : results)
            items.push_back(LibraryItem::local(marivolt));
        setItems(items);
        isLoading_ = false;
        info("[LibraryData] loaded section=" + sectionName(section) +
             " items=" + std::to_string(items.size()));
        return;
    }
    info("[LibraryData] loadFavorites start localResults=" + std::to_string(results.size()));
    // The results are not handed over: the load reads them from the controller again when it runs.
    // isLoading_ stays as it is until then.
    startFavoritesLoad();
}

core::Task<void> LibraryViewModel::loadFavoritesFromCloudKit() {
    // Held for the whole load: the task ends with the model only between its steps.
    auto self = shared_from_this();
    isLoading_ = true;
    // One copy serves the whole load, so the split into local and missing ids stays consistent
    // across the awaits.
    const auto favorites = profileManager().favorites();
    info("[LibraryData] favoritesLoad begin favorites=" + std::to_string(favorites.size()));
    if (favorites.empty()) {
        setItems({});
        isLoading_ = false;
        info("[LibraryData] favoritesLoad empty");
        co_return;
    }
    const std::set<std::string> wanted(favorites.begin(), favorites.end());
    std::vector<LibraryItem> local;
    std::set<std::string> localIDs;
    // Local items keep the order of the fetch, not that of the favourites. With favourites C, A, B
    // and fetched items A, D, C, the local list is A, C and only B is requested from the cloud.
    for (const auto& marivolt : fetchController_->results()) {
        auto item = LibraryItem::local(marivolt);
        auto id = item.id();
        if (wanted.count(id)) {
            local.push_back(item);
            localIDs.insert(id);
        }
    }
    std::vector<platform::cloud::RecordID> missing;
    for (const auto& id : favorites)
        if (!localIDs.count(id))
            missing.emplace_back(id);
    info("[LibraryData] favoritesLoad split local=" + std::to_string(local.size()) +
         " missingRemote=" + std::to_string(missing.size()));
    // Publishes the list and lowers the loading flag together. A cancelled load skips this and
    // leaves the flag to whatever replaced it.
    auto complete = [&](std::vector<LibraryItem> items) {
        info("[LibraryData] favoritesLoad complete items=" + std::to_string(items.size()));
        setItems(std::move(items));
        isLoading_ = false;
    };
    if (missing.empty()) {
        if (!co_await core::taskIsCancelled())
            complete(local);
        co_return;
    }
    if (co_await core::taskIsCancelled())
        co_return;
    std::vector<LibraryItem> remote;
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the cancellation check below needs one.
    std::exception_ptr failure;
    try {
        auto results =
            co_await records(database(), missing, std::nullopt, CloudKitRequestPolicy::interactive);
        // An id without a record, or with one that MarivoltRecord cannot be made from, is left out
        // without failing the load, so fewer items may come back than were requested.
        for (const auto& [id, result] : results)
            if (result.record)
                if (auto record = MarivoltRecord::make(result.record))
                    remote.push_back(LibraryItem::remote(*record));
        info("[LibraryData] favoritesLoad fetchedRemote=" + std::to_string(remote.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            pelwarn::AppLogger::error(std::string("[LibraryData] favoritesLoad failed: ") +
                                      pelwarn::AppLogger::describe(error));
        }
        // A failed request still shows the favourites found locally.
        if (!co_await core::taskIsCancelled())
            complete(local);
        co_return;
    }
    // Checked again because the section or the favourites may have changed while the request was
    // under way.
    if (co_await core::taskIsCancelled())
        co_return;
    local.insert(local.end(), remote.begin(), remote.end());
    complete(local);
}

void LibraryViewModel::updateCapabilities(const std::vector<LibraryItem>& items) {
    auto installed = environment_.installedSceneCapabilities ? environment_.installedSceneCapabilities()
                                                             : Library::sceneCapabilitiesByID();
    // Built from nothing each time, so entries of items no longer listed disappear. Empty
    // capabilities are not stored: an id missing from the map means none are known.
    Capabilities computed;
    for (const auto& item : items) {
        // A remote item brings its capabilities in its record; a local one is looked up by id
        // among the installed scenes.
        if (!item.isLocal()) {
            auto capabilities = item.record()->sceneCapabilities();
            if (!capabilities.isEmpty())
                computed[item.id()] = capabilities;
            continue;
        }
        auto id = item.id();
        auto it = installed.find(id);
        if (it != installed.end() && !it->second.isEmpty())
            computed[id] = it->second;
    }
    // Stopping here on an equal map keeps the generation unchanged, so results derived from it
    // remain current.
    if (capabilities_.get() == computed)
        return;
    ++contentGeneration_;
    capabilities_ = computed;
    ++contentGeneration_;
}

} // namespace marivolt
