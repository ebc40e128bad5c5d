/*
 * Hands out a mutable reference to one process-wide optional, empty until a caller writes it, and
 * aborts when called off the main executor.
 */
#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <cstdio>
#include <cstdlib>

namespace marivolt {

std::optional<std::string>& lastSubmittedSearchText() {
    if (!platform::core::MainExecutor::shared().isCurrent()) {
        std::fputs("lastSubmittedSearchText used off the main thread\n", stderr);
        std::abort();
    }
    static std::optional<std::string> text;
    return text;
}

} // namespace marivolt
