/*
 * Answers from the process-wide override when one is set, and otherwise by reading a boolean
 * property over a user bus connection opened for that one call.
 */
#include "Platform/ui/ScreenReader.hpp"

#include <systemd/sd-bus.h>

namespace platform::ui {

namespace {
std::optional<bool> override_;
} // namespace

bool screenReaderEnabled() {
    if (override_)
        return *override_;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus writes a 'b' property as an int, so a bool would be too small here.
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                              "ScreenReaderEnabled", &error, 'b', &value);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0 && value != 0;
}

void setScreenReaderEnabledOverride(std::optional<bool> value) {
    override_ = value;
}

} // namespace platform::ui
