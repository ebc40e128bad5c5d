#pragma once

#include "MarivoltKit/Downloads/DownloadOperation.hpp"
#include "MarivoltKit/Downloads/DownloadProfileContext.hpp"
#include "MarivoltKit/Downloads/DownloadedMarivoltPayload.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace marivolt {

class CloudKitManager;
class ProfileManager;

// Downloads published wallpapers: the wallpaper record and the local files of its thumbnail, its
// main asset and, when the record names them, its large thumbnail, preview and large preview.
// Keeps one observable operation per wallpaper id from the start of a download until the caller
// finishes it, so that no second download of that id starts meanwhile. Never copies, moves or
// deletes a file; never retries and never logs.
//
// Main executor only; the asynchronous members come back there. Errors are CloudKitError.
class DownloadManager : public platform::reactive::ObservableObject {
public:
    using Progress = std::function<void(double)>;
    using ProfileContextProvider = std::function<DownloadProfileContext()>;
    using DownloadProvider =
        std::function<platform::core::Task<DownloadedMarivoltPayload>(std::string id, Progress progress)>;
    using Operations = std::map<std::string, std::shared_ptr<DownloadOperation>>;

    // What a successful download gives: the files, the profile context taken at its start and
    // its operation, which stays registered (completed) until finish().
    struct Result {
        DownloadedMarivoltPayload payload;
        DownloadProfileContext context;
        std::shared_ptr<DownloadOperation> operation;
    };

    // Over the shared cloud manager; the context comes from the profile manager, which must
    // outlive this manager.
    explicit DownloadManager(ProfileManager& profileManager);
    // Over a given cloud manager and context provider (tests, tools).
    DownloadManager(CloudKitManager& manager, ProfileContextProvider profileContextProvider);
    // Downloads still running find no manager and end cancelled.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    CloudKitManager& manager() const { return manager_; }

    Operations downloads() const { return downloads_.get(); }
    platform::reactive::AnyPublisher<Operations> downloadsPublisher() const { return downloads_.publisher(); }
    // False at creation; the manager never changes it.
    bool isLoading() const { return isLoading_.get(); }
    platform::reactive::AnyPublisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    void setIsLoading(bool value) { isLoading_ = value; }

    const ProfileContextProvider& profileContextProvider() const { return profileContextProvider_; }
    void setProfileContextProvider(ProfileContextProvider provider) {
        profileContextProvider_ = std::move(provider);
    }
    // When set, replaces the cloud download; it gets the id and the progress relay.
    const DownloadProvider& downloadProvider() const { return downloadProvider_; }
    void setDownloadProvider(DownloadProvider provider) { downloadProvider_ = std::move(provider); }

    // Downloads one wallpaper (`allowsScenes`: whether a scene record is acceptable), reporting
    // progress to `progress` on the main executor. A second download of an id still registered
    // fails at once with operationFailed carrying operationCancelled (20). A failed or cancelled
    // download finishes its own operation.
    platform::core::Task<Result> download(std::string id, bool allowsScenes, Progress progress);
    // Cancels the registered operation of an id, once; an unknown id is left alone. The
    // operation stays registered until its download ends.
    void cancel(const std::string& id);
    // Throws CloudKitError(cancelled) when a cancellation of the operation was requested or the
    // calling task was cancelled.
    platform::core::Task<void> checkCancellation(std::shared_ptr<DownloadOperation> operation) const;
    // Clears the operation's task and unregisters it when it is the very operation registered
    // for the id.
    void finish(const std::string& id, const std::shared_ptr<DownloadOperation>& operation);
    // The cloud download used without a provider.
    platform::core::Task<DownloadedMarivoltPayload> downloadFromCloudKit(std::string id, bool allowsScenes,
                                                                         Progress progress);

private:
    struct Liveness {
        DownloadManager* manager = nullptr;
    };

    CloudKitManager& manager_;
    ProfileContextProvider profileContextProvider_;
    DownloadProvider downloadProvider_;
    platform::reactive::Published<Operations> downloads_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>(Liveness{this});
};

} // namespace marivolt
