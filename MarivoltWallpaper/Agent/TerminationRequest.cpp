/*
 * Handles the two halves of a termination request: reading the list of numbers it carries, and
 * deciding whether its sender is the main application. Parsing skips what it cannot read instead
 * of failing. The sender check works the other way round: whatever cannot be established becomes a
 * reason to refuse, and an empty result means no objection.
 */
#include "MarivoltWallpaper/Agent/TerminationRequest.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <charconv>
#include <climits>
#include <filesystem>
#include <unistd.h>

namespace marivolt::wallpaper {

// Splits at commas and keeps the pieces that are whole 32-bit numbers, in order and with repeats.
// "12,x,,-3" gives 12 and -3; an empty text gives an empty list, and a piece with a space in it is
// dropped.
std::vector<std::int32_t> terminationRequestIdentifiers(std::string_view object) {
    std::vector<std::int32_t> identifiers;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = object.find(',', start);
        std::string_view piece =
            object.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::string_view digits = piece;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        bool allDigits = !digits.empty();
        // from_chars accepts a minus sign itself, so without this test "--5" would lose one sign
        // above and still be read as a number.
        for (char c : digits)
            allDigits = allDigits && c >= '0' && c <= '9';
        std::int64_t magnitude = 0;
        if (allDigits) {
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            std::int64_t value = negative ? -magnitude : magnitude;
            // The 64-bit magnitude lets -2147483648 through, whose positive counterpart does not
            // fit 32 bits. 2147483648 is dropped by the range test, and a number too long for 64
            // bits by the error code.
            if (error == std::errc() && end == digits.data() + digits.size() && value >= INT32_MIN &&
                value <= INT32_MAX)
                identifiers.push_back(static_cast<std::int32_t>(value));
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return identifiers;
}

std::optional<std::string>
terminationSenderRefusal(const platform::foundation::NotificationBus::Sender& sender,
                         const std::optional<std::string>& applicationIdentifier,
                         std::shared_ptr<platform::ipc::ProcessTable> processes) {
    namespace fs = std::filesystem;
    const std::string who = "the sender " + std::to_string(sender.pid);
    if (sender.uid != ::geteuid())
        return who + " is another user's";
    // Checked before any lookup, so a missing identifier refuses every sender instead of being
    // compared with a bundle's.
    if (!applicationIdentifier || applicationIdentifier->empty())
        return "the main application's identifier cannot be read";
    auto table = processes ? processes : platform::ipc::ProcessTable::system();
    auto info = table->lookup(sender.pid);
    if (!info)
        return who + " cannot be inspected";
    // The lookup happens after the message was sent, and by then the process number may belong to
    // a process of another user.
    if (info->uid != sender.uid)
        return who + " changed hands";
    // Walks up from the executable: for /Applications/Name.app/Contents/MacOS/Name the parents are
    // MacOS, Contents and Name.app, and all three are checked below.
    const fs::path executable = info->executable;
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return who + " runs " + executable.string() + ", which is no application's main executable";
    std::optional<platform::foundation::PropertyList> plist;
    // A property list that cannot be read leaves plist empty. Each key then reads as absent, and
    // the identifier comparison below refuses the sender.
    try {
        plist =
            platform::foundation::readPropertyList(platform::foundation::readFile(contents / "Info.plist"));
    } catch (const std::exception&) {
    }
    const auto* dictionary = plist ? plist->dictionary() : nullptr;
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!dictionary)
            return std::nullopt;
        auto it = dictionary->find(key);
        if (it == dictionary->end() || !it->second.string())
            return std::nullopt;
        return *it->second.string();
    };
    if (text("CFBundleIdentifier") != *applicationIdentifier)
        return who + " runs " + executable.string() + ", which is not " + *applicationIdentifier;
    // Another program in the same MacOS folder shares this Info.plist and passes the identifier
    // test, so the file name must match as well.
    if (text("CFBundleExecutable") != executable.filename().string())
        return who + " runs " + executable.string() + ", which is not its bundle's main executable";
    return std::nullopt;
}

} // namespace marivolt::wallpaper
