/*
 * Records what the default output plays by reading that sink's monitor source, and separately
 * tells when another sink becomes the default. A Client runs the library's own loop thread, and
 * both the recording stream and the default-sink observation are built on one. For a stream,
 * open() connects, looks up the default sink and prepares the stream, start() begins recording,
 * and from then on the loop thread hands fragments to the receiver until close(). Calling threads
 * hold the loop's lock and sleep in waitLocked() while callbacks fill in results and signal them.
 * Teardown goes through Client::release(), which stops the loop thread before the context is
 * freed.
 */
#include "Platform/system/PulseAudioCapture.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>

namespace platform::system {

namespace {

// A name the server itself resolves to the default sink's monitor. It is the fallback for a sink
// that reports no monitor name.
constexpr const char* monitorSource = "@DEFAULT_MONITOR@";

// A client of the server on a threaded main loop of its own. Every call into the library other
// than starting and stopping the loop is made with the loop locked.
class Client {
public:
    Client() = default;
    // Not copyable: the library keeps this object's address as callback data.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { release(); }

    // Makes the loop and the context and asks to connect; false (with `error` set) on failure.
    bool begin(const PulseAudioCapture::Options& options, int& error) {
        // No lock is needed in this function, because the loop's thread does not exist until the
        // start at the end. A failure at any step leaves what was made so far for release() to
        // free.
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            error = PA_ERR_INTERNAL;
            return false;
        }
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, options.name.c_str());
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), options.name.c_str(),
                                                properties);
        pa_proplist_free(properties);
        if (!context_) {
            error = PA_ERR_INTERNAL;
            return false;
        }
        pa_context_set_state_callback(context_, &Client::contextState, this);
        // A null server name means the library's default server. With NOAUTOSPAWN a missing server
        // is a failure instead of being started. Success here only means that connecting has
        // begun; the outcome arrives through the state callback.
        if (pa_context_connect(context_, options.server ? options.server->c_str() : nullptr,
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = pa_context_errno(context_);
            return false;
        }
        if (pa_threaded_mainloop_start(loop_) < 0) {
            error = PA_ERR_INTERNAL;
            return false;
        }
        // Tells release() that there is a thread to lock out and stop.
        running_ = true;
        return true;
    }

    // Waits (loop locked) until `done` holds, the context fails or `seconds` pass.
    template <typename Done> bool waitLocked(Done done, double seconds) {
        // Lives on this stack frame and is written by the timer callback, so the timer must be
        // freed before returning.
        std::atomic<bool> timedOut{false};
        struct Deadline {
            pa_threaded_mainloop* loop;
            std::atomic<bool>* flag;
        } deadline{loop_, &timedOut};
        // The wait below has no time limit of its own, so a timer in the loop sets the flag and
        // wakes it. For example, 2.0 seconds becomes 2,000,000 microseconds added to the library's
        // clock.
        auto* timer = pa_context_rttime_new(
            context_, pa_rtclock_now() + static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC),
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
                auto* d = static_cast<Deadline*>(userdata);
                d->flag->store(true);
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &deadline);
        // Waiting gives up the lock so that callbacks can run, and takes it back before returning.
        // A wake-up may be for something else, so all three conditions are tested again each time.
        // A failed context ends the wait at once instead of using up the whole time.
        while (!done() && !timedOut.load() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            pa_threaded_mainloop_wait(loop_);
        if (timer)
            pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        // Asked once more, so a result that arrived together with the deadline still counts as
        // success.
        return done();
    }

    // The library's code for the context's last error; a timeout when it has none.
    int errorCode() const {
        // A step that merely ran out of time leaves the context at PA_OK, which would read as
        // success; it is reported as PA_ERR_TIMEOUT instead.
        const int code = context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL;
        return code != PA_OK ? code : PA_ERR_TIMEOUT;
    }

    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    bool inLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

    // Stops the loop (joining its thread) and frees everything. `beforeStop` runs with the loop
    // locked first.
    template <typename Before> void release(Before beforeStop) {
        // Call this from outside the loop thread and with the loop unlocked, since it takes the
        // lock and then joins that thread. A second call finds null pointers and only runs
        // `beforeStop` again, so `beforeStop` must tolerate that.
        if (loop_ && running_) {
            pa_threaded_mainloop_lock(loop_);
            beforeStop();
            if (context_) {
                // Callbacks are removed before disconnecting, so the disconnect itself is not
                // reported to an owner that is being torn down.
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_set_subscribe_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
            }
            // The lock has to be given up before the stop, because the loop thread needs it to
            // finish.
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
            running_ = false;
        } else {
            // The loop never started or is already gone, so no other thread can interfere and no
            // lock is taken.
            beforeStop();
        }
        // The context uses the loop's API, so it goes before the loop.
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
    void release() {
        release([] {});
    }

    // Set this before begin(), as state changes can be reported from the connect call onwards.
    std::function<void(pa_context_state_t)> onState; // called in the loop thread

private:
    static void contextState(pa_context* context, void* userdata) {
        auto* self = static_cast<Client*>(userdata);
        if (self->onState)
            self->onState(pa_context_get_state(context));
        // Wakes waitLocked(), whose conditions include the context's state.
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
};

// One recording from the monitor. build() must succeed before start(); close() may follow at any
// point, even after a failed build.
class PulseStream final : public AudioCaptureStream {
public:
    PulseStream(PulseAudioCapture::Options options, AudioCaptureReceiver receiver)
        : options_(std::move(options)), receiver_(std::move(receiver)) {}
    ~PulseStream() override { close(); }

    // The first three steps; throws AudioCaptureFailure, leaving close() to release.
    void build() {
        // Each failure below unlocks the loop before it throws, because close() locks it again.
        int error = PA_OK;
        // 1. The client.
        if (!client_.begin(options_, error))
            throw AudioCaptureFailure("sound server", error);
        client_.lock();
        const bool ready =
            client_.waitLocked([&] { return pa_context_get_state(client_.context()) == PA_CONTEXT_READY; },
                               options_.stepTimeout);
        if (!ready) {
            error = client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("sound server", error);
        }
        // 2. The default sink and its rate.
        struct Query {
            // Filled in by callbacks in the loop thread. It sits on this stack frame, so each
            // operation is cancelled before going on: a reply arriving after a timeout must not
            // write to it.
            Client* client = nullptr;
            bool serverDone = false;
            bool sinkDone = false;
            std::string sinkName;
            std::string monitorName;
            std::uint32_t rate = 0;
        } query;
        query.client = &client_;
        auto* operation = pa_context_get_server_info(
            client_.context(),
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* q = static_cast<Query*>(userdata);
                if (info && info->default_sink_name)
                    q->sinkName = info->default_sink_name;
                // Set even when `info` is null, so a refused request ends the wait at once; the
                // empty sink name then reports it.
                q->serverDone = true;
                q->client->signal();
            },
            &query);
        // Without an operation no reply will come, so the wait is skipped and the unset flag leads
        // to the failure below.
        if (operation) {
            client_.waitLocked([&] { return query.serverDone; }, options_.stepTimeout);
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        if (!query.serverDone) {
            error = client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("default sink", error);
        }
        if (query.sinkName.empty()) {
            client_.unlock();
            throw AudioCaptureFailure("default sink", PA_ERR_NOENTITY);
        }
        operation = pa_context_get_sink_info_by_name(
            client_.context(), query.sinkName.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* q = static_cast<Query*>(userdata);
                // Called once with the sink and once more with a non-zero `eol` to close the list,
                // or with a negative `eol` alone on error. Only the closing call ends the wait.
                if (info) {
                    q->rate = info->sample_spec.rate;
                    q->monitorName = info->monitor_source_name ? info->monitor_source_name : "";
                }
                if (eol != 0) {
                    q->sinkDone = true;
                    q->client->signal();
                }
            },
            &query);
        if (operation) {
            client_.waitLocked([&] { return query.sinkDone; }, options_.stepTimeout);
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        // A finished query with rate 0 means no sink was delivered, for instance because it
        // vanished after its name was read. An unfinished one gives the context's error or a
        // timeout.
        if (!query.sinkDone || query.rate == 0) {
            error = query.sinkDone ? PA_ERR_NOENTITY : client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("default sink", error);
        }
        // The monitor by its name: a session manager (PipeWire's) may otherwise take the stream
        // back to the device an earlier stream of this name recorded from.
        monitor_ = query.monitorName.empty() ? monitorSource : query.monitorName;
        // 3. The stream.
        spec_.format = PA_SAMPLE_FLOAT32LE;
        // Taken from the sink, so sampleRate() gives the sink's own rate. Two channels are
        // requested whatever the sink has, which makes a frame 2 x 4 = 8 bytes.
        spec_.rate = query.rate;
        spec_.channels = 2;
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, options_.name.c_str());
        stream_ =
            pa_stream_new_with_proplist(client_.context(), options_.name.c_str(), &spec_, &map, properties);
        pa_proplist_free(properties);
        if (!stream_) {
            error = client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("record stream", error);
        }
        // Set before start() connects the stream, so that no state change or first fragment is
        // missed.
        pa_stream_set_state_callback(stream_, &PulseStream::streamState, this);
        pa_stream_set_read_callback(stream_, &PulseStream::readable, this);
        client_.unlock();
    }

    // Zero until build() has read the sink's rate.
    double sampleRate() const override { return spec_.rate; }
    // The monitor carries the mix alone: no device inputs come first.
    int deviceInputStreams() const override { return 0; }
    int totalInputStreams() const override { return 1; }
    // With a single input there is nothing to choose, so the request is ignored and reported as
    // done.
    int setInputStreamUsage(const std::vector<bool>&) override { return PA_OK; }

    // Returns once the server has accepted the stream. On failure it throws with the loop unlocked
    // and frees nothing; that stays with close().
    void start() override {
        client_.lock();
        pa_buffer_attr attributes;
        // All bits set makes each 32-bit field the library's "default" value.
        std::memset(&attributes, 0xff, sizeof attributes); // every field: the server's choice
        // Fragment length sets how often data arrives. For example, 0.01 s at 48000 Hz is 480
        // frames, or 3840 bytes.
        attributes.fragsize = static_cast<std::uint32_t>(
            pa_usec_to_bytes(static_cast<pa_usec_t>(options_.fragmentSeconds * 1e6), &spec_));
        // Not moved elsewhere when the sink goes: the stream ends, the tap falls silent and is built
        // again on the new default.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, monitor_.c_str(), &attributes, flags) < 0) {
            const int error = client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("start", error);
        }
        // A failed or ended stream also stops the wait, so the state has to be checked again
        // afterwards to tell it from a ready one.
        const bool ready = client_.waitLocked(
            [&] {
                const auto state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            options_.stepTimeout);
        if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            const int error = client_.errorCode();
            client_.unlock();
            throw AudioCaptureFailure("start", error);
        }
        client_.unlock();
    }

    // Once this returns the receiver is not called again. It must not be called from the receiver,
    // which runs in the loop thread that is joined here, nor from two threads at once, as the flag
    // is a plain bool.
    void close() override {
        if (closed_)
            return;
        closed_ = true;
        client_.release([this] {
            if (!stream_)
                return;
            // Runs with the loop locked, so no read callback is in progress. The stream is
            // released here because it belongs to the context, which is freed right after.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        });
    }

private:
    static void streamState(pa_stream*, void* userdata) {
        // start() waits on the stream's state, and a change of it wakes only that wait.
        static_cast<PulseStream*>(userdata)->client_.signal();
    }

    // In the loop thread: hand over every fragment that is there; holes are dropped.
    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseStream*>(userdata);
        // An error is returned as the largest size, which also enters the loop; the peek then
        // fails and ends it.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means the buffer is empty, and then there is nothing to drop.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // Null data with a non-zero size is a hole. It skips the receiver but must still be
            // dropped, or the next peek would return it again.
            if (data && self->receiver_) {
                const AudioCaptureBuffer buffer{data, static_cast<std::uint32_t>(bytes), 2};
                // The memory belongs to the library and is valid only until the drop below, so the
                // receiver must copy whatever it keeps.
                self->receiver_(std::span<const AudioCaptureBuffer>(&buffer, 1));
            }
            pa_stream_drop(stream);
        }
    }

    PulseAudioCapture::Options options_;
    AudioCaptureReceiver receiver_;
    Client client_;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{PA_SAMPLE_FLOAT32LE, 0, 2};
    std::string monitor_ = monitorSource;
    bool closed_ = false;
};

// A client subscribed to the server's changes, telling when the default sink's name changes.
class DefaultSinkObservation final : public AudioCapture::Observation {
public:
    DefaultSinkObservation(std::shared_ptr<core::Executor> executor, std::function<void()> changed)
        : executor_(std::move(executor)), changed_(std::move(changed)) {}
    // Stops the loop thread explicitly, because the members declared after the client are
    // destroyed before it and the callbacks use them.
    ~DefaultSinkObservation() override { client_.release(); }

    // True only means that connecting has begun. A connection that fails later shows in
    // hasEnded().
    bool begin(const PulseAudioCapture::Options& options) {
        client_.onState = [this](pa_context_state_t state) {
            if (state == PA_CONTEXT_READY) {
                pa_context_set_subscribe_callback(client_.context(), &DefaultSinkObservation::event, this);
                // Subscribes before the first reading, so a change between the two still brings an
                // event. Letting go of the operation does not cancel it.
                if (auto* operation = pa_context_subscribe(client_.context(), PA_SUBSCRIPTION_MASK_SERVER,
                                                           nullptr, nullptr))
                    pa_operation_unref(operation);
                readDefaultSink();
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                ended_ = true;
            }
        };
        int error = PA_OK;
        return client_.begin(options, error);
    }

    // Atomic because the loop thread sets it while others ask.
    bool hasEnded() const override { return ended_.load(); }

private:
    static void event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        // The type also carries the kind of change, which the mask removes before comparing.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<DefaultSinkObservation*>(userdata)->readDefaultSink();
    }

    void readDefaultSink() {
        auto* operation = pa_context_get_server_info(
            client_.context(),
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* self = static_cast<DefaultSinkObservation*>(userdata);
                // A failed request keeps the last known name, so it is not mistaken for a change.
                if (!info)
                    return;
                std::string name = info->default_sink_name ? info->default_sink_name : "";
                const bool known = self->known_;
                const bool differs = name != self->sinkName_;
                self->known_ = true;
                self->sinkName_ = std::move(name);
                // Server events also come for other settings, so names are compared. Replies of
                // "a", "a", "b" post once, at "b": the first only sets the starting point. Having
                // no default sink counts as an empty name, so losing the sink is reported too.
                if (known && differs)
                    self->executor_->post(self->changed_);
            },
            this);
        if (operation)
            pa_operation_unref(operation);
    }

    std::shared_ptr<core::Executor> executor_;
    std::function<void()> changed_;
    Client client_;
    std::atomic<bool> ended_{false};
    // Touched in the loop thread only.
    bool known_ = false;
    std::string sinkName_;
};

} // namespace

std::shared_ptr<PulseAudioCapture> PulseAudioCapture::make(Options options) {
    return std::make_shared<PulseAudioCapture>(std::move(options));
}

// Returns a stream that is built but not yet recording; the caller starts it.
std::unique_ptr<AudioCaptureStream> PulseAudioCapture::open(AudioCaptureReceiver receiver) {
    auto stream = std::make_unique<PulseStream>(options_, std::move(receiver));
    try {
        stream->build();
    } catch (...) {
        stream->close();
        throw;
    }
    return stream;
}

std::unique_ptr<AudioCapture::Observation>
PulseAudioCapture::observeDefaultOutput(std::shared_ptr<core::Executor> executor,
                                        std::function<void()> changed) {
    auto observation = std::make_unique<DefaultSinkObservation>(std::move(executor), std::move(changed));
    // Null means the connection could not even be attempted; the half-made client is freed with
    // the observation.
    if (!observation->begin(options_))
        return nullptr;
    return observation;
}

std::shared_ptr<AudioCapture> AudioCapture::shared() {
    // Made on first use, which the language keeps to a single thread, and never destroyed, so it
    // stays usable while the process exits.
    static auto* capture = new std::shared_ptr<AudioCapture>(PulseAudioCapture::make({}));
    return *capture;
}

} // namespace platform::system
