/*
 * Describes exceptions that escaped and passes them to two process-wide lists of handlers, one for
 * those survived and one for those about to end the process. The overloads taking an exception_ptr
 * describe it first, then call the ones taking the description, which run a copy of the matching
 * list. installOnEventLoops() connects the event loop's escape handler to the survived path.
 */
#include "Platform/analytics/ExceptionHooks.hpp"

#include "Platform/core/EscapedExceptions.hpp"

#include <atomic>
#include <cstdio>
#include <cxxabi.h>
#include <execinfo.h>
#include <mutex>
#include <typeinfo>

namespace platform::analytics {

namespace {
struct Registry {
    std::mutex mutex; // guards both lists
    std::vector<ExceptionHooks::Handler> report;
    std::vector<ExceptionHooks::Handler> crash;
};
Registry& registry() {
    static auto* r = new Registry; // lives until the process ends: hooks may run at exit
    return *r;
}
// Handlers run from a copy with the mutex released, so one may add another without a deadlock; the
// addition takes effect from the next exception.
std::vector<ExceptionHooks::Handler> snapshot(bool crash) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return crash ? r.crash : r.report;
}
} // namespace

// An exception_ptr can't be inspected directly, so it is rethrown and caught here to get at its
// type and text. A null pointer gives the name "unknown" and no reason, but still a call stack.
EscapedException describeException(const std::exception_ptr& error) {
    EscapedException out;
    out.name = "unknown";
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            out.reason = e.what();
            int status = 0;
            // Gives the type only while a catch block is active, so it has to be asked here. If
            // demangling fails, the mangled name is used.
            const std::type_info* type = abi::__cxa_current_exception_type();
            char* demangled = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
            out.name = demangled ? demangled : typeid(e).name();
            std::free(demangled);
        } catch (...) {
            // For thrown values outside std::exception: throw 42 gives the name "int" and no
            // reason.
            int status = 0;
            const std::type_info* type = abi::__cxa_current_exception_type();
            char* demangled = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
            if (demangled)
                out.name = demangled;
            std::free(demangled);
        }
    }
    void* frames[128];
    // Records the stack of this call, not of the original throw, whose frames are already unwound.
    // At most 128 frames are kept, counted from the innermost.
    int count = ::backtrace(frames, 128);
    for (int i = 0; i < count; ++i) {
        out.returnAddresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    }
    return out;
}

void ExceptionHooks::addReportHandler(Handler handler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.report.push_back(std::move(handler));
}

void ExceptionHooks::addCrashHandler(Handler handler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.crash.push_back(std::move(handler));
}

void ExceptionHooks::reportException(const EscapedException& exception) {
    for (const auto& handler : snapshot(false)) {
        handler(exception);
    }
}

void ExceptionHooks::crashOnException(const EscapedException& exception) {
    for (const auto& handler : snapshot(true)) {
        handler(exception);
    }
}

void ExceptionHooks::reportException(const std::exception_ptr& error) {
    reportException(describeException(error));
}
void ExceptionHooks::crashOnException(const std::exception_ptr& error) {
    crashOnException(describeException(error));
}

// The handlers run inside the catch block, on the thread that ran the work, before this returns.
void ExceptionHooks::runReporting(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        reportException(std::current_exception());
    }
}

namespace {
std::atomic<bool> installedOnEventLoops{false};

// What the loop itself does with a survived exception once the handlers ran: one line on
// standard error, written whole so lines of other threads do not cut into it.
void writeSurvivedLine(const EscapedException& exception) {
    std::string line = "An exception escaped into the event loop and was survived: " + exception.name;
    if (exception.reason) {
        line += ": " + *exception.reason;
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
} // namespace

void ExceptionHooks::installOnEventLoops() {
    // exchange returns the old value, so even with several threads calling at once only the first
    // one goes on to install.
    if (installedOnEventLoops.exchange(true)) {
        return;
    }
    core::setEscapedExceptionHandler([](const std::exception_ptr& error) {
        // Described once, so the handlers and the line on standard error tell of the same name and
        // reason.
        auto exception = describeException(error);
        reportException(exception);
        writeSurvivedLine(exception);
    });
}

bool ExceptionHooks::isInstalledOnEventLoops() {
    return installedOnEventLoops.load();
}

} // namespace platform::analytics
