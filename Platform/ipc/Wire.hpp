#pragma once

// The frames that carry messages over a connection's SOCK_SEQPACKET socket: one frame is one
// binary property list (an envelope dictionary) with the message's descriptors as SCM_RIGHTS.

#include "Platform/ipc/Message.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::ipc::wire {

constexpr std::size_t maximumFrame = 128 * 1024;
constexpr std::size_t maximumDescriptors = 32;

enum class Kind { message, request, reply, error };

struct Frame {
    Kind kind = Kind::message;
    std::uint64_t id = 0; // request id (request, reply, error); 0 for a plain message
    Message message;      // the body and descriptors (message, request, reply)
    int errorCode = 0;    // IpcError::Code of an error frame
    std::string errorText;
};

/// Sends one frame; throws IpcError (malformed: too large or not encodable; connectionInterrupted:
/// the socket is broken).
void send(int socket, const Frame& frame);

/// Receives one frame. nullopt when the peer closed the connection or it broke; throws IpcError
/// (malformed) for a frame that cannot be decoded.
std::optional<Frame> receive(int socket);

/// Makes the buffers of a socket large enough for the largest frame.
void sizeBuffers(int socket);

} // namespace platform::ipc::wire
