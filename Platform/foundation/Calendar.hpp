#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::foundation {

/// A calendar (over ICU's) holding one date: the calendar system and week rules of a locale in
/// one time zone. Days, weeks and years are counted in that zone. Setting components is lenient:
/// a month 13 or a day 32 rolls into the next year or month. Copies are independent; one object
/// is for one thread at a time.
class Calendar {
public:
    /// The process locale's calendar in the process time zone, as they are at the call.
    static Calendar current();
    /// The calendar of `locale` in the time zone `timeZoneID` ("Europe/Berlin"; empty for the
    /// process time zone; an unknown identifier is UTC). Nothing when the locale's calendar
    /// cannot be made.
    static std::optional<Calendar> make(const Locale& locale, std::string_view timeZoneID = {});
    /// The ISO 8601 calendar: Gregorian, weeks from Monday, week 1 the one holding the year's
    /// first Thursday, in UTC.
    static Calendar iso8601();

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    /// The date held (the current time for a new calendar); nothing when its components are
    /// out of the calendar's range.
    std::optional<Date> date() const;
    void setDate(Date date);

    /// Moves the date held by `weeks` weeks (back when negative), keeping the weekday and the
    /// time of day. False, with the date unchanged, when the result is out of range.
    bool addWeeks(int weeks);

    struct WeekOfYear {
        int yearForWeekOfYear; // the year the week belongs to: 2024-12-30 is in week 1 of 2025
        int weekOfYear;
        friend bool operator==(const WeekOfYear&, const WeekOfYear&) = default;
    };
    /// The week of the date held, by this calendar's week rules.
    std::optional<WeekOfYear> weekOfYear() const;

    /// Whole days from the date held to `to` (negative when `to` is earlier): the most calendar
    /// days that can be added to it without passing `to`, days of this calendar's zone (a day
    /// across a daylight-saving change lasts 23 or 25 hours).
    std::optional<std::int64_t> wholeDaysUntil(Date to) const;

    /// The start of a day in this calendar's zone; month 1 is January.
    std::optional<Date> dateOfDay(int year, int month, int day) const;
    /// The start of the first day (by the week rules) of a week of a week-numbering year.
    std::optional<Date> dateOfWeek(int yearForWeekOfYear, int weekOfYear) const;

private:
    struct State;
    explicit Calendar(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::foundation
