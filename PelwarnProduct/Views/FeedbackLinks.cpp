/*
 * Builds the community chat address from a configured website and opens web links.
 * communityChatURL settles on a website, tidies it and validates it; openWebLink validates
 * whatever it is given, then passes it to the installed handler or, when there is none, to
 * xdg-open. The handler is shared by the whole process and guarded by openerMutex.
 */
#include "PelwarnProduct/Views/FeedbackLinks.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdlib>
#include <mutex>

namespace pelwarn {

namespace pf = platform::foundation;

namespace {

constexpr const char* kBuiltInWebsite = "https://www.pelwarn.invalid";

bool isHttps(const std::string& address) {
    auto url = pf::URL::parse(address);
    return url && url->scheme() == "https" && !url->host().value_or("").empty();
}

std::mutex openerMutex;
// Returns a reference to the shared handler, so callers hold openerMutex for as long as they use
// it.
std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> current;
    return current;
}

bool openWithSystemHandler(const std::string& url) {
    try {
        pf::Process::Configuration configuration;
        configuration.executable = "/usr/bin/xdg-open";
        configuration.arguments = {url};
        configuration.newSession = true;
        auto process = pf::Process::start(configuration);
        // Nothing waits for xdg-open, so true means that it was started, not that a page was
        // shown.
        process.detach();
        return true;
    } catch (const std::exception& error) {
        AppLogger::logError(error, "PelwarnProduct/FeedbackView", "openWebLink", __LINE__);
        return false;
    }
}

} // namespace

std::optional<std::string> communityChatURL() {
    std::string website;
    // An empty variable or stored string counts as unset and falls through to the next source.
    if (const char* variable = std::getenv("MARIVOLT_PRODUCT_WEBSITE_URL"); variable && *variable)
        website = variable;
    else if (auto stored = pf::UserDefaults::standard().string("PelwarnKit.websiteURL");
             stored && !stored->empty())
        website = *stored;
    else
        website = kBuiltInWebsite;
    // Strips every trailing slash so that the path added below starts with exactly one. A setting
    // of "/" ends up empty and is then refused by isHttps.
    while (!website.empty() && website.back() == '/')
        website.pop_back();
    if (!isHttps(website))
        return std::nullopt;
    return website + "/discord?utm_source=app&utm_medium=in_app&utm_campaign=feedback";
}

bool openWebLink(const std::string& url) {
    if (!isHttps(url))
        return false;
    std::function<bool(const std::string&)> handler;
    {
        // The handler is copied under the lock and called after its release, so it may call
        // setWebLinkOpener itself without deadlock.
        std::lock_guard lock(openerMutex);
        handler = opener();
    }
    return handler ? handler(url) : openWithSystemHandler(url);
}

void setWebLinkOpener(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(openerMutex);
    opener() = std::move(handler);
}

} // namespace pelwarn
