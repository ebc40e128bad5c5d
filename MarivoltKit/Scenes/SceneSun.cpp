/*
 * Computes how high the sun stands at a time zone's listed place and which phase of the day that
 * means. A zone name is looked up in the table parsed from the system file, then through the
 * aliases; its coordinates and the date feed the elevation formula, and two elevations ten minutes
 * apart tell dawn from dusk. The overloads that take a table do the work, and those without one
 * supply the shared table.
 */
#include "MarivoltKit/Scenes/SceneSun.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace marivolt::SceneSun {

namespace fd = platform::foundation;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kZoneTabLimit = 4 * 1024 * 1024;

double radians(double degrees) {
    return degrees * kPi / 180;
}
double degrees(double radians) {
    return radians * 180 / kPi;
}

// Empty parts are dropped, so blank lines vanish and two adjacent tabs act as one. The parts are
// views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string_view toString(Phase phase) {
    switch (phase) {
    case Phase::night:
        return "night";
    case Phase::dawn:
        return "dawn";
    case Phase::day:
        return "day";
    case Phase::dusk:
        return "dusk";
    }
    // Reached only by a value outside the enumerators.
    return "night";
}

std::optional<Phase> phaseFromString(std::string_view text) {
    for (Phase phase : {Phase::night, Phase::dawn, Phase::day, Phase::dusk}) {
        if (toString(phase) == text) {
            return phase;
        }
    }
    return std::nullopt;
}

const ZoneTable& zoneTable() {
    // Initialisation of a local static runs once even with concurrent callers. The catch matters
    // here: an exception leaving the initialiser would make the next call read the file again.
    static const ZoneTable table = [] {
        try {
            // The file's bytes live only until the end of this statement, which is enough because
            // the table copies the names it keeps.
            return parseZoneTab(fd::readFile(zoneTabPath, std::uint64_t(kZoneTabLimit)).view());
        } catch (const std::exception&) {
            return ZoneTable{};
        }
    }();
    return table;
}

// Aliases are followed for one step only, so each right-hand name must be one the zone table
// itself may list, not another alias.
const std::map<std::string, std::string, std::less<>>& zoneAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"Asia/Calcutta", "Asia/Kolkata"},
        {"Asia/Katmandu", "Asia/Kathmandu"},
        {"Asia/Rangoon", "Asia/Yangon"},
        {"Asia/Chongqing", "Asia/Shanghai"},
        {"Asia/Harbin", "Asia/Shanghai"},
        {"Asia/Kashgar", "Asia/Urumqi"},
        {"Asia/Choibalsan", "Asia/Ulaanbaatar"},
        {"Europe/Kiev", "Europe/Kyiv"},
        {"Europe/Uzhgorod", "Europe/Kyiv"},
        {"Europe/Zaporozhye", "Europe/Kyiv"},
        {"America/Godthab", "America/Nuuk"},
        {"America/Montreal", "America/Toronto"},
        {"America/Nipigon", "America/Toronto"},
        {"America/Thunder_Bay", "America/Toronto"},
        {"America/Pangnirtung", "America/Iqaluit"},
        {"America/Rainy_River", "America/Winnipeg"},
        {"America/Santa_Isabel", "America/Tijuana"},
        {"America/Shiprock", "America/Denver"},
        {"America/Yellowknife", "America/Edmonton"},
        {"Antarctica/South_Pole", "Antarctica/McMurdo"},
        {"Australia/Currie", "Australia/Hobart"},
        {"Pacific/Enderbury", "Pacific/Kanton"},
        {"Pacific/Johnston", "Pacific/Honolulu"},
        {"Pacific/Ponape", "Pacific/Pohnpei"},
        {"Pacific/Truk", "Pacific/Chuuk"},
    };
    return aliases;
}

std::optional<Position> position(std::string_view timeZone, fd::Date date) {
    return position(timeZone, date, zoneTable());
}

std::optional<Position> position(std::string_view timeZone, fd::Date date, const ZoneTable& table) {
    std::optional<Coordinates> place = coordinates(timeZone, table);
    if (!place) {
        return std::nullopt;
    }
    return position(date, place->first, place->second);
}

Phase phase(double elevation, double elevationLater) {
    if (elevation >= 6) {
        return Phase::day;
    }
    // Exactly -6 is still twilight, while exactly 6 is already day.
    if (elevation < -6) {
        return Phase::night;
    }
    return elevation > elevationLater ? Phase::dusk : Phase::dawn;
}

double roundedAltitude(double elevation) {
    return std::round(elevation * 10) / 10;
}

Position position(fd::Date date, double latitude, double longitude) {
    double e0 = elevation(date, latitude, longitude);
    // The later elevation matters only near the horizon, so it is worked out only there.
    double e1 = (e0 >= 6 || e0 < -6) ? e0 : elevation(date.addingTimeInterval(600), latitude, longitude);
    // The phase comes from the unrounded elevation. At 5.96 the altitude reads 6.0, yet the phase
    // is still dawn or dusk.
    return {roundedAltitude(e0), phase(e0, e1)};
}

double elevation(fd::Date date, double latitude, double longitude) {
    double t = date.timeIntervalSince1970();
    // Converts Unix seconds to a Julian date, then to Julian centuries from the J2000 epoch: t =
    // 946728000 gives jd = 2451545 and T = 0. The polynomials below all take T.
    double jd = t / 86400 + 2440587.5;
    double T = (jd - 2451545) / 36525;
    double L0 = std::fmod(280.46646 + T * (36000.76983 + 0.0003032 * T), 360);
    double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
    double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
    // The equation of centre, in degrees: the correction from the sun's mean longitude to its true
    // one on an elliptical orbit.
    double C = std::sin(radians(M)) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
               std::sin(radians(2 * M)) * (0.019993 - 0.000101 * T) + std::sin(radians(3 * M)) * 0.000289;
    double omega = 125.04 - 1934.136 * T;
    double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(radians(omega));
    // Degrees, arcminutes and arcseconds nested into one value; at T = 0 it is 23 + (26 + 21.448 /
    // 60) / 60, about 23.4393 degrees.
    double epsilon0 = 23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - 0.001813 * T))) / 60) / 60;
    double epsilon = epsilon0 + 0.00256 * std::cos(radians(omega));
    // The declination stays in radians, unlike the other angles here, so it enters the sines and
    // cosines below without conversion.
    double delta = std::asin(std::sin(radians(epsilon)) * std::sin(radians(lambda)));
    double y = std::pow(std::tan(radians(epsilon) / 2), 2);
    // The factor 4 turns degrees into minutes of time, as the earth turns one degree in four
    // minutes.
    double equationOfTime =
        4 * degrees(y * std::sin(2 * radians(L0)) - 2 * e * std::sin(radians(M)) +
                    4 * e * y * std::sin(radians(M)) * std::cos(2 * radians(L0)) -
                    0.5 * y * y * std::sin(4 * radians(L0)) - 1.25 * e * e * std::sin(2 * radians(M)));
    // Solar time in minutes, from UTC. At 12:00 UTC and 15 degrees east, leaving out the equation
    // of time, 720 + 60 = 780, and the hour angle is 780 / 4 - 180 = 15 degrees past noon.
    double solarTime = std::fmod(std::fmod(t, 86400) / 60 + equationOfTime + 4 * longitude, 1440);
    double hourAngle = solarTime / 4 - 180;
    // `std::fmod` keeps the sign of its first operand, so western places can give a negative solar
    // time: -300 minutes leads to -255, which becomes 105.
    if (hourAngle < -180) {
        hourAngle += 360;
    }
    double cosZenith = std::sin(radians(latitude)) * std::sin(delta) +
                       std::cos(radians(latitude)) * std::cos(delta) * std::cos(radians(hourAngle));
    // Rounding can push the sum slightly past 1 or -1, where `std::acos` would return NaN.
    cosZenith = std::clamp(cosZenith, -1.0, 1.0);
    return 90 - std::acos(cosZenith) * 180 / kPi;
}

std::optional<Coordinates> coordinates(std::string_view timeZone) {
    return coordinates(timeZone, zoneTable());
}

std::optional<Coordinates> coordinates(std::string_view timeZone, const ZoneTable& table) {
    // The name as given wins over its alias, so a table that still lists an old name is used
    // directly.
    if (auto it = table.find(timeZone); it != table.end()) {
        return it->second;
    }
    const auto& aliases = zoneAliases();
    if (auto alias = aliases.find(timeZone); alias != aliases.end()) {
        if (auto it = table.find(alias->second); it != table.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

ZoneTable parseZoneTab(std::string_view text) {
    ZoneTable table;
    for (std::string_view line : split(text, '\n')) {
        if (line.starts_with('#')) {
            continue;
        }
        std::vector<std::string_view> fields = split(line, '\t');
        if (fields.size() < 3) {
            continue;
        }
        // The second field holds the coordinates and the third the zone name; further fields are
        // ignored. A name listed twice keeps its last valid line.
        if (std::optional<Coordinates> place = parseCoordinates(fields[1])) {
            table.insert_or_assign(std::string(fields[2]), *place);
        }
    }
    return table;
}

std::optional<Coordinates> parseCoordinates(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    // The search starts at 1 to pass over the latitude's own sign. In "+4230+00131" it stops at 5,
    // giving "+4230" (42.5) and "+00131" (about 1.517).
    std::size_t split = text.find_first_of("+-", 1);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<double> latitude = parseCoordinateComponent(text.substr(0, split), 2);
    std::optional<double> longitude = parseCoordinateComponent(text.substr(split), 3);
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    return Coordinates{*latitude, *longitude};
}

std::optional<double> parseCoordinateComponent(std::string_view text, int degreeDigits) {
    if (text.empty() || (text[0] != '+' && text[0] != '-') || degreeDigits < 0) {
        return std::nullopt;
    }
    std::string_view digits = text.substr(1);
    std::size_t d = std::size_t(degreeDigits);
    // The exact length decides whether seconds are present; a latitude has four or six digits, a
    // longitude five or seven.
    if (digits.size() != d + 2 && digits.size() != d + 4) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t from, std::size_t count) {
        double value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            value = value * 10 + (digits[i] - '0');
        }
        return value;
    };
    double deg = number(0, d);
    double minutes = number(d, 2);
    double seconds = digits.size() == d + 4 ? number(d + 2, 2) : 0;
    double value = (minutes / 60 + deg) + seconds / 3600;
    // The sign is applied last so that it covers minutes and seconds too: "-334652" is -(33 +
    // 46/60 + 52/3600), about -33.7811, and "-0030" is -0.5 although its degrees are zero.
    return text[0] == '-' ? -value : value;
}

} // namespace marivolt::SceneSun
