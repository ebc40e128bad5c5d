/*
 * Finds out which processor a program file was built for by reading the start of its ELF header,
 * without running it. readHeader fetches the bytes and machineOfHeader validates and decodes them;
 * the public functions supply the open file. Failures end in an empty optional, or in 0 for the
 * host.
 */
#include "Marivolt/SceneSupport/ExecutableMachine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace marivolt {

namespace {

constexpr std::size_t headerBytes = 20; // through e_machine, the same offsets in both classes

std::optional<std::array<unsigned char, headerBytes>> readHeader(int fd) {
    std::array<unsigned char, headerBytes> header{};
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues at the offset reached. A file
    // shorter than 20 bytes hits a count of 0 and gives nothing.
    while (done < header.size()) {
        ssize_t count = ::pread(fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(count);
    }
    return header;
}

std::optional<std::uint16_t> machineOfHeader(const std::array<unsigned char, headerBytes>& h) {
    if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
        return std::nullopt;
    }
    const unsigned char elfClass = h[4]; // 1: 32-bit, 2: 64-bit
    const unsigned char data = h[5];     // 1: little-endian, 2: big-endian
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) {
        return std::nullopt;
    }
    // The file's own byte order decides: 3E 00 in a little-endian file is 62, and 00 B7 in a
    // big-endian one is 183.
    auto half = [&](std::size_t at) -> std::uint16_t {
        return data == 1 ? static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8))
                         : static_cast<std::uint16_t>((h[at] << 8) | h[at + 1]);
    };
    const std::uint16_t type = half(16);
    if (type != 2 && type != 3) { // ET_EXEC, ET_DYN
        return std::nullopt;
    }
    return half(18);
}

} // namespace

std::uint16_t hostElfMachine() {
#if defined(__x86_64__)
    return elfMachineX86_64;
#elif defined(__aarch64__)
    return elfMachineAArch64;
#else
    // Read once and kept for the life of the process; 0 stands for a header that could not be
    // read.
    static const std::uint16_t machine = [] {
        int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        std::optional<std::uint16_t> found;
        if (fd >= 0) {
            if (auto header = readHeader(fd)) {
                found = machineOfHeader(*header);
            }
            ::close(fd);
        }
        return found.value_or(0);
    }();
    return machine;
#endif
}

std::optional<std::uint16_t> executableElfMachine(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
    // below then rejects it.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::uint16_t> machine;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::access(file.c_str(), X_OK) == 0) {
        if (auto header = readHeader(fd)) {
            machine = machineOfHeader(*header);
        }
    }
    ::close(fd);
    return machine;
}

} // namespace marivolt
