#include "Platform/net/URLSession.hpp"

#include "Platform/core/Continuation.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/net/CurlErrors.hpp"
#include "Platform/net/NetworkSettings.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::net {

namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of a resumable download's answer: where its body starts in the whole, and whether
// its head was acceptable.
struct Resume {
    std::uint64_t offset = 0; // bytes in the partial file when the request was sent
    std::optional<std::uint64_t> expected;
    bool decided = false;
    bool success = false;                   // a 2xx answer, whose body goes to the partial file
    bool rangeRefused = false;              // 416 to a range request: the partial file is of no use
    std::uint64_t startAt = 0;              // where this answer's body begins in the whole
    std::optional<std::uint64_t> announced; // this answer's Content-Length
    std::optional<URLErrorCode> refusal;    // the head was refused; the transfer stops
    std::string refusalDetail;
    // The digest of the file's bytes so far, when the caller asked for it.
    std::shared_ptr<foundation::Sha256> digest;
};

struct Transfer {
    foundation::Data body;
    URLResponse response;
    std::uint64_t limit = 0;
    bool tooLong = false;
    bool sinkFailed = false;
    int sinkErrno = 0;
    const std::atomic<bool>* cancelled = nullptr;
    // The body is asked for and kept as sent (no content coding), as ranges need.
    bool identityEncoding = false;
    Resume* resume = nullptr;
    int sink = -1; // the answer's body goes to this file instead of `body`
    std::uint64_t received = 0;
    int source = -1; // the request's body comes from this file
    std::uint64_t sourceSize = 0;
    URLSession::Progress progress;
    // A streaming read: the head goes to `head` before the first body byte, the body to `chunk`.
    const URLSession::StreamHead* head = nullptr;
    const URLSession::StreamChunk* chunk = nullptr;
    void* easy = nullptr;
    bool headSent = false;
    std::exception_ptr handlerFailure; // thrown by a handler; ends the transfer
};

// The head of the answer being received (status from libcurl; header fields as read so far).
void fillHead(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(transfer.easy), CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(transfer.easy), CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        transfer.response.url = foundation::URL::parse(effective);
    transfer.response.isHTTP = true;
    transfer.response.statusCode = static_cast<int>(status);
}

// Hands the head to a streaming reader once; false when its handler threw.
bool sendHead(Transfer& transfer) {
    if (!transfer.head || transfer.headSent)
        return true;
    transfer.headSent = true;
    fillHead(transfer);
    try {
        (*transfer.head)(transfer.response);
    } catch (...) {
        transfer.handlerFailure = std::current_exception();
        return false;
    }
    return true;
}

std::optional<std::uint64_t> parseLength(std::string_view text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char digit : text)
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value;
}

// Reads the head of a resumable download's answer once: a 206 must continue where the partial file
// ends and a 2xx must announce the length the caller expects; a 200 starts the file again.
void decideResume(Transfer& transfer) {
    Resume& resume = *transfer.resume;
    if (resume.decided)
        return;
    resume.decided = true;
    fillHead(transfer);
    const int status = transfer.response.statusCode;
    auto refuse = [&](std::string detail) {
        resume.refusal = URLErrorCode::cannotDecodeContentData;
        resume.refusalDetail = std::move(detail);
    };
    if (auto length = transfer.response.value("Content-Length")) {
        resume.announced = parseLength(*length);
        if (!resume.announced)
            return refuse("the answer's Content-Length \"" + *length + "\" is not a length");
    }
    if (status == 416 && resume.offset > 0) {
        resume.rangeRefused = true;
        return;
    }
    if (status < 200 || status > 299)
        return;
    resume.success = true;
    if (status == 206) {
        // "bytes <first>-<last>/<whole>"
        std::string range = transfer.response.value("Content-Range").value_or("");
        std::optional<std::uint64_t> first, last, whole;
        if (range.starts_with("bytes ")) {
            auto dash = range.find('-', 6);
            auto slash = range.find('/', 6);
            if (dash != std::string::npos && slash != std::string::npos && dash < slash) {
                first = parseLength(std::string_view(range).substr(6, dash - 6));
                last = parseLength(std::string_view(range).substr(dash + 1, slash - dash - 1));
                whole = parseLength(std::string_view(range).substr(slash + 1));
            }
        }
        if (resume.offset == 0 || !first || !last || *last < *first || *first != resume.offset)
            return refuse("the answer's range \"" + range + "\" does not continue at byte " +
                          std::to_string(resume.offset));
        if (resume.announced && *resume.announced != *last - *first + 1)
            return refuse("the answer's Content-Length " + std::to_string(*resume.announced) +
                          " differs from its range \"" + range + "\"");
        if (resume.expected && (!whole || *whole != *resume.expected || *last + 1 != *resume.expected))
            return refuse("the answer's range \"" + range + "\" is not the rest of " +
                          std::to_string(*resume.expected) + " bytes");
        resume.startAt = resume.offset;
    } else {
        resume.startAt = 0;
        if (resume.expected && resume.announced && *resume.announced != *resume.expected)
            return refuse("the answer announces " + std::to_string(*resume.announced) + " bytes, not " +
                          std::to_string(*resume.expected));
    }
    // The body goes on from `startAt`; a whole answer replaces what the partial file held.
    bool placed = resume.startAt == 0 ? ::ftruncate(transfer.sink, 0) == 0 : true;
    placed = placed && ::lseek(transfer.sink, static_cast<off_t>(resume.startAt), SEEK_SET) >= 0;
    if (placed && resume.digest) {
        // The digest covers the whole file: the bytes already there are read back once.
        resume.digest = std::make_shared<foundation::Sha256>();
        std::vector<char> buffer(1 << 16);
        for (std::uint64_t at = 0; placed && at < resume.startAt;) {
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), resume.startAt - at));
            auto got = ::pread(transfer.sink, buffer.data(), want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            placed = got > 0;
            if (placed) {
                resume.digest->update(buffer.data(), static_cast<std::size_t>(got));
                at += static_cast<std::uint64_t>(got);
            }
        }
    }
    if (!placed) {
        transfer.sinkFailed = true;
        transfer.sinkErrno = errno;
        resume.refusal = URLErrorCode::cannotWriteToFile;
        resume.refusalDetail = std::strerror(errno);
    }
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer.resume) {
        decideResume(transfer);
        if (transfer.resume->refusal)
            return 0;
    }
    const std::uint64_t before = transfer.resume ? transfer.resume->startAt : 0;
    if (before + transfer.received + bytes > transfer.limit) {
        transfer.tooLong = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.received += bytes;
    if (transfer.chunk) {
        if (!sendHead(transfer))
            return 0;
        try {
            (*transfer.chunk)(data, bytes);
        } catch (...) {
            transfer.handlerFailure = std::current_exception();
            return 0; // ends the transfer with CURLE_WRITE_ERROR; the connection is not reused
        }
        return bytes;
    }
    if (transfer.sink < 0 || (transfer.resume && !transfer.resume->success)) {
        if (transfer.body.empty() && transfer.easy) {
            // The announced length is taken at once (within the limit, and at most 16 MiB on the
            // word of a header alone), so the body is not copied as its buffer grows.
            curl_off_t announced = -1;
            if (curl_easy_getinfo(static_cast<CURL*>(transfer.easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                  &announced) == CURLE_OK &&
                announced > 0) {
                constexpr std::uint64_t kLargestReserve = std::uint64_t{16} << 20;
                transfer.body.bytes().reserve(static_cast<std::size_t>(
                    std::min({static_cast<std::uint64_t>(announced), transfer.limit, kLargestReserve})));
            }
        }
        transfer.body.append(data, bytes);
        return bytes;
    }
    for (size_t done = 0; done < bytes;) {
        auto written = ::write(transfer.sink, data + done, bytes - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A full disk (ENOSPC) or a file over the process's size limit (EFBIG).
            transfer.sinkFailed = true;
            transfer.sinkErrno = written < 0 ? errno : ENOSPC;
            return 0;
        }
        done += static_cast<size_t>(written);
    }
    if (transfer.resume && transfer.resume->digest)
        transfer.resume->digest->update(data, bytes);
    return bytes;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    while (true) {
        auto got = ::read(transfer.source, buffer, size * count);
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
    }
}

std::string trim(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear(); // a new answer (after a redirect or a 100 Continue)
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return line.size();
}

int progress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
             curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.progress) {
        if (transfer.source >= 0)
            transfer.progress(
                static_cast<std::uint64_t>(uploaded),
                static_cast<std::uint64_t>(uploadTotal > 0 ? uploadTotal : transfer.sourceSize));
        else if (transfer.resume && transfer.resume->success) {
            const std::uint64_t start = transfer.resume->startAt;
            std::uint64_t total = transfer.resume->expected.value_or(
                downloadTotal > 0 ? start + static_cast<std::uint64_t>(downloadTotal) : 0);
            transfer.progress(start + static_cast<std::uint64_t>(downloaded), total);
        } else if (!transfer.resume)
            transfer.progress(static_cast<std::uint64_t>(downloaded),
                              static_cast<std::uint64_t>(downloadTotal));
    }
    return transfer.cancelled && transfer.cancelled->load() ? 1 : 0;
}

// A write to a connection the peer closed raises SIGPIPE in the writing thread, which would end the
// process; libcurl leaves it alone when told not to touch signals (as it must be with threads).
// The transfer blocks it on its own thread and consumes one raised meanwhile.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool pendingBefore_ = false;
};

// The threads the asynchronous calls run their transfers on. Each transfer still has a thread of
// its own from its start to its end (a blocking curl_easy_perform), but a thread whose transfer
// ended waits a while for the next one instead of ending: starting a thread (its stack mapped and
// faulted in, its first turn on a busy processor) cost as much as reading a 600 KB answer over
// loopback on a loaded machine, and feeds read their sections one after another.
class TransferThreads {
public:
    static void run(std::function<void()> work) { shared().start(std::move(work)); }

private:
    static constexpr auto keptFor = std::chrono::seconds(10);

    static TransferThreads& shared() {
        static std::once_flag once;
        std::call_once(once, [] {
            current().store(new TransferThreads);
            // A forked child has none of the parent's threads: it starts with a set of its own.
            // (The parent's, whose lock another thread may have held at the fork, is left alone.)
            pthread_atfork(nullptr, nullptr, [] { current().store(new TransferThreads); });
        });
        return *current().load();
    }
    // Leaked on purpose: kept threads may still wait on it while static objects are destroyed.
    static std::atomic<TransferThreads*>& current() {
        static std::atomic<TransferThreads*> threads{nullptr};
        return threads;
    }

    void start(std::function<void()> work) {
        bool newThread = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            // Every waiting thread takes one piece of work; without one free, a new thread does.
            newThread = waiting_ < queue_.size();
        }
        if (newThread)
            std::thread([this] { serve(); }).detach();
        else
            available_.notify_one();
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                ++waiting_;
                const bool arrived = available_.wait_for(lock, keptFor, [this] { return !queue_.empty(); });
                --waiting_;
                if (!arrived)
                    return;
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            work = nullptr; // what the work holds is released before the thread waits again
            lock.lock();
        }
    }

    std::mutex mutex_; // guards queue_ and waiting_
    std::condition_variable available_;
    std::deque<std::function<void()>> queue_;
    std::size_t waiting_ = 0; // threads waiting for work
};

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

// The session's cache of open connections, shared by its transfers (each on a thread of its own,
// so libcurl takes the locks below around the cache).
struct URLSession::ConnectionCache {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    ConnectionCache() {
        share = curl_share_init();
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~ConnectionCache() {
        if (share)
            curl_share_cleanup(share);
    }
    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<ConnectionCache*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<ConnectionCache*>(user)->locks[data].unlock();
    }
};

// Transfer handles kept for the session's next transfers. A handle made afresh for every request
// allocates and sets up its buffers and caches again, and frees them after (a few percent of a
// small request's cost on loopback). A handle goes back reset to its defaults, so no option of
// one transfer carries over into the next; at most a few wait, so a burst of parallel transfers
// does not keep its handles. A forked child makes its own: the handles it inherited belong to
// its parent's transfers and are left alone.
struct URLSession::HandlePool {
    static constexpr std::size_t kKept = 4;

    std::mutex mutex; // guards idle and owner
    std::vector<CURL*> idle;
    pid_t owner = ::getpid();

    HandlePool() = default;
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;
    ~HandlePool() {
        if (owner == ::getpid())
            for (CURL* handle : idle)
                curl_easy_cleanup(handle);
    }

    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (owner != ::getpid()) {
                idle.clear();
                owner = ::getpid();
            }
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    void give(CURL* handle) {
        curl_easy_reset(handle);
        {
            std::lock_guard lock(mutex);
            if (owner == ::getpid() && idle.size() < kKept) {
                idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }
};

URLSession::URLSession(URLSessionConfiguration configuration) : configuration_(std::move(configuration)) {
    initialiseCurl();
    if (configuration_.reusesConnections)
        connections_ = std::make_shared<ConnectionCache>();
    handles_ = std::make_shared<HandlePool>();
    const NetworkSettings system = NetworkSettings::current();
    connectOverrides_ = configuration_.connectOverrides;
    connectOverrides_.insert(connectOverrides_.end(), system.connectOverrides.begin(),
                             system.connectOverrides.end());
    std::vector<std::filesystem::path> extra;
    for (const auto& file :
         {configuration_.additionalTrustedCertificatesFile, system.trustedCertificatesFile}) {
        if (file) {
            extra.push_back(*file);
        }
    }
    if (!extra.empty()) {
        // One bundle of the roots and the extra certificates: libcurl takes one file or blob of
        // certificates, and the system's roots must stay trusted beside them.
        std::optional<std::filesystem::path> roots = configuration_.trustedCertificatesFile;
        if (!roots) {
            std::unique_ptr<CURL, EasyDeleter> probe(curl_easy_init());
            char* defaultBundle = nullptr;
            if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &defaultBundle) == CURLE_OK &&
                defaultBundle) {
                roots = defaultBundle;
            }
        }
        if (roots) {
            extra.insert(extra.begin(), *roots);
        }
        for (const auto& file : extra) {
            try {
                trustBundle_ += foundation::readFile(file, 16 << 20).toString();
                trustBundle_ += "\n";
            } catch (const std::exception&) {
                // An unreadable file adds no trust.
            }
        }
    }
}

std::shared_ptr<URLSession> URLSession::shared() {
    static auto session = std::make_shared<URLSession>();
    return session;
}

std::pair<foundation::Data, URLResponse> URLSession::dataSync(const URLRequest& request,
                                                              const std::atomic<bool>* cancelled) const {
    Transfer transfer;
    transfer.limit = configuration_.maximumResponseBytes;
    transfer.cancelled = cancelled;
    perform(request, &transfer);
    return {std::move(transfer.body), std::move(transfer.response)};
}

URLResponse URLSession::downloadSync(const URLRequest& request, const std::filesystem::path& file,
                                     std::uint64_t maximumBytes, const std::atomic<bool>* cancelled,
                                     Progress progress) const {
    Transfer transfer;
    transfer.limit = std::min(maximumBytes, configuration_.maximumResponseBytes);
    transfer.cancelled = cancelled;
    transfer.progress = std::move(progress);
    transfer.sink = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (transfer.sink < 0)
        throw URLError(URLErrorCode::cannotCreateFile,
                       "cannot create " + file.string() + ": " + std::strerror(errno));
    try {
        perform(request, &transfer);
    } catch (...) {
        ::close(transfer.sink);
        ::unlink(file.c_str());
        throw;
    }
    bool synced = ::fsync(transfer.sink) == 0;
    if (::close(transfer.sink) != 0 || !synced) {
        ::unlink(file.c_str());
        throw URLError(URLErrorCode::cannotWriteToFile, "cannot write " + file.string());
    }
    return std::move(transfer.response);
}

namespace {

// Failures after which the bytes received so far are still good: the next transfer resumes them.
bool keepsPartial(URLErrorCode code) {
    switch (code) {
    case URLErrorCode::cannotDecodeContentData:
    case URLErrorCode::cannotWriteToFile:
    case URLErrorCode::dataLengthExceedsMaximum:
    case URLErrorCode::badServerResponse:
    case URLErrorCode::unknown:
        return false;
    default:
        return true;
    }
}

} // namespace

URLResponse URLSession::resumableDownloadSync(const URLRequest& request, const ResumableDownload& download,
                                              const std::atomic<bool>* cancelled, Progress progress) const {
    const auto& partial = download.partialFile;
    int sink = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (sink < 0)
        throw URLError(URLErrorCode::cannotCreateFile,
                       "cannot open " + partial.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(sink, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(sink);
        throw URLError(URLErrorCode::cannotCreateFile, partial.string() + " is not a regular file");
    }
    // One writer per partial file: a second transfer of the same resource meanwhile gets a private
    // file beside it, which is never resumed.
    std::filesystem::path written = partial;
    bool shared = true;
    if (::flock(sink, LOCK_EX | LOCK_NB) != 0) {
        ::close(sink);
        std::string pattern = partial.string() + ".XXXXXX";
        sink = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (sink < 0)
            throw URLError(URLErrorCode::cannotCreateFile,
                           "cannot create a file beside " + partial.string() + ": " + std::strerror(errno));
        written = pattern;
        shared = false;
        status.st_size = 0;
    }
    auto discard = [&] {
        ::unlink(written.c_str());
        ::close(sink);
    };

    Resume resume;
    resume.expected = download.expectedLength;
    resume.offset = static_cast<std::uint64_t>(status.st_size);
    // Nothing to resume against without an entity tag, nor from a file as long as the whole.
    if (!download.entityTag || (resume.expected && resume.offset >= *resume.expected))
        resume.offset = 0;

    URLResponse response;
    for (int attempt = 0;; ++attempt) {
        URLRequest ranged = request;
        ranged.setValue("identity", "Accept-Encoding");
        if (resume.offset > 0) {
            ranged.setValue("bytes=" + std::to_string(resume.offset) + "-", "Range");
            ranged.setValue(*download.entityTag, "If-Range");
        }
        Transfer transfer;
        transfer.limit = std::min(download.maximumBytes, configuration_.maximumResponseBytes);
        transfer.cancelled = cancelled;
        transfer.progress = progress;
        transfer.sink = sink;
        transfer.identityEncoding = true;
        Resume state = resume;
        if (download.sha256)
            state.digest = std::make_shared<foundation::Sha256>();
        transfer.resume = &state;
        try {
            perform(ranged, &transfer);
            decideResume(transfer); // an empty body never reached the write callback
            if (state.refusal)
                throw URLError(*state.refusal, state.refusalDetail);
            if (state.success) {
                std::uint64_t whole = state.startAt + transfer.received;
                if (state.announced && *state.announced != transfer.received)
                    throw URLError(URLErrorCode::cannotDecodeContentData,
                                   "the body has " + std::to_string(transfer.received) +
                                       " bytes; Content-Length said " + std::to_string(*state.announced));
                if (state.expected && whole != *state.expected)
                    throw URLError(URLErrorCode::cannotDecodeContentData,
                                   "the body has " + std::to_string(whole) + " bytes, not " +
                                       std::to_string(*state.expected));
            }
        } catch (const URLError& error) {
            struct stat kept {};
            // Nothing received is nothing to resume: an empty partial file is not left behind.
            if (!shared || !keepsPartial(error.urlCode()) || (::fstat(sink, &kept) == 0 && kept.st_size == 0))
                discard();
            else
                ::close(sink);
            throw;
        } catch (...) {
            discard();
            throw;
        }
        if (state.rangeRefused && attempt == 0) {
            // The partial file is longer than the resource, or otherwise no use: all of it again.
            resume.offset = 0;
            continue;
        }
        if (!state.success) {
            ::close(sink); // the partial file stays as it was
            return std::move(transfer.response);
        }
        response = std::move(transfer.response);
        if (download.sha256)
            *download.sha256 = state.digest->finalize().hexString();
        break;
    }
    if (::fsync(sink) != 0) {
        int error = errno;
        discard();
        throw URLError(URLErrorCode::cannotWriteToFile,
                       "cannot write " + written.string() + ": " + std::strerror(error));
    }
    // Handed over whole or not at all; never over an existing file.
    if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, download.file.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        discard();
        throw URLError(error == EEXIST ? URLErrorCode::cannotCreateFile : URLErrorCode::cannotMoveFile,
                       "cannot create " + download.file.string() + ": " + std::strerror(error));
    }
    ::fchmod(sink, 0600);
    ::close(sink);
    return response;
}

std::pair<foundation::Data, URLResponse> URLSession::uploadSync(const URLRequest& request,
                                                                const std::filesystem::path& file,
                                                                const std::atomic<bool>* cancelled,
                                                                Progress progress) const {
    Transfer transfer;
    transfer.limit = configuration_.maximumResponseBytes;
    transfer.cancelled = cancelled;
    transfer.progress = std::move(progress);
    transfer.source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (transfer.source < 0)
        throw URLError(URLErrorCode::fileDoesNotExist,
                       "cannot open " + file.string() + ": " + std::strerror(errno));
    struct stat status {};
    ::fstat(transfer.source, &status);
    transfer.sourceSize = static_cast<std::uint64_t>(status.st_size);
    try {
        perform(request, &transfer);
    } catch (...) {
        ::close(transfer.source);
        throw;
    }
    ::close(transfer.source);
    return {std::move(transfer.body), std::move(transfer.response)};
}

void URLSession::perform(const URLRequest& request, void* state) const {
    auto& transfer = *static_cast<Transfer*>(state);
    const std::atomic<bool>* cancelled = transfer.cancelled;
    if (!request.url) {
        throw URLError(URLErrorCode::badURL, "the request has no URL");
    }
    const auto& url = *request.url;
    if (url.scheme() != "https" && url.scheme() != "http") {
        throw URLError(URLErrorCode::unsupportedURL, "only http and https are supported");
    }
    if (cancelled && cancelled->load()) {
        throw URLError(URLErrorCode::cancelled);
    }
    // A kept handle, given back to the pool when the transfer ends, however it ends.
    HandlePool& pool = *handles_;
    const auto giveBack = [&pool](CURL* handle) { pool.give(handle); };
    std::unique_ptr<CURL, decltype(giveBack)> curl(pool.take(), giveBack);
    if (!curl) {
        throw URLError(URLErrorCode::unknown, "no transfer handle");
    }
    CURL* easy = curl.get();
    transfer.easy = easy;

    curl_easy_setopt(easy, CURLOPT_URL, url.absoluteString().c_str());
    if (connections_ && connections_->share)
        curl_easy_setopt(easy, CURLOPT_SHARE, connections_->share);
    else
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, configuration_.followsRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (!transfer.identityEncoding)
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trustBundle_.empty()) {
        curl_blob bundle{const_cast<char*>(trustBundle_.data()), trustBundle_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &bundle);
        if (configuration_.trustedCertificatesFile) {
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
    } else if (configuration_.trustedCertificatesFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, configuration_.trustedCertificatesFile->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }

    // Time-outs: no progress for the request's interval (connecting included) fails the request.
    double idle =
        request.timeoutInterval > 0 ? request.timeoutInterval : configuration_.timeoutIntervalForRequest;
    auto idleMs = static_cast<long>(std::max(1.0, std::ceil(idle * 1000)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The stall limit is whole seconds: rounded up, so a transfer is never given up before the
    // interval it asked for (1.5 s waits 2 s, not 1).
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (idleMs + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::ceil(configuration_.timeoutIntervalForResource * 1000)));

    std::unique_ptr<curl_slist, ListDeleter> resolve;
    for (const auto& entry : configuration_.resolveOverrides) {
        resolve.reset(curl_slist_append(resolve.release(), entry.c_str()));
    }
    if (resolve) {
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve.get());
    }
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    for (const auto& entry : connectOverrides_) {
        connectTo.reset(curl_slist_append(connectTo.release(), entry.c_str()));
    }
    if (connectTo) {
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    HeaderFields fields = configuration_.additionalHeaders;
    for (const auto& [name, value] : request.headers) {
        fields.emplace_back(name, value);
    }
    for (const auto& [name, value] : fields) {
        if (name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            throw URLError(URLErrorCode::badURL, "a header field holds a line break or a colon in its name");
        }
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // A body in memory goes out at once: libcurl would otherwise ask "Expect: 100-continue" of a
    // larger one and wait up to a second for a server that does not answer it.
    if ((request.httpBody || transfer.source >= 0) && !headerValue(fields, "Expect")) {
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    if (headers) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    }

    if (request.httpMethod == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.httpMethod == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
    }
    if (transfer.source >= 0) {
        // The body streams from the file; the method stays the request's.
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.sourceSize));
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
    } else if (request.httpBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.httpBody->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.httpBody->data()));
    }

    if (transfer.sink >= 0) {
        // Bodies bound for a file arrive in large pieces: fewer callbacks and writes per byte.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

    CURLcode result;
    {
        SigpipeBlock noSigpipe;
        result = curl_easy_perform(easy);
    }
    if (transfer.handlerFailure) {
        std::rethrow_exception(transfer.handlerFailure);
    }
    if (result != CURLE_OK) {
        if (transfer.resume && transfer.resume->refusal) {
            throw URLError(*transfer.resume->refusal, transfer.resume->refusalDetail);
        }
        if (transfer.tooLong) {
            throw URLError(URLErrorCode::dataLengthExceedsMaximum);
        }
        if (transfer.sinkFailed) {
            throw URLError(URLErrorCode::cannotWriteToFile, std::strerror(transfer.sinkErrno));
        }
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        throw URLError(urlErrorCodeForCurl(result, osErrno),
                       errorText[0] ? errorText : curl_easy_strerror(result));
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.url = effective ? foundation::URL::parse(effective) : request.url;
    transfer.response.isHTTP = true;
    transfer.response.statusCode = static_cast<int>(status);
    if (!sendHead(transfer))
        std::rethrow_exception(transfer.handlerFailure);
}

core::Task<std::pair<foundation::Data, URLResponse>> URLSession::data(URLRequest request) {
    using Result = std::pair<foundation::Data, URLResponse>;
    auto self = shared_from_this();
    auto body = [self, request = std::move(request)](core::Continuation<Result> continuation) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        continuation.onCancel([cancelled] { cancelled->store(true); });
        TransferThreads::run([self, request, cancelled, continuation] {
            try {
                continuation.resume(self->dataSync(request, cancelled.get()));
            } catch (...) {
                continuation.resumeThrowing(std::current_exception());
            }
        });
    };
    co_return co_await core::withContinuation<Result>(body);
}

URLResponse URLSession::streamSync(const URLRequest& request, const StreamHead& head,
                                   const StreamChunk& chunk, const std::atomic<bool>* cancelled) const {
    Transfer transfer;
    transfer.limit = configuration_.maximumResponseBytes;
    transfer.cancelled = cancelled;
    transfer.head = &head;
    transfer.chunk = &chunk;
    perform(request, &transfer);
    return std::move(transfer.response);
}

core::Task<URLResponse> URLSession::stream(URLRequest request, StreamHead head, StreamChunk chunk) {
    auto self = shared_from_this();
    auto handlers = std::make_shared<std::pair<StreamHead, StreamChunk>>(std::move(head), std::move(chunk));
    auto body = [self, handlers, request = std::move(request)](core::Continuation<URLResponse> continuation) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        continuation.onCancel([cancelled] { cancelled->store(true); });
        TransferThreads::run([self, handlers, request, cancelled, continuation] {
            try {
                continuation.resume(
                    self->streamSync(request, handlers->first, handlers->second, cancelled.get()));
            } catch (...) {
                continuation.resumeThrowing(std::current_exception());
            }
        });
    };
    co_return co_await core::withContinuation<URLResponse>(body);
}

} // namespace platform::net
