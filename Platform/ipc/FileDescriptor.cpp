/*
 * Shares one descriptor among copies through a counted holder whose destructor closes it;
 * duplicate() passes its new descriptor through adopt(), so both ways give the same ownership.
 */
#include "Platform/ipc/FileDescriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform::ipc {

FileDescriptor::Holder::~Holder() {
    if (fd >= 0) {
        ::close(fd);
    }
}

FileDescriptor FileDescriptor::adopt(int fd) {
    FileDescriptor result;
    // A negative number gets no holder, so get() gives -1 and nothing is closed.
    if (fd >= 0) {
        result.holder_ = std::make_shared<Holder>();
        result.holder_->fd = fd;
    }
    return result;
}

FileDescriptor FileDescriptor::duplicate(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw std::runtime_error(std::string("cannot duplicate descriptor: ") + std::strerror(errno));
    }
    return adopt(copy);
}

} // namespace platform::ipc
