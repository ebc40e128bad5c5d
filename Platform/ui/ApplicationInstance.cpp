// One application process per bundle and user: a process started while another runs hands its
// URLs over through a per-user service named by the bundle identifier and ends.
#include "Platform/ui/Application.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ipc/Listener.hpp"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <future>
#include <mutex>

namespace platform::ui {

namespace {

using foundation::PropertyList;

constexpr const char* kindKey = "kind";
constexpr const char* urlsKey = "urls";
// The longest handOver() blocks its caller while waiting for an answer.
constexpr auto handOverTimeout = std::chrono::seconds(5);

struct InstanceState {
    std::mutex mutex; // guards the handlers and the listener
    std::function<void(const std::vector<std::string>&)> openURLs;
    std::function<void()> reopen;
    std::unique_ptr<ipc::Listener> listener;
};

InstanceState& state() {
    static auto* s = new InstanceState; // used until the process ends
    return *s;
}

// Turns a received message into a call of one handler. Elements that are not strings are skipped,
// and a missing or empty list counts as a request to reopen.
void deliver(const ipc::Message& message) {
    std::vector<std::string> urls;
    if (const auto* list = message.find(urlsKey); list && list->array())
        for (const auto& element : *list->array())
            if (const auto* text = element.string())
                urls.push_back(*text);
    // The handlers are looked up when the posted task runs, not when the message arrives, so one
    // set in between is still used.
    core::MainExecutor::shared().post([urls] {
        std::function<void(const std::vector<std::string>&)> open;
        std::function<void()> reopen;
        {
            // Copied under the lock but called after it is released: a handler may then call
            // setOpenURLsHandler() or setReopenHandler(), which take the same non-recursive mutex.
            std::lock_guard lock(state().mutex);
            open = state().openURLs;
            reopen = state().reopen;
        }
        // With URLs but no open handler nothing is called; the reopen handler does not stand in
        // for it.
        if (!urls.empty()) {
            if (open)
                open(urls);
        } else if (reopen) {
            reopen();
        }
    });
}

// Hands the URLs to the running process. False when none serves the name.
bool handOver(const std::string& name, const std::filesystem::path& bundle,
              const std::vector<std::string>& urls) {
    auto connection =
        ipc::Connection::toService(name, ipc::ServiceScope::user, ipc::PeerRequirement::insideBundle(bundle));
    ipc::Message message;
    // Two URLs give "open" with a list of two; no URLs give "reopen" with an empty list.
    message.body[kindKey] = PropertyList(std::string(urls.empty() ? "reopen" : "open"));
    PropertyList::Array list;
    for (const auto& url : urls)
        list.push_back(PropertyList(url));
    message.body[urlsKey] = PropertyList(std::move(list));
    // Shared by both callbacks, so an answer that comes after the timeout still finds a live
    // promise although this function has returned.
    auto done = std::make_shared<std::promise<std::optional<ipc::IpcError>>>();
    auto result = done->get_future();
    connection->resume();
    connection->sendWithReply(
        std::move(message), [done](ipc::Message) { done->set_value(std::nullopt); },
        [done](const ipc::IpcError& error) { done->set_value(error); });
    if (result.wait_for(handOverTimeout) != std::future_status::ready) {
        connection->invalidate();
        throw ipc::IpcError(ipc::IpcError::Code::connectionInterrupted,
                            "The running application did not answer.");
    }
    const auto failure = result.get();
    connection->invalidate();
    if (!failure)
        return true;
    // Only this code means that nobody serves the name. Other failures are thrown, as is the
    // timeout, so a process that runs but fails to answer is not taken for an absent one and the
    // caller does not start serving beside it.
    if (failure->code() == ipc::IpcError::Code::serviceNotFound)
        return false;
    throw *failure;
}

} // namespace

// Tries to hand over first and serves the name itself only when nobody does. An IpcError from
// handOver() passes to the caller, leaving the role undecided.
Application::InstanceRole Application::becomeSingleInstance(const std::string& bundleIdentifier,
                                                            const std::filesystem::path& bundle,
                                                            const std::vector<std::string>& urls) {
    // Twice at most: a process that starts serving between the look and the bind is handed the
    // URLs on the second round.
    for (int round = 0; round < 2; ++round) {
        if (handOver(bundleIdentifier, bundle, urls))
            return InstanceRole::handedOver;
        auto listener = std::make_unique<ipc::Listener>(bundleIdentifier, ipc::ServiceScope::user,
                                                        ipc::PeerRequirement::insideBundle(bundle));
        // Set before resume(), so that no connection can arrive while there is no handler for it.
        listener->setConnectionHandler([](const std::shared_ptr<ipc::Connection>& connection) {
            connection->setMessageHandler([](ipc::Message message, std::optional<ipc::Reply> reply) {
                deliver(message);
                // This empty reply ends the wait in the sender's handOver(); without it the sender
                // would give up after five seconds even though its URLs were delivered.
                if (reply)
                    reply->send(ipc::Message{});
            });
            connection->resume();
            return true;
        });
        try {
            listener->resume();
        } catch (const ipc::IpcError&) {
            // In round 0 a failure to serve may mean another process took the name, so the loop
            // tries handing over to it. A failure in round 1 goes to the caller.
            if (round == 1)
                throw;
            continue;
        }
        std::lock_guard lock(state().mutex);
        // The listener must outlive this call, so the shared state takes ownership until
        // resignSingleInstance() moves it out.
        state().listener = std::move(listener);
        return InstanceRole::primary;
    }
    return InstanceRole::primary; // not reached
}

void Application::resignSingleInstance() {
    std::unique_ptr<ipc::Listener> listener;
    {
        std::lock_guard lock(state().mutex);
        // Taken out under the lock and invalidated after it, so the mutex is not held during the
        // shutdown. A second call finds null and does nothing.
        listener = std::move(state().listener);
    }
    if (listener)
        listener->invalidate();
}

// Replaces the previous handler; an empty function clears it, and URLs delivered from then on are
// dropped.
void Application::setOpenURLsHandler(std::function<void(const std::vector<std::string>&)> handler) {
    std::lock_guard lock(state().mutex);
    state().openURLs = std::move(handler);
}

void Application::setReopenHandler(std::function<void()> handler) {
    std::lock_guard lock(state().mutex);
    state().reopen = std::move(handler);
}

// The argument has no effect. Widgets that are not visible are skipped, so this does not bring
// back closed ones.
void Application::activate(bool) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        widget->raise();
        widget->activateWindow();
    }
}

} // namespace platform::ui
