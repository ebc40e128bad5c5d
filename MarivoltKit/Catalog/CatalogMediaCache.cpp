/*
 * Turns simultaneous requests for one media file into a single download and a single write. A
 * caller first looks on disk, then moves to the serial executor, where it joins the request for
 * its destination or starts one and suspends. The load runs on the thread pool and comes back to
 * the executor to finish, so the request table and the running count need no lock. Each request
 * has its own id, which keeps an abandoned download from completing a later one for the same
 * destination.
 */
#include "MarivoltKit/Catalog/CatalogMediaCache.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/FileIO.hpp"

#include <sys/stat.h>

namespace marivolt {

namespace core = platform::core;
namespace fd = platform::foundation;

std::shared_ptr<CatalogMediaCache> CatalogMediaCache::make() {
    return std::shared_ptr<CatalogMediaCache>(new CatalogMediaCache());
}

CatalogMediaCache::CatalogMediaCache() : executor_(core::SerialExecutor::make("CatalogMediaCache")) {}

bool CatalogMediaCache::isValidFile(const Path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_size > 0;
}

core::Task<CatalogMediaCache::Path> CatalogMediaCache::file(Path destination, std::vector<Path> alternatives,
                                                            Load load) {
    co_await core::checkCancellation();
    // A first look that spares calls for files already on disk the move to the executor.
    if (isValidFile(destination))
        co_return destination;
    for (const auto& alternative : alternatives)
        if (isValidFile(alternative))
            co_return alternative;

    auto self = shared_from_this();
    co_await core::resumeOn(*executor_);
    // A download of the same file may have finished while this call moved here: the file is
    // then in place and no request is left to join. Looked at on the cache's executor, where
    // downloads complete, so nothing finishes between this look and the join below.
    if (!self->requests_.count(destination)) {
        if (isValidFile(destination))
            co_return destination;
        for (const auto& alternative : alternatives)
            if (isValidFile(alternative))
                co_return alternative;
    }
    const fd::UUID waiter;
    // The body runs here, on the cache's executor, inside the co_await.
    auto join = [self, destination, waiter, load](core::Continuation<Path> continuation) {
        auto it = self->requests_.find(destination);
        if (it != self->requests_.end()) {
            it->second.waiters.emplace(waiter, continuation);
        } else {
            Request request;
            // The load may end before the request is in the table, but its completion must first
            // get onto this serial executor, so it cannot run until the emplace below is done.
            request.transfer = self->startDownload(destination, request.id, load);
            request.waiters.emplace(waiter, continuation);
            self->requests_.emplace(destination, std::move(request));
        }
        // The handler runs on whichever thread cancels the caller: it only posts to the cache.
        std::weak_ptr<CatalogMediaCache> weak = self;
        continuation.onCancel([weak, waiter, destination] {
            if (auto cache = weak.lock())
                cache->executor_->post(
                    [cache, waiter, destination] { cache->cancelWaiter(waiter, destination); });
        });
    };
    co_return co_await core::withContinuation<Path>(join);
}

core::TaskHandle<void> CatalogMediaCache::startDownload(const Path& url, const fd::UUID& id, Load load) {
    auto self = shared_from_this();
    auto body = [self, url, id, load]() -> core::Task<void> {
        Result result;
        try {
            result = co_await load();
        } catch (...) {
            result = std::current_exception();
        }
        // Cancellation wins even over complete bytes. An empty answer becomes an error here, since
        // isValidFile would refuse the empty file and the next call would download again.
        if (co_await core::taskIsCancelled())
            result = std::make_exception_ptr(core::CancellationError());
        else if (auto* bytes = std::get_if<fd::Data>(&result); bytes && bytes->empty())
            result = std::make_exception_ptr(fd::CocoaError(fd::CocoaError::fileReadCorruptFile));
        co_await core::resumeOn(*self->executor_);
        // Counted down before complete, which returns early for an abandoned request; the download
        // has ended either way.
        --self->running_;
        self->complete(url, id, std::move(result));
    };
    ++running_;
    return core::spawn(core::ThreadPool::shared(), std::move(body));
}

void CatalogMediaCache::cancelWaiter(const fd::UUID& waiter, const Path& url) {
    auto it = requests_.find(url);
    if (it == requests_.end())
        return;
    // A waiter no longer listed has already been resumed, and a continuation must not be resumed
    // twice.
    auto found = it->second.waiters.find(waiter);
    if (found == it->second.waiters.end())
        return;
    auto continuation = found->second;
    it->second.waiters.erase(found);
    // Example: A waits alone and leaves, so its request goes. B then asks for the same file and
    // gets a new request with a new id. When A's load returns, complete meets B's id and leaves
    // B's waiters alone.
    if (it->second.waiters.empty()) {
        it->second.transfer.cancel();
        requests_.erase(it);
    }
    continuation.resumeThrowing(core::CancellationError());
}

void CatalogMediaCache::complete(const Path& url, const fd::UUID& requestID, Result result) {
    auto it = requests_.find(url);
    if (it == requests_.end() || it->second.id != requestID)
        return; // abandoned: a newer download may own this destination
    auto waiters = std::move(it->second.waiters);
    // Removal and write happen in one go on the executor, so a later caller finds either the
    // finished file or, after a failed write, no request and starts afresh.
    requests_.erase(it);

    std::exception_ptr error;
    if (auto* bytes = std::get_if<fd::Data>(&result)) {
        try {
            write(*bytes, url);
        } catch (...) {
            error = std::current_exception();
        }
    } else {
        error = std::get<std::exception_ptr>(result);
    }
    for (auto& [id, continuation] : waiters) {
        if (error)
            continuation.resumeThrowing(error);
        else
            continuation.resume(url);
    }
}

void CatalogMediaCache::write(const fd::Data& bytes, const Path& url) {
    std::error_code code;
    // A bare file name has no parent, and there is then no folder to create.
    if (url.has_parent_path()) {
        std::filesystem::create_directories(url.parent_path(), code);
        if (code)
            throw fd::CocoaError::fromErrorCode(code, fd::CocoaError::Operation::fileOperation,
                                                url.parent_path());
    }
    fd::writeFileAtomically(url, bytes);
}

core::Task<std::size_t> CatalogMediaCache::inFlightCount() {
    auto self = shared_from_this();
    co_await core::resumeOn(*executor_);
    co_return self->requests_.size();
}

// Differs from inFlightCount after a cancellation: when the only waiter of one download leaves,
// that count is 0 at once, while this one stays 1 until the load returns.
core::Task<std::size_t> CatalogMediaCache::runningDownloadCount() {
    auto self = shared_from_this();
    co_await core::resumeOn(*executor_);
    co_return self->running_;
}

} // namespace marivolt
