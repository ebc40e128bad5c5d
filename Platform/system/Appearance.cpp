/*
 * Reads the desktop's look settings from the portal over sd-bus and falls back to the defaults
 * keys for what the portal does not give. connect() subscribes to the change signal, reads each
 * key once with blocking calls, then watches the bus descriptor on the target executor. From there
 * pump() lets sd-bus dispatch signals to settingChanged(), which updates State and publishes the
 * new settings if they differ. State is owned by the source; the watch and the posted task hold it
 * weakly, while the signal match has a raw pointer to it.
 */
#include "Platform/system/Appearance.hpp"

#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

namespace platform::system {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kA11y = "org.gnome.desktop.a11y.interface";
constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kWindowManager = "org.gnome.desktop.wm.preferences";
// Half a second for each call. connect() stops at the first key without an answer, so a silent
// portal costs it one such wait instead of five.
constexpr std::uint64_t kCallTimeoutMicroseconds = 500'000;

struct NamedAccent {
    std::int64_t index;
    const char* name;
    std::array<double, 3> color;
};

// The accent colours of the named accents, as sRGB components.
constexpr NamedAccent namedAccents[] = {
    {-1, "graphite", {152 / 255.0, 152 / 255.0, 152 / 255.0}},
    {0, "red", {255 / 255.0, 82 / 255.0, 89 / 255.0}},
    {1, "orange", {247 / 255.0, 130 / 255.0, 27 / 255.0}},
    {2, "yellow", {255 / 255.0, 199 / 255.0, 0 / 255.0}},
    {3, "green", {98 / 255.0, 186 / 255.0, 70 / 255.0}},
    {4, "blue", {0 / 255.0, 122 / 255.0, 255 / 255.0}},
    {5, "purple", {165 / 255.0, 80 / 255.0, 167 / 255.0}},
    {6, "pink", {247 / 255.0, 79 / 255.0, 158 / 255.0}},
};
// Equal to the "blue" entry, so "multicolor" and "blue" both come out as #007AFF.
constexpr std::array<double, 3> systemBlue{0 / 255.0, 122 / 255.0, 255 / 255.0};

int component(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// A value read from the portal.
struct PortalValue {
    // At most one of these is set, chosen by the type found in the message. All stay empty when
    // the type is not handled or the value is refused.
    std::optional<std::uint32_t> number;
    std::optional<bool> boolean;
    std::optional<std::array<double, 3>> color;
    std::optional<std::string> text;
};

// Reads a value at a variant (possibly a variant in a variant, as the first version of Read gives).
PortalValue readVariant(sd_bus_message* message) {
    PortalValue value;
    char type = 0;
    const char* contents = nullptr;
    // For a variant the peek also gives the signature of what is inside, which is needed both to
    // enter the container and to pick the branch below.
    if (sd_bus_message_peek_type(message, &type, &contents) < 0 || type != 'v' || !contents)
        return value;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0)
        return value;
    // Read wraps its answer twice: the outer variant holds "v", and the recursive call then finds,
    // say, "u" and reads the number.
    if (std::strcmp(contents, "v") == 0) {
        value = readVariant(message);
    } else if (std::strcmp(contents, "u") == 0) {
        std::uint32_t number = 0;
        if (sd_bus_message_read(message, "u", &number) >= 0)
            value.number = number;
    } else if (std::strcmp(contents, "i") == 0) {
        std::int32_t number = 0;
        // A negative number is dropped, as the cast would turn -1 into 4294967295.
        if (sd_bus_message_read(message, "i", &number) >= 0 && number >= 0)
            value.number = static_cast<std::uint32_t>(number);
    } else if (std::strcmp(contents, "b") == 0) {
        int flag = 0;
        if (sd_bus_message_read(message, "b", &flag) >= 0)
            value.boolean = flag != 0;
    } else if (std::strcmp(contents, "s") == 0) {
        const char* text = nullptr;
        if (sd_bus_message_read(message, "s", &text) >= 0 && text)
            value.text = std::string(text);
    } else if (std::strcmp(contents, "(ddd)") == 0) {
        double r = 0, g = 0, b = 0;
        if (sd_bus_message_read(message, "(ddd)", &r, &g, &b) >= 0 && std::isfinite(r) && std::isfinite(g) &&
            std::isfinite(b) && r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1)
            value.color = std::array<double, 3>{r, g, b}; // out of range: the portal has no accent
    }
    sd_bus_message_exit_container(message);
    return value;
}

// What asking the portal for one key gave.
struct SettingRead {
    std::optional<PortalValue> value; // the portal has the key
    bool answered = false;            // the portal answered at all (with the value or a refusal)
};

// Settings.ReadOne, else Settings.Read (the first version of the interface has only Read).
SettingRead readSetting(sd_bus* bus, const char* space, const char* key) {
    SettingRead result;
    // Read is tried only if ReadOne is an unknown method. Any other outcome returns at once, so a
    // timeout is not waited for twice.
    for (const char* method : {"ReadOne", "Read"}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus, kPortal, kPortalPath, kSettings, method, &error, &reply, "ss",
                                         space, key);
        if (r >= 0) {
            result.value = readVariant(reply);
            result.answered = true;
        } else {
            // A refusal from the portal itself (no such key, no such method) is an answer; no
            // owner of the name, a timeout or a broken bus is none.
            const char* name = sd_bus_error_is_set(&error) ? error.name : "";
            // 23 is the length of the prefix, so every error name in the portal's own namespace
            // counts as an answer. The unknown-method error belongs to the D-Bus namespace and
            // needs its own test.
            result.answered = std::strncmp(name, "org.freedesktop.portal.", 23) == 0 ||
                              sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
        }
        // Taken before the error is freed, since freeing it also clears the name that this test
        // reads.
        const bool unknownMethod = sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r >= 0 || !unknownMethod)
            return result;
    }
    return result;
}

} // namespace

// For "appmenu:minimize, close" the part after the colon gives "minimize", then " close", which is
// trimmed and matches. "close,minimize:" leaves nothing after the colon, so the answer is false,
// as it is for a layout without a colon.
bool windowButtonsTrailingInLayout(std::string_view layout) {
    const auto colon = layout.find(':');
    if (colon == std::string_view::npos)
        return false;
    // The names are separated by ","; "close" after the colon is on the trailing side.
    auto trailing = layout.substr(colon + 1);
    while (!trailing.empty()) {
        const auto comma = trailing.find(',');
        // Without a comma the count is npos and substr takes all that remains, so the last name
        // goes through the same steps as the others.
        auto name = trailing.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name == "close")
            return true;
        if (comma == std::string_view::npos)
            break;
        trailing.remove_prefix(comma + 1);
    }
    return false;
}

std::string accentName(std::optional<std::int64_t> index) {
    if (index)
        for (const auto& accent : namedAccents)
            if (accent.index == *index)
                return accent.name;
    return "multicolor";
}

std::array<double, 3> accentColorNamed(const std::string& name) {
    for (const auto& accent : namedAccents)
        if (name == accent.name)
            return accent.color;
    return systemBlue;
}

std::string accentColorText(const AppearanceSettings& settings) {
    auto color = settings.accentColor.value_or(accentColorNamed(accentName(settings.accentColorIndex)));
    // Exactly "#RRGGBB" and the terminator. It fits because component() never exceeds 255, which
    // keeps each part at two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", component(color[0]), component(color[1]),
                  component(color[2]));
    return text;
}

// MARK: The portal

struct PortalAppearanceSource::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    core::FdSource source;
    core::Executor* target = nullptr;
    foundation::UserDefaults defaults = foundation::UserDefaults::standard();
    // Set once any key was answered, even with a refusal, so it can be true while all the values
    // below are empty.
    bool portal = false;
    // What the portal said, by key; the rest comes from the defaults.
    std::optional<bool> dark;
    std::optional<std::array<double, 3>> accentColor;
    std::optional<bool> highContrast;
    std::optional<bool> animations;
    std::optional<bool> buttonsTrailing;
    std::function<void()> onChange;

    // The order matters: the watch uses the bus's descriptor and the slot's callback points at
    // this State, so both go before the bus is closed.
    ~State() {
        source.cancel();
        if (slot)
            sd_bus_slot_unref(slot);
        if (bus)
            sd_bus_flush_close_unref(bus);
    }

    // A value of the wrong type empties the field, which brings the fallback in settings() back.
    // For "color-scheme" 1 gives true and 0 or 2 gives false; that false still overrides a stored
    // "Dark" style. Other keys are ignored.
    void apply(const std::string& space, const std::string& key, const PortalValue& value) {
        if (space == kAppearance && key == "color-scheme")
            dark = value.number ? std::optional<bool>(*value.number == 1) : std::nullopt;
        else if (space == kAppearance && key == "accent-color")
            accentColor = value.color;
        else if (space == kA11y && key == "high-contrast")
            highContrast = value.boolean;
        else if (space == kInterface && key == "enable-animations")
            animations = value.boolean;
        else if (space == kWindowManager && key == "button-layout")
            buttonsTrailing =
                value.text ? std::optional<bool>(windowButtonsTrailingInLayout(*value.text)) : std::nullopt;
    }

    // Put together anew on each call, with the portal's values taking precedence over the stored
    // style.
    AppearanceSettings settings() const {
        AppearanceSettings result;
        if (auto stored = defaults.object("AppleAccentColor")) {
            // A whole number stored as a real is accepted too: 3.0 selects index 3, while 3.5
            // leaves the index empty.
            if (auto integer = stored->integer())
                result.accentColorIndex = *integer;
            else if (auto real = stored->real(); real && std::isfinite(*real) && *real == std::trunc(*real))
                result.accentColorIndex = static_cast<std::int64_t>(*real);
        }
        if (dark) {
            result.dark = *dark;
        } else if (auto style = defaults.object("AppleInterfaceStyle")) {
            result.dark = style->string() && *style->string() == "Dark";
        }
        result.accentColor = accentColor;
        result.increaseContrast = highContrast.value_or(false);
        // The portal's key has the opposite sense: animations off means reduced motion, and no
        // answer means motion stays.
        result.reduceMotion = animations ? !*animations : false;
        result.windowButtonsTrailing = buttonsTrailing.value_or(false);
        return result;
    }
};

namespace {

// Whole settings are compared before and after, so a signal that repeats a value or concerns
// another key publishes nothing.
int settingChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* state = static_cast<PortalAppearanceSource::State*>(userdata);
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key)
        return 0;
    auto before = state->settings();
    // The value follows the two strings in the message, so it can be read only after them.
    state->apply(space, key, readVariant(message));
    if (state->settings() != before && state->onChange)
        state->onChange();
    return 0;
}

// Locking turns a late callback into a no-op once State is gone, and otherwise keeps State and its
// bus alive through the loop.
void pump(const std::weak_ptr<PortalAppearanceSource::State>& weak) {
    auto state = weak.lock();
    if (!state || !state->bus)
        return;
    for (;;) {
        // Processed until 0, because messages sd-bus has already taken off the socket do not make
        // the descriptor readable again.
        int r = sd_bus_process(state->bus, nullptr);
        if (r < 0) {
            // A failed connection can leave its descriptor readable for good, so the watch is
            // ended to keep this from being called over and over.
            state->source.cancel();
            return;
        }
        if (r == 0)
            return;
    }
}

} // namespace

std::shared_ptr<PortalAppearanceSource> PortalAppearanceSource::connect(Options options) {
    return connect(std::move(options), core::MainExecutor::shared());
}

// Returns a source in every case; without a bus or a portal it serves the defaults. The target is
// kept by address and must outlive the source.
std::shared_ptr<PortalAppearanceSource> PortalAppearanceSource::connect(Options options,
                                                                        core::Executor& target) {
    std::shared_ptr<PortalAppearanceSource> source(new PortalAppearanceSource());
    auto state = std::make_shared<State>();
    state->target = &target;
    if (options.defaults)
        state->defaults = *options.defaults;
    source->state_ = state;

    sd_bus* bus = nullptr;
    int r = 0;
    if (!options.sessionBusAddress) {
        r = sd_bus_open_user(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0)
            r = sd_bus_set_address(bus, options.sessionBusAddress->c_str());
        // Makes the connection introduce itself to a message bus, which an address set by hand
        // does not imply.
        if (r >= 0)
            r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0)
            r = sd_bus_start(bus);
    }
    if (r < 0) {
        if (bus)
            sd_bus_flush_close_unref(bus);
        return source; // no session bus: the defaults alone
    }
    state->bus = bus;
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    // Subscribing comes before the first read, so a change made between the two is queued instead
    // of lost.
    sd_bus_match_signal(bus, &state->slot, kPortal, kPortalPath, kSettings, "SettingChanged", settingChanged,
                        state.get());
    const std::pair<const char*, const char*> keys[] = {{kAppearance, "color-scheme"},
                                                        {kAppearance, "accent-color"},
                                                        {kA11y, "high-contrast"},
                                                        {kInterface, "enable-animations"},
                                                        {kWindowManager, "button-layout"}};
    for (const auto& [space, key] : keys) {
        auto read = readSetting(bus, space, key);
        if (!read.answered)
            break; // no portal, or one that does not answer in time: the rest would wait as long
        state->portal = true;
        if (read.value)
            state->apply(space, key, *read.value);
    }

    std::weak_ptr<PortalAppearanceSource> weakSource = source;
    // A strong pointer here would form a cycle, source to State to onChange and back, and neither
    // would be freed.
    state->onChange = [weakSource] {
        if (auto self = weakSource.lock())
            self->subject_.send(self->current());
    };
    std::weak_ptr<State> weak = state;
    try {
        state->source = core::FdSource(sd_bus_get_fd(bus), core::FdEvents::readable, target,
                                       [weak](core::FdEvents) { pump(weak); });
    } catch (const std::exception&) {
        return source;
    }
    // The blocking reads above may have pulled signals into sd-bus's queue, where the descriptor
    // no longer announces them; this first pump handles them.
    target.post([weak] { pump(weak); });
    return source;
}

PortalAppearanceSource::~PortalAppearanceSource() {
    // A running pump can hold State a little longer than the source lives, so the callback is
    // taken away here.
    if (state_)
        state_->onChange = nullptr;
}

AppearanceSettings PortalAppearanceSource::current() const {
    return state_->settings();
}

bool PortalAppearanceSource::hasPortal() const {
    return state_->portal;
}

// MARK: The process's source

namespace {
// Never destroyed: the source's watch must not outlive the I/O thread at exit.
std::shared_ptr<AppearanceSource>& installed() {
    static auto* source = new std::shared_ptr<AppearanceSource>();
    return *source;
}
} // namespace

std::shared_ptr<AppearanceSource> AppearanceSource::shared() {
    auto& source = installed();
    // Connects on first use, and again after setShared(nullptr). A source installed before the
    // first call means the portal is not contacted from here.
    if (!source)
        source = PortalAppearanceSource::connect({});
    return source;
}

void AppearanceSource::setShared(std::shared_ptr<AppearanceSource> source) {
    installed() = std::move(source);
}

} // namespace platform::system
