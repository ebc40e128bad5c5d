#pragma once

// The points where a C++ exception escapes into an event loop. Whoever runs a loop (the run loop's
// handlers, the GUI application's event dispatch) calls reportException for an exception it
// survives and crashOnException right before it ends the process over one. Handlers run first,
// on the reporting thread, in the order they were added.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::analytics {

/// An exception as the hooks hand it over.
struct EscapedException {
    std::string name;                           // the demangled type
    std::optional<std::string> reason;          // what() of a std::exception
    std::vector<std::uint64_t> returnAddresses; // the call stack where it was caught
};

/// Describes an exception, with the calling thread's stack as its return addresses.
EscapedException describeException(const std::exception_ptr& error);

class ExceptionHooks {
public:
    using Handler = std::function<void(const EscapedException&)>;
    static void addReportHandler(Handler handler);
    static void addCrashHandler(Handler handler);

    static void reportException(const std::exception_ptr& error);
    static void crashOnException(const std::exception_ptr& error);
    static void reportException(const EscapedException& exception);
    static void crashOnException(const EscapedException& exception);

    /// Runs `work`; an exception it throws is reported as survived and swallowed.
    static void runReporting(const std::function<void()>& work);

    /// Makes the process's event loop report what escapes into it: an exception escaping work on
    /// the main executor (posted work, timers) or a task that ends with an error nobody reads is
    /// handed to reportException, written to standard error as the loop's own account of it, and
    /// the loop goes on. Every executable calls it first thing in its entry; once per process.
    static void installOnEventLoops();
    static bool isInstalledOnEventLoops();
};

} // namespace platform::analytics
