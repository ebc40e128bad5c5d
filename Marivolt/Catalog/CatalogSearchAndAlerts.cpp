/*
 * Holds the manager's keyword search, its sign-in alert and its report of a fallback from the v3
 * feed, together with the function that opens an address on the desktop. The search and the alert
 * are coroutines that move to the main executor first and return to it after each wait, since the
 * awaited work may resume them elsewhere. The alert leads to the help address through openURL_,
 * whose failure is logged and goes no further.
 */
#include "Marivolt/Catalog/CatalogLog.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace marivolt {

namespace core = platform::core;
namespace cloud = platform::cloud;
using namespace catalog_log;

namespace {

// Larger limits are cut down to this value without an error.
constexpr int kLargestKeywordPage = 400;

std::string localized(std::string_view key) {
    return pelwarn::Bundle::main().localizedString(key);
}

} // namespace

// The result may be shorter than the limit, as one page is read and records without a text keyword
// are left out. Equal keywords from different records are not merged.
core::Task<std::vector<std::string>> CatalogManager::searchKeywords(std::string prefix, int limit) {
    co_await core::resumeOnMain();
    // The prefix is only ever a bound argument of the predicate.
    cloud::Query query(SearchIndexRecord::recordType,
                       cloud::Predicate::fromFormat("ANY tokens BEGINSWITH %@",
                                                    {cloud::FieldValue(text::lowercased(prefix))}));
    // The order decides which records make the cut, because nothing after the first page is
    // fetched.
    query.sortDescriptors = {cloud::SortDescriptor{"count", false}};
    // A limit of -5 becomes 0, 50 stays 50 and 1000 becomes 400. Zero then ends the search without
    // a query.
    const int pageLimit = std::clamp(limit, 0, kLargestKeywordPage);
    std::vector<std::string> keywords;
    if (pageLimit == 0)
        co_return keywords;
    auto records = co_await fetchFirstPage(*database_, std::move(query), pageLimit);
    co_await core::resumeOnMain();
    for (const auto& record : records) {
        const auto* value = record->valueForKey("keyword");
        if (const auto* keyword = value ? value->string() : nullptr)
            keywords.push_back(*keyword);
    }
    co_return keywords;
}

// The environment variable wins over the stored default, and the built-in address comes last. An
// empty value counts as unset in both places, so it cannot blank the address.
std::string CatalogManager::signInHelpURL() {
    if (const char* configured = std::getenv(signInHelpURLSetting); configured && *configured)
        return configured;
    if (auto stored = platform::foundation::UserDefaults::standard().string(signInHelpURLSetting);
        stored && !stored->empty())
        return *stored;
    return defaultSignInHelpURL;
}

core::Task<void> CatalogManager::showSignInAlert() {
    co_await core::resumeOnMain();
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::warning;
    alert->messageText = localized("Sign In to Apple ID");
    alert->informativeText = localized("To use all features of Marivolt, please sign in to your Apple ID.");
    alert->addButton(localized("Learn More"));
    alert->addButton(localized("OK"));
    // Copied so that the lambda needs no access to the manager. The hook runs after show, when the
    // alert has already been presented.
    auto shown = alertShown_;
    auto present = [alert, shown](core::Continuation<long> continuation) {
        alert->show([continuation](long response) mutable { continuation.resume(response); });
        if (shown)
            shown(*alert);
    };
    const long response = co_await core::withContinuation<long>(present);
    co_await core::resumeOnMain();
    // The first button is Learn More because it was added first. Swapping the addButton calls
    // would make OK open the help page.
    if (response == platform::ui::ModalResponse::firstButton) {
        const auto address = signInHelpURL();
        if (!openURL_(address))
            MARIVOLT_CATALOG_LOG(warning, kSignIn, "Could not open " + address);
    }
}

void CatalogManager::trackDiscoverV3Fallback(DiscoverCatalogV3LoadError::Stage stage,
                                             const std::string& reason) {
    trackEvent(MarivoltEvent::discoverV3Fallback,
               MarivoltEventProperties{
                   {MarivoltEventProperty::stage, std::string(DiscoverCatalogV3LoadError::rawValue(stage))},
                   {MarivoltEventProperty::reason, reason}});
}

// True means that the opener process was started, not that the address was shown: its exit status
// is not looked at. A failed start is logged and gives false.
bool openURLWithDesktop(const std::string& url) {
    const char* configured = std::getenv("MARIVOLT_URL_OPENER");
    platform::foundation::Process::Configuration configuration;
    configuration.executable = configured && *configured ? configured : "/usr/bin/xdg-open";
    configuration.arguments = {url};
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    configuration.standardError = platform::foundation::ProcessStream::null();
    try {
        auto process = platform::foundation::Process::start(configuration);
        // Not waited for by the caller; a thread of its own reaps it.
        std::thread([process = std::move(process)]() mutable { process.wait(); }).detach();
        return true;
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error("Could not open " + url + ": " + error.what());
        return false;
    }
}

} // namespace marivolt
