#pragma once

#include <memory>

namespace platform::ipc {

/// An owned file descriptor that travels with a message. Copies share the descriptor; the last
/// copy gone closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    /// Takes ownership of `fd`.
    static FileDescriptor adopt(int fd);
    /// Duplicates `fd` (close-on-exec); the caller keeps its own.
    static FileDescriptor duplicate(int fd);

    int get() const { return holder_ ? holder_->fd : -1; }
    bool isValid() const { return get() >= 0; }

private:
    struct Holder {
        int fd = -1;
        ~Holder();
    };
    std::shared_ptr<Holder> holder_;
};

} // namespace platform::ipc
