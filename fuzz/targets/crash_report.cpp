// Crash reports from the user's diagnostic reports folder on arbitrary bytes: the first byte picks
// the form (even: the JSON ".ips" form, odd: the text ".crash" form), the rest is the report. The
// reader answers with a usable report or nothing, never a failure; a report read has a finite
// date and, when it has an incident, the canonical upper-case UUID text.
#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"
#include "Platform/foundation/UUID.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <cmath>

using namespace pelwarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    static const FeedbackCrashReports reader{
        {},
        {"com.pelwarn.Marivolt", "/Applications/Marivolt.app/Contents/MacOS/Marivolt"},
        {1e12, 3, 2000000, 6000000, 512}};
    const auto data = platform::foundation::Data(bytes + 1, size - 1);
    const auto parsed = reader.parseReport(data, bytes[0] % 2 == 0 ? "ips" : "crash");
    if (parsed) {
        fuzz::check(std::isfinite(parsed->date.timeIntervalSinceReferenceDate()),
                    "a report's date is finite");
        if (parsed->incident) {
            const auto uuid = platform::foundation::UUID::fromString(*parsed->incident);
            fuzz::check(uuid && uuid->uuidString() == *parsed->incident, "an incident is a canonical UUID");
        }
    }
    if (const auto date = FeedbackCrashReports::parseReportDate(fuzz::text(bytes + 1, size - 1)))
        fuzz::check(std::isfinite(date->timeIntervalSinceReferenceDate()), "a timestamp is finite");
    return 0;
}
