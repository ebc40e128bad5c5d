#include "MarivoltWallpaper/Agent/TerminationRequest.hpp"

#include <charconv>
#include <climits>
#include <unistd.h>

namespace marivolt::wallpaper {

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
        for (char c : digits)
            allDigits = allDigits && c >= '0' && c <= '9';
        std::int64_t magnitude = 0;
        if (allDigits) {
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            std::int64_t value = negative ? -magnitude : magnitude;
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
                         const std::optional<platform::ipc::PeerRequirement>& requirement) {
    if (sender.uid != ::geteuid())
        return "the sender " + std::to_string(sender.pid) + " is another user's";
    if (!requirement)
        return "the main application's code cannot be read";
    return requirement->check(platform::ipc::PeerCredentials{sender.pid, sender.uid, sender.gid});
}

} // namespace marivolt::wallpaper
