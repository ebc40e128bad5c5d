/*
 * Does calendar arithmetic through one ICU calendar, owned by State so that the header needs no
 * ICU types. The factories build and configure that object. setDate and addWeeks change it in
 * place, while wholeDaysUntil, dateOfDay and dateOfWeek work on a clone, so the held date stays
 * put. Times enter ICU through toIcuDate and come back through timeOf.
 */
#include "Platform/foundation/Calendar.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <limits>
#include <stdexcept>

namespace platform::foundation {

struct Calendar::State {
    std::unique_ptr<icu::Calendar> calendar;
};

namespace {

// ICU counts milliseconds since 1970 in a double where Date counts seconds, so 1.5 becomes 1500.0.
UDate toIcuDate(Date date) {
    return date.timeIntervalSince1970() * 1000.0;
}

// After fields were set, getTime is what computes the time from them, so components out of range
// show up here as a failed status.
std::optional<Date> timeOf(const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date::fromUnixTime(millis / 1000.0);
}

} // namespace

Calendar::Calendar(std::unique_ptr<State> state) : state_(std::move(state)) {}

Calendar Calendar::current() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    // Falls back to a fixed calendar instead of reporting failure, so callers get a usable object
    // unless iso8601 itself throws.
    if (U_FAILURE(status) || !calendar)
        return iso8601();
    return Calendar(std::make_unique<State>(State{std::move(calendar)}));
}

std::optional<Calendar> Calendar::make(const Locale& locale, std::string_view timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = timeZoneID.empty() ? icu::TimeZone::createDefault()
                                             : icu::TimeZone::createTimeZone(unicodeText(timeZoneID));
    // createInstance adopts the zone, even when it fails, so it must not be deleted here.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, toIcuLocale(locale), status));
    if (U_FAILURE(status) || !calendar)
        return std::nullopt;
    return Calendar(std::make_unique<State>(State{std::move(calendar)}));
}

Calendar Calendar::iso8601() {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"),
                                                             icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        throw std::runtime_error("the ISO 8601 calendar is not available");
    // Together these two settings give the ISO week rules. 1 January 2027 is a Friday, so its
    // Monday-based week has only three days in 2027, fewer than four, and counts as week 53 of
    // 2026.
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    calendar->setMinimalDaysInFirstWeek(4);
    return Calendar(std::make_unique<State>(State{std::move(calendar)}));
}

Calendar::Calendar(const Calendar& other)
    : state_(
          std::make_unique<State>(State{std::unique_ptr<icu::Calendar>(other.state_->calendar->clone())})) {}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other)
        state_->calendar.reset(other.state_->calendar->clone());
    return *this;
}

// Defaulted here because State is incomplete in the header. A moved-from calendar has no state_
// and may only be destroyed or move-assigned.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

std::optional<Date> Calendar::date() const {
    return timeOf(*state_->calendar);
}

void Calendar::setDate(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    state_->calendar->setTime(toIcuDate(date), status);
}

bool Calendar::addWeeks(int weeks) {
    if (weeks == 0)
        return true;
    icu::Calendar& calendar = *state_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    const UDate before = calendar.getTime(status);
    calendar.add(UCAL_WEEK_OF_YEAR, weeks, status);
    if (U_FAILURE(status)) {
        // Restoring needs a fresh status: ICU calls do nothing when handed one that already
        // failed.
        UErrorCode reset = U_ZERO_ERROR;
        calendar.setTime(before, reset);
        return false;
    }
    return true;
}

std::optional<Calendar::WeekOfYear> Calendar::weekOfYear() const {
    UErrorCode status = U_ZERO_ERROR;
    const int year = state_->calendar->get(UCAL_YEAR_WOY, status);
    const int week = state_->calendar->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return WeekOfYear{year, week};
}

std::optional<std::int64_t> Calendar::wholeDaysUntil(Date to) const {
    // fieldDifference moves the calendar it works on: count on a copy.
    std::unique_ptr<icu::Calendar> counting(state_->calendar->clone());
    UErrorCode status = U_ZERO_ERROR;
    // From Monday 10:00 to Wednesday 09:00 gives 1, since a second day would pass the target.
    const int32_t days = counting->fieldDifference(toIcuDate(to), UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return days;
}

std::optional<Date> Calendar::dateOfDay(int year, int month, int day) const {
    if (month == std::numeric_limits<int>::min())
        return std::nullopt; // month - 1 would not be an int
    std::unique_ptr<icu::Calendar> calendar(state_->calendar->clone());
    // Drops the held date and its time of day, so the result falls at the start of the day; zone
    // and week rules stay.
    calendar->clear();
    // ICU months count from 0. In a Gregorian calendar month 13 is passed as 12 and rolls into
    // January of the next year.
    calendar->set(year, month - 1, day);
    return timeOf(*calendar);
}

std::optional<Date> Calendar::dateOfWeek(int yearForWeekOfYear, int weekOfYear) const {
    std::unique_ptr<icu::Calendar> calendar(state_->calendar->clone());
    calendar->clear();
    calendar->set(UCAL_YEAR_WOY, yearForWeekOfYear);
    calendar->set(UCAL_WEEK_OF_YEAR, weekOfYear);
    // The first weekday depends on the calendar: with iso8601, week 1 of 2025 gives Monday
    // 2024-12-30.
    calendar->set(UCAL_DAY_OF_WEEK, calendar->getFirstDayOfWeek());
    return timeOf(*calendar);
}

} // namespace platform::foundation
