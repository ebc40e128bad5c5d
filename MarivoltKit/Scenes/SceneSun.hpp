#pragma once

#include "Platform/foundation/Date.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace marivolt {

/// The sun's position for scenes that follow the real sky, derived from a time zone's principal
/// place as the system's time zone table lists it. Pure functions over two tables that are loaded
/// once per process and read-only afterwards, so every function may be called from any thread.
namespace SceneSun {

enum class Phase { night, dawn, day, dusk };

std::string_view toString(Phase phase);
/// Exactly "night", "dawn", "day" or "dusk"; anything else gives nothing.
std::optional<Phase> phaseFromString(std::string_view text);

struct Position {
    /// Degrees above the horizon, rounded to one decimal (halves away from zero).
    double altitude = 0;
    Phase phase = Phase::night;
    bool operator==(const Position&) const = default;
};

/// Latitude and longitude in decimal degrees, north and east positive.
using Coordinates = std::pair<double, double>;
using ZoneTable = std::map<std::string, Coordinates, std::less<>>;

/// Where the system keeps its time zone table.
inline constexpr const char* zoneTabPath = "/usr/share/zoneinfo/zone.tab";

/// The system's zone table, read once per process (empty, for good, when it cannot be read).
const ZoneTable& zoneTable();
/// Obsolete zone names and the current names the zone table lists them under.
const std::map<std::string, std::string, std::less<>>& zoneAliases();

/// The position at the principal place of a time zone, or nothing when it has no coordinates.
std::optional<Position> position(std::string_view timeZone, platform::foundation::Date date);
/// The same against a given zone table (the aliases still apply).
std::optional<Position> position(std::string_view timeZone, platform::foundation::Date date,
                                 const ZoneTable& table);

Position position(platform::foundation::Date date, double latitude, double longitude);

/// The phase for an elevation and the elevation 600 seconds later: day from 6 degrees up, night
/// below -6, in between dusk when sinking and dawn when rising or level.
Phase phase(double elevation, double elevationLater);
/// Degrees rounded to one decimal, halves away from zero.
double roundedAltitude(double elevation);

/// The sun's elevation in degrees, unrounded and without a correction for refraction.
double elevation(platform::foundation::Date date, double latitude, double longitude);

std::optional<Coordinates> coordinates(std::string_view timeZone);
std::optional<Coordinates> coordinates(std::string_view timeZone, const ZoneTable& table);

/// The zone table of the text of a zone.tab file: comment lines, blank lines, lines of fewer than
/// three tab-separated fields and lines whose coordinates do not parse are skipped.
ZoneTable parseZoneTab(std::string_view text);
/// An ISO 6709 text such as "+4230+00131" or "-334652+1511249".
std::optional<Coordinates> parseCoordinates(std::string_view text);
/// One signed component of `degreeDigits` degree digits, two minute digits and optionally two
/// second digits, in decimal degrees.
std::optional<double> parseCoordinateComponent(std::string_view text, int degreeDigits);

} // namespace SceneSun

} // namespace marivolt
