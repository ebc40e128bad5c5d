/*
 * Turns a frame into one binary property list with its descriptors attached, and back. Sending
 * builds the envelope, checks the limits and passes everything to the kernel in a single sendmsg;
 * receiving takes one packet, collects its descriptors and then checks the envelope before a frame
 * is built. Both directions share the one-letter keys and kind names, so a change on one side
 * needs the same change on the other. No state is kept between calls.
 */
#include "Platform/ipc/Wire.hpp"

#include "Platform/ipc/IpcError.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::ipc::wire {

using foundation::PropertyList;

namespace {

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::message:
        return "m";
    case Kind::request:
        return "q";
    case Kind::reply:
        return "r";
    case Kind::error:
        return "e";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a new kind left out.
    return "m";
}

// The inverse of kindName; the two must be kept in step. An unknown name gives nullopt, which
// receive reports as malformed.
std::optional<Kind> kindFromName(std::string_view name) {
    if (name == "m")
        return Kind::message;
    if (name == "q")
        return Kind::request;
    if (name == "r")
        return Kind::reply;
    if (name == "e")
        return Kind::error;
    return std::nullopt;
}

} // namespace

void sizeBuffers(int socket) {
    // Asks for 2 * 131072 = 262144 bytes each way. A packet is sent whole or not at all, so one
    // that does not fit the send buffer would be refused.
    int size = static_cast<int>(maximumFrame * 2);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

void send(int socket, const Frame& frame) {
    PropertyList::Dictionary envelope;
    envelope["k"] = kindName(frame.kind);
    envelope["i"] = static_cast<std::int64_t>(frame.id);
    envelope["b"] = frame.message.body;
    // The number of descriptors travels in the envelope as well, so the receiver can tell when
    // some were lost on the way.
    envelope["n"] = static_cast<std::int64_t>(frame.message.descriptors.size());
    if (frame.kind == Kind::error) {
        envelope["c"] = frame.errorCode;
        envelope["t"] = frame.errorText;
    }
    foundation::Data bytes;
    try {
        bytes = foundation::writePropertyList(PropertyList(std::move(envelope)),
                                              foundation::PropertyListFormat::Binary);
    } catch (const std::exception& error) {
        throw IpcError(IpcError::Code::malformed, std::string("message cannot be encoded: ") + error.what());
    }
    // Measured after encoding, so the limit covers the keys and the envelope too, not just the
    // body.
    if (bytes.size() > maximumFrame) {
        throw IpcError(IpcError::Code::malformed, "message of " + std::to_string(bytes.size()) +
                                                      " bytes is larger than " +
                                                      std::to_string(maximumFrame));
    }
    if (frame.message.descriptors.size() > maximumDescriptors) {
        throw IpcError(IpcError::Code::malformed, "too many descriptors in one message");
    }
    // iovec has no const form; sendmsg only reads from the buffer.
    iovec part{const_cast<std::uint8_t*>(bytes.bytes().data()), bytes.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
    const std::size_t count = frame.message.descriptors.size();
    if (count > 0) {
        header.msg_control = control;
        // The two lengths differ by padding: for one descriptor on 64-bit Linux, CMSG_SPACE gives
        // 24 bytes for the buffer and CMSG_LEN 20 for the item. The array above has room for 32
        // descriptors, which the check before it guarantees is enough.
        header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* item = CMSG_FIRSTHDR(&header);
        item->cmsg_level = SOL_SOCKET;
        item->cmsg_type = SCM_RIGHTS;
        item->cmsg_len = CMSG_LEN(sizeof(int) * count);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = frame.message.descriptors[i].get();
            if (fd < 0) {
                throw IpcError(IpcError::Code::malformed, "a passed descriptor is not open");
            }
            std::memcpy(CMSG_DATA(item) + i * sizeof(int), &fd, sizeof(int));
        }
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a closed peer show up as an error that can be thrown, where SIGPIPE
        // would by default end the process.
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        throw IpcError(IpcError::Code::connectionInterrupted,
                       std::string("cannot send: ") + std::strerror(errno));
    }
}

std::optional<Frame> receive(int socket) {
    std::vector<char> buffer(maximumFrame + 1);
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t received;
    do {
        received = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    // With this socket type 0 means the peer closed its end; a receive error is treated the same
    // way.
    if (received <= 0) {
        return std::nullopt;
    }
    // Descriptors are already open in this process once recvmsg returns. Each gets an owner before
    // the checks that may throw, so a refused frame does not leave them behind.
    std::vector<FileDescriptor> descriptors;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS) {
            // The item's length includes its header: on 64-bit Linux 28 bytes are 16 of header and
            // 12 of data, so 3 descriptors.
            const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof(int));
                descriptors.push_back(FileDescriptor::adopt(fd));
            }
        }
    }
    // MSG_TRUNC reports a packet longer than the buffer, MSG_CTRUNC descriptors that did not fit
    // the control buffer. In both cases what arrived is incomplete.
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        throw IpcError(IpcError::Code::malformed, "a frame was cut short");
    }
    PropertyList envelope;
    try {
        envelope = foundation::readPropertyList(
            foundation::Data(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + received)));
    } catch (const std::exception& error) {
        throw IpcError(IpcError::Code::malformed, std::string("frame cannot be decoded: ") + error.what());
    }
    const PropertyList* kind = envelope.find("k");
    const PropertyList* id = envelope.find("i");
    const PropertyList* body = envelope.find("b");
    const PropertyList* count = envelope.find("n");
    if (!kind || !kind->string() || !id || !id->integer() || !body || !body->dictionary() || !count ||
        !count->integer()) {
        throw IpcError(IpcError::Code::malformed, "frame lacks its envelope");
    }
    auto parsedKind = kindFromName(*kind->string());
    // An envelope that says 2 while 1 descriptor arrived is refused. A negative id is refused
    // because the cast below would turn it into a huge unsigned number.
    if (!parsedKind || *count->integer() != static_cast<std::int64_t>(descriptors.size()) ||
        *id->integer() < 0) {
        throw IpcError(IpcError::Code::malformed, "frame envelope does not fit its contents");
    }
    Frame frame;
    frame.kind = *parsedKind;
    frame.id = static_cast<std::uint64_t>(*id->integer());
    frame.message.body = *body->dictionary();
    frame.message.descriptors = std::move(descriptors);
    if (frame.kind == Kind::error) {
        const PropertyList* code = envelope.find("c");
        const PropertyList* text = envelope.find("t");
        // The code and text are optional for the receiver: an error frame without them still
        // arrives, with code 0 and an empty text.
        frame.errorCode = code && code->integer() ? static_cast<int>(*code->integer()) : 0;
        frame.errorText = text && text->string() ? *text->string() : std::string();
    }
    return frame;
}

} // namespace platform::ipc::wire
