#include "Platform/analytics/CrashHandlers.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>

namespace platform::analytics::crash_handlers {

namespace {

constexpr std::size_t kScopeBytes = 32 * 1024;
// Two buffers: writers fill the idle one and flip the index, the handler reads the current one.
char scopeBuffers[2][kScopeBytes];
std::size_t scopeLengths[2];
std::atomic<int> currentScope{0};
std::mutex scopeMutex; // serialises writers
std::atomic<int> folderFd{-1};
std::atomic<bool> reporting{false};
std::terminate_handler previousTerminate = nullptr;
char executablePath[4096]; // the main program's path, read at install (its image has no name)
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}
void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Decimal digits without the allocating formatters (async-signal-safe).
void appendNumber(char* out, std::size_t& at, unsigned long long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        out[at++] = digits[--count];
    }
}

void writeHex(int fd, unsigned long long value) {
    char text[20];
    int at = sizeof text;
    do {
        text[--at] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value > 0);
    text[--at] = 'x';
    text[--at] = '0';
    writeAll(fd, text + at, sizeof text - std::size_t(at));
}

// The build identifier of an image, from its notes in memory, as lower-case hexadecimal.
void writeBuildID(int fd, const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
        const auto* end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const auto* name = at + sizeof(ElfW(Nhdr));
            const auto* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) {
                break;
            }
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note->n_descsz > 0) {
                char hex[2 * 64];
                std::size_t length = 0;
                for (std::size_t b = 0; b < note->n_descsz && b < 64; ++b) {
                    hex[length++] = "0123456789abcdef"[desc[b] >> 4];
                    hex[length++] = "0123456789abcdef"[desc[b] & 0xF];
                }
                writeAll(fd, hex, length);
                return;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    writeText(fd, "-");
}

// One line per loaded image: "0x<base> 0x<size> <build id or -> <path>". The loader's list is
// walked in the handler: a crash inside the loader itself would wait here, which is accepted.
int writeImage(dl_phdr_info* info, std::size_t, void* data) {
    const int fd = *static_cast<int*>(data);
    ElfW(Addr) low = ~ElfW(Addr)(0), high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            low = std::min(low, header.p_vaddr);
            high = std::max(high, header.p_vaddr + header.p_memsz);
        }
    }
    if (high <= low) {
        return 0;
    }
    const char* path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : executablePath;
    if (!*path) {
        return 0;
    }
    writeHex(fd, info->dlpi_addr + low);
    writeText(fd, " ");
    writeHex(fd, high - low);
    writeText(fd, " ");
    writeBuildID(fd, info);
    writeText(fd, " ");
    writeText(fd, path);
    writeText(fd, "\n");
    return 0;
}

// Writes one report; returns false when another report is being written already.
bool writeReport(const char* cause, const char* detail) {
    if (reporting.exchange(true)) {
        return false;
    }
    int dir = folderFd.load();
    if (dir < 0) {
        return true;
    }
    char name[96];
    std::size_t at = 0;
    for (const char* p = "crash-"; *p; ++p)
        name[at++] = *p;
    appendNumber(name, at, static_cast<unsigned long long>(::getpid()));
    name[at++] = '-';
    appendNumber(name, at, static_cast<unsigned long long>(::time(nullptr)));
    for (const char* p = ".txt"; *p; ++p)
        name[at++] = *p;
    name[at] = '\0';
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true;
    }
    writeText(fd, "cause: ");
    writeText(fd, cause);
    if (detail && *detail) {
        writeText(fd, ": ");
        writeText(fd, detail);
    }
    writeText(fd, "\nthread: ");
    char thread[24];
    std::size_t threadLength = 0;
    appendNumber(thread, threadLength, static_cast<unsigned long long>(::syscall(SYS_gettid)));
    writeAll(fd, thread, threadLength);
    writeText(fd, "\nscope: ");
    int index = currentScope.load();
    writeAll(fd, scopeBuffers[index], scopeLengths[index]);
    writeText(fd, "\nbacktrace:\n");
    void* frames[128];
    int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    writeText(fd, "images:\n");
    ::dl_iterate_phdr(writeImage, &fd);
    ::close(fd);
    return true;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void onSignal(int signal) {
    writeReport(signalName(signal), nullptr);
    // End the process the way the signal would have.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void onTerminate() {
    std::string detail;
    if (auto current = std::current_exception()) {
        int status = 0;
        const std::type_info* type = abi::__cxa_current_exception_type();
        char* demangled = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
        detail = demangled ? demangled : (type ? type->name() : "unknown exception");
        std::free(demangled);
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            detail += std::string(": ") + error.what();
        } catch (...) {
        }
    }
    writeReport("std::terminate", detail.c_str());
    std::abort(); // the SIGABRT handler sees a report under way and writes no second one
}

} // namespace

void publishScope(const std::string& text) {
    std::lock_guard lock(scopeMutex);
    int idle = 1 - currentScope.load();
    std::size_t length = std::min(text.size(), kScopeBytes);
    std::memcpy(scopeBuffers[idle], text.data(), length);
    scopeLengths[idle] = length;
    currentScope.store(idle);
}

void install(const std::filesystem::path& folder) {
    static std::once_flag once;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int old = folderFd.exchange(fd);
    if (old >= 0) {
        ::close(old);
    }
    std::call_once(once, [] {
        // backtrace() loads its unwinder on first use, which allocates: done here, never in a
        // handler that may have interrupted the allocator.
        void* warm[2];
        ::backtrace(warm, 2);
        const auto length = ::readlink("/proc/self/exe", executablePath, sizeof executablePath - 1);
        executablePath[length > 0 ? length : 0] = '\0';
        // An alternate stack, so that a stack overflow can still be reported.
        static char alternate[64 * 1024];
        stack_t stack{};
        stack.ss_sp = alternate;
        stack.ss_size = sizeof alternate;
        ::sigaltstack(&stack, nullptr);
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) {
            ::sigaction(signal, &action, nullptr);
        }
        previousTerminate = std::set_terminate(onTerminate);
    });
}

} // namespace platform::analytics::crash_handlers
