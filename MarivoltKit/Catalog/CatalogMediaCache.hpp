#pragma once

// Makes sure a catalog medium (thumbnail, still, preview movie) is present as a usable local file.
// One download runs per destination at a time, shared by every caller asking for it; the bytes
// are written atomically and every waiter gets the same file or the same error. A caller that is
// cancelled leaves the shared download; the download is cancelled when its last waiter leaves.

#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/UUID.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

namespace marivolt {

// An actor: `requests` is touched only on the cache's own serial executor.
class CatalogMediaCache : public std::enable_shared_from_this<CatalogMediaCache> {
public:
    using Path = std::filesystem::path;
    // Downloads the medium's bytes; may suspend and throw.
    using Load = std::function<platform::core::Task<platform::foundation::Data>()>;
    // The bytes of a finished download, or its error.
    using Result = std::variant<platform::foundation::Data, std::exception_ptr>;

    static std::shared_ptr<CatalogMediaCache> make();

    // The first usable file among `destination` and `alternatives`; otherwise downloads into
    // `destination` (once, whoever else is asking) and returns it. Throws CancellationError when
    // the caller is cancelled, the load function's error, CocoaError(fileReadCorruptFile) for no
    // bytes, or the file-system error of the write.
    platform::core::Task<Path> file(Path destination, std::vector<Path> alternatives, Load load);

    // A non-empty regular file at `path`; the item itself is examined, so a symbolic link (even
    // to a good file), a folder, an empty file or an unreadable item is not usable.
    static bool isValidFile(const Path& path);

    // Both run on the cache's executor.
    void cancelWaiter(const platform::foundation::UUID& waiter, const Path& url);
    void complete(const Path& url, const platform::foundation::UUID& requestID, Result result);

    // Destinations with a download in flight (on the cache's executor; for diagnostics and tests).
    platform::core::Task<std::size_t> inFlightCount();
    // Downloads still running, those every waiter has left included: a cancelled download runs on
    // until its load returns, and that load may still be using the database it was given. Whoever
    // tears the database down waits for none to be left (on the cache's executor).
    platform::core::Task<std::size_t> runningDownloadCount();

private:
    CatalogMediaCache();

    struct Request {
        platform::foundation::UUID id;
        platform::core::TaskHandle<void> transfer;
        std::unordered_map<platform::foundation::UUID, platform::core::Continuation<Path>> waiters;
    };

    static void write(const platform::foundation::Data& bytes, const Path& url);
    platform::core::TaskHandle<void> startDownload(const Path& url, const platform::foundation::UUID& id,
                                                   Load load);

    std::shared_ptr<platform::core::SerialExecutor> executor_;
    std::map<Path, Request> requests_;
    std::size_t running_ = 0; // downloads started whose body has not ended (on the executor)
};

} // namespace marivolt
