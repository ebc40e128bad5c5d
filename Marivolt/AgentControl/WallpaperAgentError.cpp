/*
 * Turns an agent-control error code into its English text, its case name and a translated
 * description, with the English text serving both as what() and as the lookup key.
 */
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

WallpaperAgentError::WallpaperAgentError(Code code)
    : pelwarn::LocalizedError(englishText(code)), code_(code) {}

// Changing the wording here also changes the key that localizedDescription() looks up, so the
// table's entry has to change with it.
const char* WallpaperAgentError::englishText(Code code) {
    switch (code) {
    case Code::approvalRequired:
        return "Allow Marivolt\u2019s background activity in System Settings \u2192 General \u2192 Login "
               "Items & "
               "Extensions to start wallpaper.";
    case Code::unavailable:
        return "The wallpaper helper could not be started. Try opening Marivolt again.";
    case Code::timeout:
        return "The wallpaper helper did not finish starting. Try again.";
    case Code::invalidSignature:
        return "The wallpaper helper\u2019s signature could not be verified.";
    case Code::instanceLock:
        return "The wallpaper helper could not reserve its running instance.";
    }
    // Reached only by a value outside the enumerators, since each enumerator returns above.
    return "";
}

const char* WallpaperAgentError::caseName(Code code) {
    switch (code) {
    case Code::approvalRequired:
        return "approvalRequired";
    case Code::unavailable:
        return "unavailable";
    case Code::timeout:
        return "timeout";
    case Code::invalidSignature:
        return "invalidSignature";
    case Code::instanceLock:
        return "instanceLock";
    }
    return "";
}

std::string WallpaperAgentError::localizedDescription() const {
    // The lookup runs at every call, so nothing translated is stored in the error.
    return pelwarn::Bundle::main().localizedString(englishText(code_));
}

} // namespace marivolt
