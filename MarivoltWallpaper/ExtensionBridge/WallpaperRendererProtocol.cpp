/*
 * Carries the renderer service's calls over an ipc connection, in both directions. On the calling
 * side each remote method packs its selector and arguments into a message; acquire and snapshot
 * then suspend until the reply arrives and unpack it, while the others send and return. On the
 * serving side the connection's handler passes each message to a dispatcher, which compares the
 * selector, reads the arguments by position and calls the service object. The order and types of
 * the arguments must therefore match between the two halves.
 */
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererProtocol.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cmath>
#include <limits>

namespace marivolt::wallpaper {

namespace ipc = platform::ipc;
using platform::foundation::PropertyList;

namespace {

using Arguments = PropertyList::Array;

// Empty when the argument is missing, not an integer or outside 32 bits. The range is tested
// before the cast because the cast would wrap: 4294967295 passes, but 4294967296 would otherwise
// become display 0.
std::optional<std::uint32_t> displayArgument(const Arguments& arguments, std::size_t index) {
    if (index >= arguments.size()) {
        return std::nullopt;
    }
    auto value = arguments[index].integer();
    if (!value || *value < 0 || *value > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return std::uint32_t(*value);
}

// A real, or an integer taken as its value. A NaN or infinite real reads as itself: the service
// refuses it.
std::optional<double> numberArgument(const Arguments& arguments, std::size_t index) {
    if (index >= arguments.size()) {
        return std::nullopt;
    }
    if (auto real = arguments[index].real()) {
        return *real;
    }
    if (auto integer = arguments[index].integer()) {
        return double(*integer);
    }
    return std::nullopt;
}

// The pointer leads into the argument list itself, so it is valid only as long as the message is.
const std::string* stringArgument(const Arguments& arguments, std::size_t index) {
    return index < arguments.size() ? arguments[index].string() : nullptr;
}

ipc::Message result(PropertyList value) {
    ipc::Message message;
    message.body["result"] = std::move(value);
    return message;
}

void ignoredCall(const std::string& method) {
    pelwarn::AppLogger::info("Renderer call " + method + " with arguments that do not read; ignored");
}

// Takes the message by value, so the method name and arguments, which are only pointed to here,
// stay valid until the call returns. An empty `reply` means the sender expects no answer.
void dispatch(WallpaperRendererProtocol& object, ipc::Message message, std::optional<ipc::Reply> reply) {
    const auto* methodValue = message.find("method");
    const std::string* method = methodValue ? methodValue->string() : nullptr;
    if (!method) {
        if (reply) {
            reply->fail(ipc::IpcError::Code::routeMismatch, "the message names no method");
        }
        return;
    }
    const auto* argumentsValue = message.find("arguments");
    // Stands in when the arguments are missing or not an array. Such a call reads as having no
    // arguments: hostDidWake still runs, the other methods ignore it. It is static so that the
    // reference below can't dangle.
    static const Arguments none;
    const Arguments& arguments = argumentsValue && argumentsValue->array() ? *argumentsValue->array() : none;
    // Sent as a request, a call without a reply of its own is answered once it ran.
    auto answerEmpty = [&reply] {
        // Works on `reply` by reference, so it suits only the branches that have not moved the
        // reply away.
        if (reply) {
            reply->send(result(PropertyList::Dictionary{}));
        }
    };

    if (*method == WallpaperRendererProtocol::acquireSelector) {
        auto display = displayArgument(arguments, 0);
        auto width = numberArgument(arguments, 1);
        auto height = numberArgument(arguments, 2);
        auto scale = numberArgument(arguments, 3);
        auto preview = arguments.size() > 4 ? arguments[4].boolean() : std::nullopt;
        // The count must match exactly: a sixth argument refuses the call just as a missing one
        // does.
        if (!display || !width || !height || !scale || !preview || arguments.size() != 5) {
            ignoredCall(*method);
            if (reply) {
                // Context 0 is the refusal, so the requester gets a normal answer and not an
                // error.
                reply->send(result(0));
            }
            return;
        }
        // The service may answer after this function has returned, so the reply moves to shared
        // storage. std::function also needs a copyable callable, and copies of the lambda then
        // share the one reply.
        auto shared = std::make_shared<std::optional<ipc::Reply>>(std::move(reply));
        object.acquire(*display, *width, *height, *scale, *preview,
                       [shared](WallpaperRendererProtocol::AcquireReply answer) {
                           // Sent as a plain message, the acquire still runs and its answer is
                           // dropped here.
                           if (!*shared) {
                               return;
                           }
                           ipc::Message out;
                           if (answer.contextID != 0 && answer.surfaces) {
                               out = std::move(*answer.surfaces);
                           }
                           // Set after the surfaces message was moved in, since that assignment
                           // would replace the whole body.
                           out.body["result"] = std::int64_t(answer.contextID);
                           (*shared)->send(std::move(out));
                       });
        return;
    }
    if (*method == WallpaperRendererProtocol::snapshotSelector) {
        auto display = displayArgument(arguments, 0);
        if (!display || arguments.size() != 1) {
            ignoredCall(*method);
            if (reply) {
                reply->send(result(PropertyList::Dictionary{}));
            }
            return;
        }
        auto shared = std::make_shared<std::optional<ipc::Reply>>(std::move(reply));
        object.snapshot(*display, [shared](WallpaperRendererProtocol::SnapshotSurface surface) {
            if (!*shared) {
                return;
            }
            if (!surface) {
                (*shared)->send(result(PropertyList::Dictionary{}));
                return;
            }
            ipc::Message out;
            // The value is an index into the descriptors: 0 names the one pushed next, the first
            // in this new message.
            out.body["result"] = PropertyList::Dictionary{{"surface", std::int64_t(0)}};
            out.descriptors.push_back(ipc::FileDescriptor::duplicate(surface->descriptor()));
            (*shared)->send(std::move(out));
        });
        return;
    }
    if (*method == WallpaperRendererProtocol::updateSelector) {
        auto display = displayArgument(arguments, 0);
        const auto* mode = stringArgument(arguments, 1);
        const auto* activity = stringArgument(arguments, 2);
        const auto* appearance = stringArgument(arguments, 3);
        if (!display || !mode || !activity || !appearance || arguments.size() != 4) {
            ignoredCall(*method);
        } else {
            object.update(*display, *mode, *activity, *appearance);
        }
        // Also reached when the arguments were ignored, so a requester is answered either way.
        answerEmpty();
        return;
    }
    if (*method == WallpaperRendererProtocol::releaseSelector) {
        auto display = displayArgument(arguments, 0);
        if (!display || arguments.size() != 1) {
            ignoredCall(*method);
        } else {
            object.release(*display);
        }
        answerEmpty();
        return;
    }
    if (*method == WallpaperRendererProtocol::hostDidWakeSelector) {
        object.hostDidWake();
        answerEmpty();
        return;
    }
    // An unknown method fails a request; as a plain message it is dropped without a log line.
    if (reply) {
        reply->fail(ipc::IpcError::Code::routeMismatch, "no method " + *method);
    }
}

ipc::Message call(const char* method, Arguments arguments) {
    ipc::Message message;
    message.body["method"] = method;
    message.body["arguments"] = std::move(arguments);
    return message;
}

} // namespace

// The handler shares ownership of `object`, which must not be null because each message
// dereferences it.
void exportWallpaperRendererProtocol(ipc::Connection& connection,
                                     std::shared_ptr<WallpaperRendererProtocol> object) {
    connection.setMessageHandler([object](ipc::Message message, std::optional<ipc::Reply> reply) {
        dispatch(*object, std::move(message), std::move(reply));
    });
}

platform::core::Task<WallpaperRendererRemote::Acquired>
WallpaperRendererRemote::acquire(DisplayID displayID, double width, double height, double scale,
                                 bool isPreview) {
    // The coroutine keeps its own reference, so the connection outlives the wait even if this
    // object is destroyed meanwhile.
    auto connection = connection_;
    Arguments arguments;
    arguments.emplace_back(std::int64_t(displayID));
    arguments.emplace_back(width);
    arguments.emplace_back(height);
    arguments.emplace_back(scale);
    arguments.emplace_back(isPreview);
    auto request = call(WallpaperRendererProtocol::acquireSelector, std::move(arguments));
    auto reply = co_await connection->sendWithReply(std::move(request));
    Acquired acquired;
    const auto* value = reply.find("result");
    // Zero passes this test, so a refusal returns normally with contextID 0 and callers must check
    // for it. A missing result, -1 or 4294967296 throws.
    if (!value || !value->integer() || *value->integer() < 0 ||
        *value->integer() > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        throw ipc::IpcError(ipc::IpcError::Code::malformed, "the acquire reply carries no context");
    }
    // Read before the reply is moved, because `value` points into it.
    acquired.contextID = std::uint32_t(*value->integer());
    acquired.reply = std::move(reply);
    co_return acquired;
}

void WallpaperRendererRemote::update(DisplayID displayID, const std::string& mode,
                                     const std::string& activity, const std::string& appearance) {
    connection_->send(call(WallpaperRendererProtocol::updateSelector,
                           {std::int64_t(displayID), mode, activity, appearance}));
}

void WallpaperRendererRemote::release(DisplayID displayID) {
    connection_->send(call(WallpaperRendererProtocol::releaseSelector, {std::int64_t(displayID)}));
}

void WallpaperRendererRemote::hostDidWake() {
    connection_->send(call(WallpaperRendererProtocol::hostDidWakeSelector, {}));
}

platform::core::Task<std::optional<platform::graphics::Image>>
WallpaperRendererRemote::snapshot(DisplayID displayID) {
    auto connection = connection_;
    Arguments arguments;
    arguments.emplace_back(std::int64_t(displayID));
    auto request = call(WallpaperRendererProtocol::snapshotSelector, std::move(arguments));
    auto reply = co_await connection->sendWithReply(std::move(request));
    const auto* value = reply.find("result");
    const auto* surface = value ? value->find("surface") : nullptr;
    // An empty result has no surface and ends here as no picture. The index must also lie within
    // the descriptors received: with one descriptor, 0 passes and 1 does not.
    if (!surface || !surface->integer() || *surface->integer() < 0 ||
        std::size_t(*surface->integer()) >= reply.descriptors.size()) {
        co_return std::nullopt;
    }
    try {
        // The reader is given the bare descriptor while `reply` keeps holding it, so the reply
        // must stay in place during the read.
        platform::graphics::SharedSurfaceReader reader(
            reply.descriptors[std::size_t(*surface->integer())].get());
        platform::graphics::SharedSurfaceReader::Frame frame;
        if (reader.read(frame) != platform::graphics::SharedSurfaceReader::Outcome::frame) {
            co_return std::nullopt;
        }
        co_return std::move(frame.image);
    } catch (const platform::graphics::SharedSurfaceError&) {
        // Only a surface that can't be read becomes no picture; a failed call throws at the
        // co_await, outside this try, and reaches the caller.
        co_return std::nullopt;
    }
}

} // namespace marivolt::wallpaper
