/*
 * Carries messages between processes as single datagrams over Unix sockets in one private folder.
 * Posting encodes the message and sends it to each socket found there, without needing a listener
 * of its own. The first added receiver binds this process's socket and starts a thread, which
 * polls, checks the sender's credentials, decodes and calls the receivers. The mutex covers the
 * receiver list and the start and stop of listening, and is released while receivers run.
 * Destruction wakes and joins the thread before the descriptors are closed.
 */
#include "Platform/foundation/NotificationBus.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace platform::foundation {

namespace {

namespace fs = std::filesystem;

// Wire form: "MVN1", kind (1 byte), flags (1 byte, bit 0: object present), name length (2 bytes,
// little endian), object length (4 bytes, little endian), the name, the object.
constexpr std::array<char, 4> magic{'M', 'V', 'N', '1'};
// Twelve bytes, so the largest datagram is 12 + 1024 + 65536 = 66572 bytes.
constexpr std::size_t headerSize = 4 + 1 + 1 + 2 + 4;
constexpr std::size_t maximumDatagram =
    headerSize + NotificationBus::maximumNameLength + NotificationBus::maximumObjectLength;
constexpr const char* socketSuffix = ".sock";

const SystemLog& log() {
    static const SystemLog logger("platform.foundation", "NotificationBus");
    return logger;
}

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Lowest byte first: 300 (0x012c) in two bytes is written as 2c 01.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::uint32_t getLittleEndian(std::string_view in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Going through unsigned char keeps a byte such as 0x80 from being sign-extended and
        // setting all the higher bits. The caller has already checked that the bytes exist.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

// Makes `folder` (and missing parents) and checks that it is a real folder of this user that no one
// else can enter; a folder of ours that others can enter is tightened to 0700.
void preparePrivateFolder(const fs::path& folder) {
    std::error_code error;
    // A failure here is not reported on its own: the mkdir below then fails as well and throws.
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), error);
    }
    // An existing entry is accepted for now, whatever it is; the checks below decide whether it
    // can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw NotificationBusError(systemError("cannot create " + folder.string(), errno));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the folder test below
    // instead of leading the bus elsewhere.
    if (::lstat(folder.c_str(), &info) != 0) {
        throw NotificationBusError(systemError("cannot inspect " + folder.string(), errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw NotificationBusError(folder.string() + " is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw NotificationBusError(folder.string() + " belongs to another user");
    }
    // Any group or other permission bit triggers the change: 0755 & 077 is 055, so the folder
    // becomes 0700. Ownership is checked first, so only a folder of this user gets this far.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throw NotificationBusError(systemError("cannot make " + folder.string() + " private", errno));
    }
}

sockaddr_un socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path needs room for its terminating zero, so a path exactly as long as sun_path is
    // refused too. Cutting it short would name a different socket.
    if (text.size() >= sizeof(address.sun_path)) {
        throw NotificationBusError("socket path too long: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Sixteen zero-padded hex digits and the terminating zero fill the 17 bytes. The fixed width is
// what lets the constructor test the longest socket name in advance.
std::string randomTag() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> digits;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", digits(device));
    return text;
}

// The kernel has already installed passed descriptors in this process when recvmsg returns, so
// each must be closed or it stays open for good.
void closeReceivedDescriptors(msghdr& header) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_RIGHTS) {
            // The payload length gives the count: on 64-bit Linux two descriptors make cmsg_len
            // 24, and (24 - 16) / 4 = 2.
            const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof(int));
                ::close(fd);
            }
        }
    }
}

} // namespace

NotificationBus::NotificationBus(std::filesystem::path folder, uid_t acceptedUser)
    : folder_(std::move(folder)), acceptedUser_(acceptedUser) {
    preparePrivateFolder(folder_);
    // A socket name is "<pid>-<16 hex digits>.sock"; make sure it fits before anyone relies on it.
    socketAddress(folder_ / ("4194304-0000000000000000" + std::string(socketSuffix)));
}

// The thread is joined without the mutex, because deliver takes it and would otherwise block the
// join forever. The sockets are closed after the join, since the loop uses them until it ends. It
// must not run on the bus's own thread, which cannot join itself.
NotificationBus::~NotificationBus() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        // Nothing reads this counter back, so the descriptor stays readable and the loop sees the
        // stop request even if it is busy delivering now.
        if (wakeFd_ >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
        }
    }
    if (thread.joinable()) {
        thread.join();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        ::unlink(socketPath_.c_str());
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

std::filesystem::path NotificationBus::defaultFolder() {
    return Paths::runtime() / "notifications";
}

std::shared_ptr<NotificationBus> NotificationBus::shared() {
    // Initialisation of a local static runs once even with several threads calling. If it throws,
    // the next call tries again.
    static const std::shared_ptr<NotificationBus> bus = [] {
        const fs::path folder = defaultFolder();
        // The runtime folder itself is checked like the bus's own: one planted by someone else (the
        // fallback lies in /tmp) is refused.
        preparePrivateFolder(folder.parent_path());
        return std::make_shared<NotificationBus>(folder);
    }();
    return bus;
}

// The limits keep both lengths within their fields: 1024 fits two bytes, while 65536 is one too
// many for two and needs the four-byte field.
std::string NotificationBus::encode(const Message& message) {
    if (message.name.empty() || message.name.size() > maximumNameLength) {
        throw NotificationBusError("a notification name must have 1 to " + std::to_string(maximumNameLength) +
                                   " bytes");
    }
    if (message.object && message.object->size() > maximumObjectLength) {
        throw NotificationBusError("a notification object must have at most " +
                                   std::to_string(maximumObjectLength) + " bytes");
    }
    std::string out(magic.begin(), magic.end());
    out.push_back(static_cast<char>(message.kind));
    // The flag tells an empty object from an absent one, as both have length 0.
    out.push_back(message.object ? 1 : 0);
    putLittleEndian(out, static_cast<std::uint32_t>(message.name.size()), 2);
    putLittleEndian(out, static_cast<std::uint32_t>(message.object ? message.object->size() : 0), 4);
    out += message.name;
    if (message.object) {
        out += *message.object;
    }
    return out;
}

std::optional<NotificationBus::Message> NotificationBus::decode(std::string_view bytes) {
    if (bytes.size() < headerSize || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        return std::nullopt;
    }
    const auto kind = static_cast<std::uint8_t>(bytes[4]);
    const auto flags = static_cast<std::uint8_t>(bytes[5]);
    const std::size_t nameLength = getLittleEndian(bytes, 6, 2);
    const std::size_t objectLength = getLittleEndian(bytes, 8, 4);
    // The lengths must account for the whole datagram: a 2-byte name and a 1-byte object need
    // exactly 15 bytes, with neither missing nor trailing ones. Unknown kinds and flag bits are
    // refused, as is an object length without the object flag. After this test the substrings
    // below cannot run out of range.
    if ((kind != static_cast<std::uint8_t>(Kind::distributed) &&
         kind != static_cast<std::uint8_t>(Kind::darwin)) ||
        (flags & ~1u) != 0 || nameLength == 0 || nameLength > maximumNameLength ||
        objectLength > maximumObjectLength || ((flags & 1u) == 0 && objectLength != 0) ||
        bytes.size() != headerSize + nameLength + objectLength) {
        return std::nullopt;
    }
    Message message;
    message.kind = static_cast<Kind>(kind);
    message.name = std::string(bytes.substr(headerSize, nameLength));
    if ((flags & 1u) != 0) {
        message.object = std::string(bytes.substr(headerSize + nameLength, objectLength));
    }
    return message;
}

void NotificationBus::post(const Message& message) {
    // Encoding comes first, so an invalid message throws before anything has been sent.
    const std::string datagram = encode(message);
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != socketSuffix) {
            continue;
        }
        struct stat info {};
        // Only real sockets are contacted; an entry that vanished since the listing, or a link, is
        // passed over.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
            continue;
        }
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw NotificationBusError(systemError("cannot open a socket", errno));
        }
        // A receiver that stops reading must not hold the poster up for long.
        timeval timeout{0, 250'000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const sockaddr_un address = socketAddress(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == ECONNREFUSED) {
                ::unlink(path.c_str()); // nobody holds this socket any more
            }
            ::close(fd);
            continue;
        }
        // A refusal here means the receiver closed after connect, which counts as a normal exit
        // and is not logged. Other failures are logged and the loop goes on, so one receiver
        // cannot keep the message from the rest.
        if (::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0 && errno != ECONNREFUSED) {
            log().log(LogType::error, message.name + " not delivered to " + path.filename().string() + ": " +
                                          std::strerror(errno));
        }
        ::close(fd);
    }
}

std::uint64_t NotificationBus::addReceiver(Receiver receiver) {
    std::lock_guard lock(mutex_);
    // Listening starts before the receiver is stored, so when it throws no receiver is left
    // registered. Once started it continues even after the last receiver is removed.
    if (socket_ < 0) {
        startListening();
    }
    const std::uint64_t id = nextId_++;
    receivers_.emplace(id, std::make_shared<Receiver>(std::move(receiver)));
    return id;
}

void NotificationBus::removeReceiver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    receivers_.erase(id);
}

void NotificationBus::startListening() {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw NotificationBusError(systemError("cannot open a socket", errno));
    }
    // Credentials are switched on before bind gives the socket its name, so no datagram can arrive
    // without them; receiveLoop refuses those that lack them.
    const int on = 1;
    const int bufferSize = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    fs::path path = folder_ / (std::to_string(::getpid()) + "-" + randomTag() + socketSuffix);
    const sockaddr_un address = socketAddress(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw NotificationBusError(systemError("cannot listen at " + path.string(), error));
    }
    ::chmod(path.c_str(), 0600);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw NotificationBusError(systemError("cannot make an event descriptor", error));
    }
    // Set only after bind and eventfd have succeeded, so a failure there leaves socket_ at -1 and
    // the next addReceiver tries again. They must be set before the thread starts, as receiveLoop
    // reads both descriptors without the mutex.
    socket_ = fd;
    wakeFd_ = wake;
    socketPath_ = std::move(path);
    thread_ = std::thread([this] { receiveLoop(); });
}

void NotificationBus::receiveLoop() {
    // The spare byte lets a datagram one byte too long arrive whole and fail decode's length test;
    // longer ones are marked truncated.
    std::vector<char> buffer(maximumDatagram + 1);
    // Room for the credentials and 16 descriptors; control data beyond that sets MSG_CTRUNC and
    // the datagram is refused.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 16)];
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log().log(LogType::error,
                      std::string("the notification bus stops listening: ") + std::strerror(errno));
            return;
        }
        // Stop is tested before the socket, so datagrams still waiting are dropped on shutdown.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        iovec vector{buffer.data(), buffer.size()};
        // Built anew each round, since recvmsg overwrites the control length and flags.
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(socket_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (received < 0) {
            continue;
        }
        // Done before the checks below, so refused datagrams leave no descriptors open either.
        closeReceivedDescriptors(header);
        std::optional<Sender> sender;
        for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
            if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS &&
                item->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(item), sizeof credentials);
                sender = Sender{credentials.pid, credentials.uid, credentials.gid};
            }
        }
        const bool truncated = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
        if (!sender || sender->uid != acceptedUser_ || truncated) {
            ++refused_;
            continue;
        }
        auto message = decode(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
        if (!message) {
            ++refused_;
            continue;
        }
        deliver(*message, *sender);
    }
}

void NotificationBus::deliver(const Message& message, const Sender& sender) {
    // The list is copied under the mutex and called without it, so a receiver may add or remove
    // receivers. The shared pointers keep a receiver alive through its call even if it is removed
    // meanwhile.
    std::vector<std::shared_ptr<Receiver>> receivers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, receiver] : receivers_) {
            receivers.push_back(receiver);
        }
    }
    for (const auto& receiver : receivers) {
        (*receiver)(message, sender);
    }
}

} // namespace platform::foundation
