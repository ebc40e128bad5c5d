/*
 * Carries calls, replies and exported contexts over one ipc connection, for both the calling and
 * the answering end. An incoming message goes through handle(), which looks up the exported
 * method, decodes the arguments and hands the method a responder; an outgoing call encodes its
 * arguments and decodes the reply when it comes back. The handler tables and the refusal count are
 * shared between threads under one mutex, which is released before a stored handler, exporter or
 * method runs. Methods and handlers are best set before resume(), since an unknown selector is
 * answered with an error at once.
 */
#include "Platform/host/ExtensionChannel.hpp"

#include <cstdio>

namespace platform::host {

using foundation::PropertyList;

namespace {

constexpr const char* kRemoteContextClass = "WallpaperRemoteContextXPC";

// Builds the channel's own errors. The codes used below are 1 for a selector with no method, 2 for
// a refused payload and 3 for a call that failed in the connection.
ExtensionError channelError(std::int64_t code, std::string text) {
    return ExtensionError{extensionChannelErrorDomain, code, std::move(text)};
}

// The context identifiers of the remote-context objects among `values`.
void collectContexts(const objc::Value& value, std::vector<std::uint32_t>& out, int depth = 0) {
    // The passed value is depth 0, so values down to depth 32 are looked at. Deeper ones are left
    // out, which bounds the recursion on heavily nested or cyclic objects.
    if (depth > 32) {
        return;
    }
    if (const auto* object = value.get<objc::ObjectRef>(); object && *object) {
        if ((*object)->className() == kRemoteContextClass) {
            const auto box = (*object)->get("box");
            // A context id counts only as a nonzero UInt32; with another type or zero the object
            // adds nothing. Ids are not made unique, so two objects with id 7 give 7 twice.
            if (const auto* id = box.get<objc::UInt32>(); id && id->value != 0) {
                out.push_back(id->value);
            }
        }
        // A matching object is searched further too, so contexts nested in its properties are
        // found as well.
        for (const auto& [label, field] : (*object)->storedProperties()) {
            collectContexts(field, out, depth + 1);
        }
    } else if (const auto* array = value.get<objc::Array>()) {
        for (const auto& element : *array) {
            collectContexts(element, out, depth + 1);
        }
    }
}

} // namespace

// Both handlers hold the channel weakly: the channel owns the connection, and a strong capture in
// the connection's handlers would form a cycle that keeps both alive.
std::shared_ptr<ExtensionChannel> ExtensionChannel::make(std::shared_ptr<ipc::Connection> connection) {
    auto channel = std::shared_ptr<ExtensionChannel>(new ExtensionChannel(std::move(connection)));
    std::weak_ptr<ExtensionChannel> weak = channel;
    channel->connection_->setMessageHandler([weak](ipc::Message message, std::optional<ipc::Reply> reply) {
        if (auto self = weak.lock()) {
            self->handle(std::move(message), std::move(reply));
        }
    });
    channel->connection_->setInvalidationHandler([weak] {
        if (auto self = weak.lock()) {
            std::function<void()> handler;
            {
                std::lock_guard lock(self->mutex_);
                // Taken out under the lock and run after it, so the handler may call methods of
                // the channel that lock the mutex themselves.
                handler = std::move(self->invalidationHandler_);
            }
            if (handler) {
                handler();
            }
        }
    });
    return channel;
}

ExtensionChannel::ExtensionChannel(std::shared_ptr<ipc::Connection> connection)
    : connection_(std::move(connection)) {}

// By now weak references no longer lock, so an invalidation that reaches the connection's handler
// from here does not run the channel's invalidation handler.
ExtensionChannel::~ExtensionChannel() {
    connection_->invalidate();
}

void ExtensionChannel::exportMethod(std::string selector, Method method,
                                    std::vector<AllowedClasses> argumentClasses) {
    std::lock_guard lock(mutex_);
    // Exporting a selector again replaces its earlier method and class list; a call already being
    // handled keeps the copy it took.
    exports_[std::move(selector)] = Export{std::move(method), std::move(argumentClasses)};
}

void ExtensionChannel::exportMethod(std::string selector, Method method, const AllowedClasses& everyArgument,
                                    std::size_t count) {
    // Makes one copy of the set per position: with a count of 2, arguments 0 and 1 use it and
    // argument 2 falls back to the basic classes.
    exportMethod(std::move(selector), std::move(method), std::vector<AllowedClasses>(count, everyArgument));
}

void ExtensionChannel::setContextExporter(ContextExporter exporter) {
    std::lock_guard lock(mutex_);
    exporter_ = std::move(exporter);
}

void ExtensionChannel::setContextsHandler(ContextsHandler handler) {
    std::lock_guard lock(mutex_);
    contextsHandler_ = std::move(handler);
}

void ExtensionChannel::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    invalidationHandler_ = std::move(handler);
}

void ExtensionChannel::setRefusalHandler(
    std::function<void(const std::string&, const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    refusalHandler_ = std::move(handler);
}

void ExtensionChannel::resume() {
    connection_->resume();
}

void ExtensionChannel::invalidate() {
    connection_->invalidate();
}

std::uint64_t ExtensionChannel::refusedCount() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// Counts and logs a refusal, then tells the handler. Must be called without the mutex held, since
// it locks it and the mutex is not recursive.
void ExtensionChannel::refused(const std::string& selector, const std::string& why) {
    std::function<void(const std::string&, const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        ++refused_;
        handler = refusalHandler_;
    }
    std::fprintf(stderr, "extension channel: %s refused: %s\n", selector.c_str(), why.c_str());
    if (handler) {
        handler(selector, why);
    }
}

// Copies the exporter out first, so it runs unlocked on the calling thread. False means no
// exporter is set or it gave nothing for this context; in both cases nothing is sent.
bool ExtensionChannel::sendContext(std::uint32_t context) {
    ContextExporter exporter;
    {
        std::lock_guard lock(mutex_);
        exporter = exporter_;
    }
    if (!exporter) {
        return false;
    }
    auto exported = exporter(context);
    if (!exported) {
        return false;
    }
    ipc::Message message;
    // The exported body is nested under "contexts", the key by which the receiving handle() tells
    // such a message from a call and which it unwraps again.
    message.body["contexts"] = PropertyList(std::move(exported->body));
    message.descriptors = std::move(exported->descriptors);
    connection_->send(std::move(message));
    return true;
}

ipc::Message ExtensionChannel::encodeReply(const ExtensionReply& reply) {
    ipc::Message message;
    PropertyList::Array values;
    for (const auto& value : reply.values) {
        // The coder works on this message's own descriptor list, so the values and the descriptors
        // they use travel together.
        values.push_back(PayloadCoder::encode(value, message.descriptors));
    }
    // Written even when there are no values, because decodeReply() refuses a reply without this
    // array, including one that carries an error.
    message.body["values"] = PropertyList(std::move(values));
    if (reply.error) {
        message.body["error"] = PropertyList::Dictionary{{"domain", reply.error->domain},
                                                         {"code", reply.error->code},
                                                         {"description", reply.error->description}};
    }
    return message;
}

// Reads the error leniently, field by field: a missing or mistyped field keeps its default, such
// as code 0. Problems with the values are reported through `refusal`, which stays untouched on
// success, so the caller must pass it in empty.
ExtensionReply ExtensionChannel::decodeReply(const ipc::Message& message, const AllowedClasses& replyClasses,
                                             std::string& refusal) {
    ExtensionReply reply;
    if (const auto* error = message.find("error"); error && error->dictionary()) {
        const auto& dictionary = *error->dictionary();
        ExtensionError decoded;
        if (auto it = dictionary.find("domain"); it != dictionary.end() && it->second.string()) {
            decoded.domain = *it->second.string();
        }
        if (auto it = dictionary.find("code"); it != dictionary.end() && it->second.integer()) {
            decoded.code = *it->second.integer();
        }
        if (auto it = dictionary.find("description"); it != dictionary.end() && it->second.string()) {
            decoded.description = *it->second.string();
        }
        reply.error = decoded;
    }
    const auto* values = message.find("values");
    if (!values || !values->array()) {
        refusal = "the reply carries no values";
        return reply;
    }
    const auto basic = basicAllowedClasses();
    bool first = true;
    try {
        for (const auto& value : *values->array()) {
            // Only the first value may use the caller's classes: of three values, the first is
            // decoded with replyClasses and the other two with the basic set.
            reply.values.push_back(
                PayloadCoder::decode(value, message.descriptors, first ? replyClasses : basic));
            first = false;
        }
    } catch (const PayloadRefused& why) {
        refusal = why.what();
        // One refused value drops those already decoded too, so the caller gets no partial list.
        reply.values.clear();
    }
    return reply;
}

void ExtensionChannel::handle(ipc::Message message, std::optional<ipc::Reply> reply) {
    // Context messages are recognised before any selector is looked for and go to their handler
    // without an answer; with no handler set they are dropped.
    if (const auto* exported = message.find("contexts"); exported && exported->dictionary()) {
        ContextsHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = contextsHandler_;
        }
        if (handler) {
            ipc::Message contexts;
            // `exported` points into message.body, so the body is copied here and only the
            // descriptors are moved out.
            contexts.body = *exported->dictionary();
            contexts.descriptors = std::move(message.descriptors);
            handler(std::move(contexts));
        }
        return;
    }
    const auto* selectorValue = message.find("selector");
    const std::string selector = selectorValue && selectorValue->string() ? *selectorValue->string() : "";
    auto shared = std::make_shared<std::optional<ipc::Reply>>(std::move(reply));
    // Answers the failures found before the method runs. For a message that wants no reply it does
    // nothing, and the refusal shows only in the count, the log and the refusal handler.
    auto answer = [this, shared](const ExtensionReply& outcome) {
        if (*shared) {
            auto encoded = encodeReply(outcome);
            (*shared)->send(std::move(encoded));
            shared->reset();
        }
    };
    // The entry is copied under the lock, so another thread may replace the export while this call
    // goes on.
    Export entry;
    {
        std::lock_guard lock(mutex_);
        auto it = exports_.find(selector);
        if (it == exports_.end()) {
            entry.method = nullptr;
        } else {
            entry = it->second;
        }
    }
    if (!entry.method) {
        refused(selector, "no such method");
        answer(ExtensionReply{{}, channelError(1, "unrecognised selector " + selector)});
        return;
    }
    std::vector<objc::Value> arguments;
    const auto* list = message.find("arguments");
    try {
        // An empty array is a valid call without arguments; a missing one is refused. The number
        // of arguments is not compared with the exported list, so the method receives as many as
        // the call carried.
        if (!list || !list->array()) {
            throw PayloadRefused("the call carries no arguments");
        }
        const auto basic = basicAllowedClasses();
        for (std::size_t i = 0; i < list->array()->size(); ++i) {
            const auto& classes = i < entry.argumentClasses.size() ? entry.argumentClasses[i] : basic;
            arguments.push_back(PayloadCoder::decode((*list->array())[i], message.descriptors, classes));
        }
    } catch (const PayloadRefused& why) {
        refused(selector, why.what());
        answer(ExtensionReply{{}, channelError(2, why.what())});
        return;
    }
    // The responder may outlive this call, so it holds the channel weakly. Its copies share one
    // reply through `guard`, which is emptied after sending, so a later call returns without
    // effect. It also returns early, sending no contexts, when the message wanted no reply or the
    // channel is gone.
    std::weak_ptr<ExtensionChannel> weak = weak_from_this();
    auto guard = std::make_shared<std::optional<ipc::Reply>>(std::move(*shared));
    Responder respond = [weak, guard](ExtensionReply outcome) {
        auto self = weak.lock();
        if (!self || !*guard) {
            return;
        }
        // The contexts a reply names go first, so that they are there when it arrives.
        std::vector<std::uint32_t> contexts;
        for (const auto& value : outcome.values) {
            collectContexts(value, contexts);
        }
        for (auto context : contexts) {
            // The result is ignored: the reply still goes out when a context could not be
            // exported.
            self->sendContext(context);
        }
        auto encoded = self->encodeReply(outcome);
        (*guard)->send(std::move(encoded));
        guard->reset();
    };
    entry.method(std::move(arguments), std::move(respond));
}

void ExtensionChannel::call(const std::string& selector, std::vector<objc::Value> arguments,
                            AllowedClasses replyClasses, std::function<void(ExtensionReply)> done) {
    ipc::Message message;
    message.body["selector"] = selector;
    PropertyList::Array encoded;
    for (const auto& argument : arguments) {
        encoded.push_back(PayloadCoder::encode(argument, message.descriptors));
    }
    message.body["arguments"] = PropertyList(std::move(encoded));
    // A pending call does not keep the channel alive. If the channel is gone when the reply
    // arrives, `done` still runs, as decodeReply() is static; only the recording of a refusal is
    // skipped.
    std::weak_ptr<ExtensionChannel> weak = weak_from_this();
    // Shared because the reply handler and the error handler both need the one callback.
    auto shared = std::make_shared<std::function<void(ExtensionReply)>>(std::move(done));
    connection_->sendWithReply(
        std::move(message),
        [weak, selector, replyClasses = std::move(replyClasses), shared](ipc::Message reply) {
            std::string refusal;
            auto outcome = decodeReply(reply, replyClasses, refusal);
            if (!refusal.empty()) {
                if (auto self = weak.lock()) {
                    self->refused(selector + " reply", refusal);
                }
                // Replaces an error the peer may have sent, so a refused reply reaches the caller
                // with code 2.
                outcome.error = channelError(2, refusal);
            }
            if (*shared) {
                (*shared)(std::move(outcome));
            }
        },
        [shared](const ipc::IpcError& error) {
            if (*shared) {
                (*shared)(ExtensionReply{{}, channelError(3, error.what())});
            }
        });
}

// Encodes like call() but asks for no reply, so a refusal by the peer is not reported to the
// caller.
void ExtensionChannel::send(const std::string& selector, std::vector<objc::Value> arguments) {
    ipc::Message message;
    message.body["selector"] = selector;
    PropertyList::Array encoded;
    for (const auto& argument : arguments) {
        encoded.push_back(PayloadCoder::encode(argument, message.descriptors));
    }
    message.body["arguments"] = PropertyList(std::move(encoded));
    connection_->send(std::move(message));
}

} // namespace platform::host
