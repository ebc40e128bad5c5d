#include "PelwarnFoundation/Networking/RegionalFallbackTransport.hpp"

#include "Platform/core/ThreadPool.hpp"

namespace pelwarn {

using platform::foundation::URLComponents;
using platform::net::URLErrorCode;
using platform::net::URLRequest;

RegionalFallbackTransport::RegionalFallbackTransport(Configuration configuration,
                                                     std::shared_ptr<platform::net::URLSession> session,
                                                     platform::foundation::UserDefaults& defaults, Now now,
                                                     Loader loader)
    : configuration_(std::move(configuration)), session_(std::move(session)), defaults_(&defaults),
      now_(std::move(now)), loader_(std::move(loader)) {
    if (!loader_) {
        auto sending = session_;
        loader_ = [sending](URLRequest request) { return sending->data(std::move(request)); };
    }
}

const std::set<URLErrorCode>& RegionalFallbackTransport::fallbackErrorCodes() {
    static const std::set<URLErrorCode> codes{URLErrorCode::cannotFindHost, URLErrorCode::cannotConnectToHost,
                                              URLErrorCode::dnsLookupFailed,
                                              URLErrorCode::secureConnectionFailed};
    return codes;
}

bool RegionalFallbackTransport::handles(const URLRequest& request) const {
    if (!request.url) {
        return false;
    }
    std::string prefix = configuration_.pathPrefix;
    if (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    const auto& components = request.url->components();
    if (components.scheme() != std::optional<std::string>("https") ||
        components.host() != std::optional<std::string>(configuration_.primaryHost)) {
        return false;
    }
    std::string path = components.path();
    return path == prefix || path.starts_with(prefix + "/");
}

std::optional<URLErrorCode> RegionalFallbackTransport::urlErrorCode(const std::exception& error) {
    if (auto* urlError = dynamic_cast<const platform::net::URLError*>(&error)) {
        return urlError->urlCode();
    }
    if (auto* bridged = dynamic_cast<const platform::net::Error*>(&error)) {
        if (bridged->domain() == platform::net::NSURLErrorDomain) {
            return static_cast<URLErrorCode>(bridged->code());
        }
    }
    return std::nullopt;
}

std::optional<URLErrorCode> RegionalFallbackTransport::urlErrorCode(const std::exception_ptr& error) {
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return urlErrorCode(e);
    } catch (...) {
        return std::nullopt;
    }
}

bool RegionalFallbackTransport::fallbackPreferred() const {
    auto stored = defaults_->object(configuration_.preferenceKey);
    if (!stored) {
        return false;
    }
    auto until = stored->date();
    if (!until) {
        return false; // another type: not a preference, and left in place
    }
    if (*until > now_()) {
        return true;
    }
    defaults_->removeObject(configuration_.preferenceKey);
    return false;
}

platform::core::Task<RegionalFallbackTransport::Result>
RegionalFallbackTransport::attempt(URLRequest request, std::string host) const {
    URLRequest copy = request;
    if (request.url) {
        URLComponents components(*request.url);
        components.setHost(host);
        if (auto url = components.url()) {
            copy.url = std::move(url);
        }
    }
    Result result = co_await loader_(std::move(copy));
    const auto& response = result.second;
    if (host == configuration_.fallbackHost && response.isHTTP && response.statusCode < 500 &&
        response.statusCode != 429) {
        auto until = platform::foundation::Date(now_().timeIntervalSinceReferenceDate() +
                                                configuration_.preferenceDuration);
        defaults_->set(platform::foundation::PropertyList(until), configuration_.preferenceKey);
    }
    co_return result;
}

platform::core::Task<RegionalFallbackTransport::Result>
RegionalFallbackTransport::data(URLRequest request) const {
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    if (!handles(request)) {
        co_return co_await loader_(std::move(request));
    }
    bool preferred = fallbackPreferred();
    std::string first = preferred ? configuration_.fallbackHost : configuration_.primaryHost;
    std::string second = preferred ? configuration_.primaryHost : configuration_.fallbackHost;

    std::exception_ptr failure;
    try {
        co_return co_await attempt(request, first);
    } catch (...) {
        failure = std::current_exception();
    }
    auto code = urlErrorCode(failure);
    if (!code || !fallbackErrorCodes().contains(*code)) {
        std::rethrow_exception(failure);
    }
    if (preferred) {
        defaults_->removeObject(configuration_.preferenceKey);
    }
    co_return co_await attempt(std::move(request), second);
}

} // namespace pelwarn
