/*
 * Reports a missing nib to the log and to standard error, then aborts, so control does not return
 * to loadView().
 */
#include "Marivolt/Library/ViewLoadable.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace marivolt {

void missingNib(const std::string& className) {
    std::string message = "Could not load the nib named \"" + className + "\" from the main bundle.";
    pelwarn::AppLogger::critical(message);
    std::cerr << message << std::endl;
    std::abort();
}

} // namespace marivolt
