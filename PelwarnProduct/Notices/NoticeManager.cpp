/*
 * Takes a server's list of notices to one notice on screen at a time, with currentNotice and
 * showNotice as the state that the overlay observes. A fetch sorts and publishes the list, then
 * picks the first notice that isEligible lets through; a dismissal records the id and picks again
 * from the same list without a new request. Eligibility rests on two sets of ids, one in memory
 * for persistent notices and one in the defaults for the rest. The button's action ends in a
 * dismissal too, so both ways out of a notice share one path.
 */
#include "PelwarnProduct/Notices/NoticeManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "PelwarnProduct/ProductAPI/APIResponse.hpp"
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"
#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace pelwarn {

namespace foundation = platform::foundation;
using platform::core::Task;

namespace {

constexpr const char* kLogFile = "PelwarnProduct/NoticeManager";

void info(const std::string& message, const char* function, int line) {
    AppLogger::info(message, kLogFile, function, line);
}
void warning(const std::string& message, const char* function, int line) {
    AppLogger::warning(message, kLogFile, function, line);
}

// Prefers the localised text when the error's dynamic type also derives from LocalizedError, else
// falls back to what(). The cast needs the error caught by reference, since a copy to
// std::exception would lose that type.
std::string describe(const std::exception& error) {
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error))
        return localized->localizedDescription();
    return error.what();
}

} // namespace

NoticeManager::NoticeManager() : NoticeManager(Environment{}) {}

NoticeManager::NoticeManager(Environment environment) : environment_(std::move(environment)) {}

// The object is never deleted, so references to it stay valid even while other statics are
// destroyed at exit. The language makes the first call's initialisation happen once.
NoticeManager& NoticeManager::shared() {
    static auto* manager = new NoticeManager();
    return *manager;
}

foundation::UserDefaults& NoticeManager::defaults() const {
    return environment_.defaults ? *environment_.defaults : foundation::UserDefaults::standard();
}

// Read afresh from the defaults on each call, with no cached copy to keep in step. Building a set
// drops duplicate ids.
std::set<std::string> NoticeManager::storedDismissedIds() const {
    // A value that is not an array of strings counts as no dismissals.
    auto stored = defaults().stringArray(kDismissedKey);
    if (!stored)
        return {};
    return {stored->begin(), stored->end()};
}

// The session set rules out either kind of notice, the stored set only those that are not
// persistent. With "a" in `stored`, a notice "a" is hidden when persistent is false, but still
// shown when it is true until it is dismissed in this process.
bool NoticeManager::isEligible(const Notice& notice, const std::set<std::string>& stored) const {
    if (sessionDismissedIds_.contains(notice.id))
        return false;
    return notice.persistent || !stored.contains(notice.id);
}

Task<void> NoticeManager::fetchAndShowNotice(API api, std::string productId,
                                             std::optional<std::string> appVersion) {
    (void)api; // one environment: the URL does not depend on it
    // Sent off the main thread; everything after the reply happens on the main thread.
    std::optional<GetNoticesResponse> reply;
    // Carries the error text out of the handler, because co_await is not allowed inside a catch
    // block and the logging has to wait for the main thread.
    std::string failure;
    try {
        const auto url =
            environment_.endpoint ? *environment_.endpoint : endpointURL(APIEndpoint::getAnnouncements);
        auto request =
            makeAPIRequest(url, GetNoticesRequest{std::move(productId), std::move(appVersion)}.toJSON());
        const auto& transport =
            environment_.transport ? *environment_.transport : ProductAPITransport::shared();
        auto [data, response] = co_await transport.data(std::move(request));
        co_await platform::core::resumeOnMain();
        // `reply` is assigned only once decoding has finished, so an exception at any earlier step
        // leaves it empty and the published state untouched.
        reply = GetNoticesResponse::decode(acceptedBody(data, response));
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // Needed for the failure path: an exception thrown before the switch inside the try block
    // skips that switch, and the code below touches main-thread state.
    co_await platform::core::resumeOnMain();
    if (!reply) {
        warning("Failed to fetch remote notices: " + failure, "fetchAndShowNotice", __LINE__);
        co_return;
    }

    auto sorted = std::move(reply->notices);
    // Stable, so notices of equal priority keep the server's order: priorities 1, 5, 5 become 5,
    // 5, 1 with the two fives in the order received.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Notice& a, const Notice& b) { return a.priority > b.priority; });
    notices = sorted;

    const auto stored = storedDismissedIds();
    // Stops at the first eligible notice, which has the highest priority because the list is
    // sorted. If none is eligible, currentNotice and showNotice keep their values.
    for (const auto& notice : sorted) {
        if (!isEligible(notice, stored))
            continue;
        currentNotice = notice;
        showNotice = true;
        info("Showing remote notice: " + notice.id + " - " + notice.title, "fetchAndShowNotice", __LINE__);
        break;
    }
}

void NoticeManager::dismissCurrentNotice() {
    // A copy of the notice, used for its id after currentNotice has been reset and replaced below.
    const auto current = currentNotice.get();
    if (!current)
        return;
    if (current->persistent) {
        sessionDismissedIds_.insert(current->id);
        info("Dismissed persistent notice for session: " + current->id, "dismissCurrentNotice", __LINE__);
    } else {
        // The whole array is rewritten under the key, so the ids already stored are read first and
        // merged with the new one; an id already present is not added twice.
        auto stored = storedDismissedIds();
        stored.insert(current->id);
        foundation::PropertyList::Array array;
        for (const auto& id : stored)
            array.emplace_back(id);
        try {
            defaults().set(foundation::PropertyList(std::move(array)), kDismissedKey);
        } catch (const std::exception& error) {
            // The notice still goes away; it may come back at the next launch.
            warning("Could not store the dismissed notice: " + describe(error), "dismissCurrentNotice",
                    __LINE__);
        }
        info("Permanently dismissed notice: " + current->id, "dismissCurrentNotice", __LINE__);
    }
    // The published pair is cleared before the search, so when nothing else is eligible the
    // overlay is left with no notice.
    showNotice = false;
    currentNotice = std::nullopt;

    const auto stored = storedDismissedIds();
    for (const auto& notice : notices.get()) {
        // The id is compared as well as checked for eligibility: if storing the dismissal failed,
        // the notice would still count as eligible and would come straight back.
        if (notice.id == current->id || !isEligible(notice, stored))
            continue;
        currentNotice = notice;
        showNotice = true;
        info("Showing next notice: " + notice.id, "dismissCurrentNotice", __LINE__);
        break;
    }
}

// An update check takes precedence over a link: with checkForUpdates set, buttonUrl is ignored.
// Otherwise a link is tried whenever buttonUrl is present, whatever `action` holds. A missing,
// unparsable or refused link opens nothing, yet the notice is still dismissed.
void NoticeManager::handleAction() {
    const auto current = currentNotice.get();
    if (!current)
        return;
    if (current->action == NoticeAction::checkForUpdates) {
        if (environment_.checkForUpdates)
            environment_.checkForUpdates();
        else
            Updater::shared().checkForUpdates();
        info("Triggered check for updates from notice", "handleAction", __LINE__);
    } else if (current->buttonUrl) {
        if (auto url = foundation::URL::parse(*current->buttonUrl)) {
            // The link comes from a server: only web pages are opened, never files or the
            // handlers of other schemes.
            if (!isOpenableLink(*url)) {
                warning("Refused notice action URL: " + url->scheme(), "handleAction", __LINE__);
            } else {
                if (environment_.openURL)
                    environment_.openURL(*url);
                else
                    openNoticeLink(*url);
                info("Opened notice action URL: " + *current->buttonUrl, "handleAction", __LINE__);
            }
        }
    }
    dismissCurrentNotice();
}

// The session set is emptied even if writing the defaults fails. No notice is shown from here; the
// cleared ids count again at the next fetch or dismissal.
void NoticeManager::clearDismissedNotices() {
    try {
        defaults().set(foundation::PropertyList(foundation::PropertyList::Array{}), kDismissedKey);
    } catch (const std::exception& error) {
        warning("Could not clear the dismissed notices: " + describe(error), "clearDismissedNotices",
                __LINE__);
    }
    sessionDismissedIds_.clear();
    info("Cleared all dismissed notices", "clearDismissedNotices", __LINE__);
}

void openNoticeLink(const foundation::URL& url) {
    const char* configured = std::getenv("MARIVOLT_URL_OPENER");
    foundation::Process::Configuration configuration;
    // A variable that is set but empty counts as unset.
    configuration.executable = configured && *configured ? configured : "/usr/bin/xdg-open";
    configuration.arguments = {url.absoluteString()};
    configuration.standardOutput = foundation::ProcessStream::null();
    configuration.standardError = foundation::ProcessStream::null();
    try {
        // The process object moves into the detached thread, which outlives this call. Without the
        // wait, an opener that has exited would remain as a zombie while this process runs.
        auto process = foundation::Process::start(configuration);
        // Not waited for here; a thread of its own reaps it.
        std::thread([process = std::move(process)]() mutable { process.wait(); }).detach();
    } catch (const std::exception& error) {
        AppLogger::error("Could not open " + url.absoluteString() + ": " + error.what(), kLogFile,
                         "openNoticeLink", __LINE__);
    }
}

} // namespace pelwarn
