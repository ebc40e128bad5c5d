#pragma once
// The agent's side of one running scene: one scene runtime process (a service instance of the
// runtime's service), shared by every view that shows the same scene on another display. Display
// 0 belongs to the owner; further views are attached as displays 1, 2, 3, ... The session
// validates the package, hands the runtime its archive, restarts a runtime that stops (giving up
// after the fourth stop within 10 minutes) and kills one whose memory grows past its ceiling.
//
// Main thread only. Replies and events are read on the connection's executor and handed to the
// main executor with a weak session; each step there first checks that the connection is still
// the session's, so an earlier process's messages are ignored.
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "MarivoltWallpaper/Scenes/SceneWire.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/ipc/Connection.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace marivolt::wallpaper {

class SceneEngineSession;

// What a scene view is to its session: the fields the session reads and writes, and the calls it
// makes. The scene content view implements it; tests use small fakes.
class SceneEngineClient {
public:
    struct Size {
        double width = 0;
        double height = 0;
        double scale = 1;
        bool operator==(const Size&) const = default;
    };
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    virtual ~SceneEngineClient() = default;

    std::shared_ptr<SceneEngineSession> session;
    std::uint32_t contextID = 0;
    std::optional<std::uint64_t> engineDisplay;
    std::optional<Size> engineSize;
    std::optional<Point> engineOrigin;
    std::optional<Size> lastSize;
    bool isDisposed = false;
    std::optional<std::string> failure;
    platform::core::Clock::TimePoint lastFrameAt{};

    virtual void bindEngine(std::uint64_t display, bool drawn, bool listening) = 0;
    virtual void engineAttached(std::uint32_t context) = 0;
    virtual void engineEvent(const std::string& name, std::optional<std::uint64_t> frame,
                             const std::optional<std::string>& message) = 0;
    virtual void updateDisplayLink() = 0;
    virtual Point screenOrigin() const = 0;
    virtual std::string initialStateText() const = 0;
    virtual std::string timeZoneIdentifier() const = 0;

    // Not disposed, no failure, and a size.
    bool isEligible() const { return !isDisposed && !failure && lastSize.has_value(); }
};

class SceneEngineSession : public std::enable_shared_from_this<SceneEngineSession> {
public:
    struct Key {
        std::string service;
        std::string source;
        std::string sceneID;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // What a session takes from its surroundings; tests replace them.
    struct Environment {
        platform::core::Clock* clock = nullptr; // the default clock when null
        // The engine's memory footprint in bytes; nothing when it cannot be read. The default
        // reads "RssAnon" + "RssShmem" + "VmSwap" of the instance's /proc status while its pidfd
        // is held.
        std::function<std::optional<std::uint64_t>(const platform::ipc::Connection&)> footprint;
        // The user's locale in BCP 47 form; the default reads LC_ALL, LC_MESSAGES, LANG.
        std::function<std::string()> locale;
    };
    static void setEnvironmentForTesting(std::optional<Environment> environment);

    static constexpr double restartWindowSeconds = 600;
    static constexpr int maxRestarts = 3;
    static constexpr double memoryCheckInterval = 0.9;
    static constexpr double attachTimeoutSeconds = 10;
    // A "start" unanswered this long stops the engine (the frame watchdog's first-frame allowance).
    static constexpr double startReplyTimeoutSeconds = 20;

    // The session a view of the scene joins: the registered one under its key, else a new one
    // (registered when the runtime shares displays). The view joins it with add().
    static std::shared_ptr<SceneEngineSession> join(const std::shared_ptr<SceneEngineClient>& view,
                                                    const SceneSupport::Runtime& runtime,
                                                    const std::filesystem::path& sourceURL,
                                                    const std::string& sceneID);
    // The registry of shared sessions.
    static std::unordered_map<Key, std::shared_ptr<SceneEngineSession>, KeyHash>& sessions();

    // Starts validating at once. Use make() (the session hands out weak references to itself).
    static std::shared_ptr<SceneEngineSession> make(SceneSupport::Runtime runtime,
                                                    std::filesystem::path sourceURL, std::optional<Key> key);
    ~SceneEngineSession();

    void add(const std::shared_ptr<SceneEngineClient>& view);
    void remove(const std::shared_ptr<SceneEngineClient>& view);
    void stop(const std::string& reason);
    void checkMemory();
    void update();

    // Read-only for views.
    const std::shared_ptr<platform::ipc::Connection>& connection() const { return connection_; }
    std::uint32_t context() const { return context_; }
    const std::set<std::uint64_t>& attaching() const { return attaching_; }
    const std::optional<ValidatedMarivoltPackage>& package() const { return package_; }
    std::string label() const;

    // For inspection.
    const std::optional<std::string>& failure() const { return failure_; }
    const std::filesystem::path& packageURL() const { return packageURL_; }
    const std::vector<std::shared_ptr<SceneEngineClient>>& clients() const { return clients_; }
    std::shared_ptr<SceneEngineClient> owner() const { return owner_; }
    int pid() const { return pid_; }
    bool isStarting() const { return isStarting_; }
    bool attachUnanswered() const { return attachUnanswered_; }
    const std::set<std::uint64_t>& listening() const { return listening_; }
    const std::set<std::uint64_t>& drawn() const { return drawn_; }
    const std::optional<Key>& key() const { return key_; }

    // The package directory in use for `source`: the source itself when it holds "manifest.json",
    // else its largest decimal version subfolder that does, else the source.
    static std::filesystem::path resolvePackageDirectory(const std::filesystem::path& source);
    // The engine's memory footprint as the default reader measures it.
    static std::optional<std::uint64_t> engineFootprint(const platform::ipc::Connection& connection);
    // Bytes of displays: 2^31 plus 2^30 for each display beyond the first.
    static std::uint64_t memoryCeiling(std::size_t displays);

private:
    struct Token {};
    SceneEngineSession(SceneSupport::Runtime runtime, std::filesystem::path sourceURL, std::optional<Key> key,
                       Environment environment);
    platform::core::Clock& clock() const;

    void validate(const std::filesystem::path& directory);
    void start(const ValidatedMarivoltPackage& package);
    void launch(int archive);
    void attach(const std::shared_ptr<SceneEngineClient>& view);
    void promote(const std::shared_ptr<SceneEngineClient>& view);
    void drop(const std::shared_ptr<SceneEngineClient>& view, const std::string& reason);
    void moveToOwnSession(const std::shared_ptr<SceneEngineClient>& view);
    void handleEvent(const SceneWire::Event& event);
    void interrupted();
    void fail(const std::string& message);
    void close();
    void disconnect();
    void unregister();
    void unbind(SceneEngineClient& view);
    void hostSurface(std::uint32_t context, const platform::ipc::Message& reply);
    std::shared_ptr<SceneEngineClient> viewWithDisplay(std::uint64_t display) const;
    void forget(std::uint64_t display);
    void installHandlers(const std::shared_ptr<platform::ipc::Connection>& connection);
    // Runs `work` on the main executor while the session lives and `connection` is still its.
    void onMain(const std::weak_ptr<platform::ipc::Connection>& connection,
                std::function<void(SceneEngineSession&)> work);
    SceneWire::Geometry geometry(const SceneEngineClient& view) const;

    SceneSupport::Runtime runtime_;
    std::filesystem::path sourceURL_;
    std::optional<Key> key_;
    std::filesystem::path packageURL_;
    std::optional<ValidatedMarivoltPackage> package_;
    std::shared_ptr<Token> validation_;
    std::shared_ptr<platform::ipc::Connection> connection_;
    int pid_ = 0;
    std::uint32_t context_ = 0;
    bool isStarting_ = false;
    std::optional<std::string> failure_;
    std::vector<platform::core::Clock::TimePoint> restartTimes_;
    std::vector<std::shared_ptr<SceneEngineClient>> clients_;
    std::shared_ptr<SceneEngineClient> owner_;
    std::uint64_t nextDisplay_ = 1;
    std::set<std::uint64_t> attaching_;
    std::set<std::uint64_t> listening_;
    std::set<std::uint64_t> drawn_;
    std::optional<platform::core::Clock::TimePoint> lastMemoryCheck_; // none: the distant past
    bool attachUnanswered_ = false;

    Environment environment_;
    std::set<std::uint32_t> hostedContexts_; // surfaces this session put in RemoteLayerContexts
    std::vector<platform::core::WorkHandle> timers_;
};

} // namespace marivolt::wallpaper
