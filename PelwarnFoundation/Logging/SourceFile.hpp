#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace pelwarn {

// The identifier of a source file as the logger uses it: the module folder (the first folder
// under the repository root), a slash and the file name with its extension.
//
//     /repo/Marivolt/PlayerManager/PlayerManager.cpp  ->  Marivolt/PlayerManager.cpp
//     /repo/PelwarnFoundation/Logging/AppLogger.cpp   ->  PelwarnFoundation/AppLogger.cpp
//
// A path outside the repository gives its parent folder's name and the file name; a bare file
// name stays as it is.
std::string sourceFileIdentifier(std::string_view path);

// The function text of a call site: the unqualified name and its parameter list, without the
// return type ("void marivolt::Agent::start(bool)" gives "start(bool)").
std::string shortFunctionName(std::string_view prettyFunction);

// Where a logging call was made.
struct CallSite {
    std::string file;     // a source file identifier (see above)
    std::string function; // the function text
    int line = 0;

    // The call site a std::source_location names, in the forms above.
    static CallSite from(const std::source_location& location);
};

} // namespace pelwarn

// The identifier of the current source file, for `AppLogger::registerEmoji(emoji, forFile)` and
// for the explicit (file, function, line) forms of the logging calls. The logging calls that
// take a std::source_location default produce the same identifier.
#define PELWARN_FILE_ID (::pelwarn::sourceFileIdentifier(__FILE__))
