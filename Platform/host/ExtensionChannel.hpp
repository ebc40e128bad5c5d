#pragma once

// One connection between the simulated wallpaper service and a wallpaper extension, carrying the
// other system's protocol calls: a call names its selector and carries its object arguments as
// payloads (PayloadCoding); its reply carries values and an optional error. Each side exports
// the methods it answers and says, per place (an argument by position, or the first object of a
// reply), which classes it decodes there; everything else decodes with the basic classes alone.
// A call whose arguments hold a refused class is answered with an error and never reaches its
// method; a reply holding one reaches the caller as an error.
//
// Remote layer contexts travel beside the replies: before a reply that holds a
// "WallpaperRemoteContextXPC" object goes out, the context named in its "box" is exported (the
// context exporter) and sent as a message of its own, so the other side holds the context by
// the time the reply arrives. The exporter runs on the thread that answers: an extension whose
// exporter reads RemoteLayerContexts (main thread only) answers those calls on the main thread.

#include "Platform/host/PayloadCoding.hpp"
#include "Platform/ipc/Connection.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

/// An error as the other system's protocol replies carry it.
struct ExtensionError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    bool operator==(const ExtensionError&) const = default;
};

/// What a call answers.
struct ExtensionReply {
    std::vector<objc::Value> values;
    std::optional<ExtensionError> error;
};

/// The domain of the errors the channel itself answers with (a refused payload, an unknown
/// selector, a lost connection).
inline constexpr const char* extensionChannelErrorDomain = "com.marivolt.host.ExtensionChannel";

class ExtensionChannel : public std::enable_shared_from_this<ExtensionChannel> {
public:
    /// Answers a call once, from any thread; dropping it unanswered answers with an error.
    using Responder = std::function<void(ExtensionReply reply)>;
    using Method = std::function<void(std::vector<objc::Value> arguments, Responder respond)>;
    using ContextExporter = std::function<std::optional<ipc::Message>(std::uint32_t context)>;
    using ContextsHandler = std::function<void(ipc::Message exported)>;

    /// Over a connection that is not resumed yet (resume() resumes it).
    static std::shared_ptr<ExtensionChannel> make(std::shared_ptr<ipc::Connection> connection);
    ~ExtensionChannel();

    /// Exports a method. `argumentClasses[i]` is decoded at argument i (basic classes where the
    /// list is shorter).
    void exportMethod(std::string selector, Method method, std::vector<AllowedClasses> argumentClasses = {});
    /// Exports a method whose every object argument decodes with one set (and the reply of calls
    /// made on it is not decoded here).
    void exportMethod(std::string selector, Method method, const AllowedClasses& everyArgument,
                      std::size_t count);

    void setContextExporter(ContextExporter exporter);
    /// Called on the connection's executor with each exported context message received.
    void setContextsHandler(ContextsHandler handler);
    /// The peer is gone or the channel was invalidated (once, on the connection's executor).
    void setInvalidationHandler(std::function<void()> handler);
    /// Called with each refusal of a payload received (the call, and why).
    void setRefusalHandler(std::function<void(const std::string& selector, const std::string& why)> handler);

    void resume();
    void invalidate();

    /// Calls the peer's method; `done` runs once on the connection's executor. The reply's first
    /// object is decoded with `replyClasses`, the others with the basic classes.
    void call(const std::string& selector, std::vector<objc::Value> arguments, AllowedClasses replyClasses,
              std::function<void(ExtensionReply)> done);
    /// Calls without awaiting any answer.
    void send(const std::string& selector, std::vector<objc::Value> arguments);
    /// Sends the export of a context (see setContextExporter); false when there is none.
    bool sendContext(std::uint32_t context);

    const std::shared_ptr<ipc::Connection>& connection() const { return connection_; }
    std::uint64_t refusedCount() const;

private:
    explicit ExtensionChannel(std::shared_ptr<ipc::Connection> connection);
    struct Export {
        Method method;
        std::vector<AllowedClasses> argumentClasses;
    };
    void handle(ipc::Message message, std::optional<ipc::Reply> reply);
    void refused(const std::string& selector, const std::string& why);
    ipc::Message encodeReply(const ExtensionReply& reply);
    static ExtensionReply decodeReply(const ipc::Message& message, const AllowedClasses& replyClasses,
                                      std::string& refusal);

    std::shared_ptr<ipc::Connection> connection_;
    mutable std::mutex mutex_; // guards every field below
    std::map<std::string, Export, std::less<>> exports_;
    ContextExporter exporter_;
    ContextsHandler contextsHandler_;
    std::function<void()> invalidationHandler_;
    std::function<void(const std::string&, const std::string&)> refusalHandler_;
    std::uint64_t refused_ = 0;
};

} // namespace platform::host
