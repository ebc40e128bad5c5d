/*
 * Chooses the process-wide desktop picture host and implements the hosts that keep a JSON record
 * and that run an external tool after recording. The chosen host lives in one mutex-guarded
 * pointer, made on first use, so later changes to the environment do not alter it unless the
 * pointer is set back to null. A change validates its input and writes the record before any tool
 * starts, and reads are answered from that record, so they report what was asked for even after
 * the tool has failed. The record file is parsed again on each read; nothing is cached.
 */
#include "Platform/host/DesktopPicture.hpp"

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

std::mutex sharedMutex; // guards sharedHost
std::shared_ptr<DesktopPicture> sharedHost;

// The record, or an empty one when it is missing or unreadable (the host never fails a read).
nlohmann::json readRecord(const fs::path& file) {
    // The error_code overload makes a failed lookup count as a missing file instead of throwing.
    std::error_code error;
    if (!fs::exists(file, error)) {
        return nlohmann::json::object();
    }
    try {
        auto data = foundation::readFile(file, 1 << 20);
        auto json = nlohmann::json::parse(data.bytes().begin(), data.bytes().end());
        // Valid JSON of another kind, such as an array, counts as unreadable too, because callers
        // index the result by display UUID.
        if (json.is_object()) {
            return json;
        }
    } catch (const std::exception&) {
    }
    return nlohmann::json::object();
}

} // namespace

std::shared_ptr<DesktopPicture> DesktopPicture::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedHost) {
        // The tool variable is tried before session detection, so it wins even where a known
        // desktop is running.
        if (auto command = ToolDesktopPicture::commandFromEnvironment()) {
            sharedHost = std::make_shared<ToolDesktopPicture>(std::move(*command));
        } else if (auto session = detectDesktopSession(); session != DesktopSession::none) {
            sharedHost = std::make_shared<SystemDesktopPicture>(session);
        } else {
            sharedHost = std::make_shared<SimulatedDesktopPicture>();
        }
    }
    // The caller gets its own reference, so a host in use survives a later setShared().
    return sharedHost;
}

// Passing null makes the next shared() choose afresh from the environment.
void DesktopPicture::setShared(std::shared_ptr<DesktopPicture> host) {
    std::lock_guard lock(sharedMutex);
    sharedHost = std::move(host);
}

SimulatedDesktopPicture::SimulatedDesktopPicture(fs::path recordFile) : file_(std::move(recordFile)) {}

fs::path SimulatedDesktopPicture::defaultFile() {
    return foundation::Paths::systemPath("/Library/Preferences/marivolt-desktop-pictures.json");
}

std::string SimulatedDesktopPicture::setDesktopImage(const fs::path& image, const std::string& displayUUID) {
    std::error_code error;
    // A relative path would change meaning with the working directory of whoever reads the record
    // later, so it is refused.
    if (!image.is_absolute() || !fs::is_regular_file(image, error)) {
        throw DesktopPictureError("The desktop picture " + image.string() + " is not a file.");
    }
    if (displayUUID.empty()) {
        throw DesktopPictureError("No display to set the desktop picture of.");
    }
    // The whole record is read and written back so that the other displays keep their entries; an
    // unreadable one is replaced by a record holding this display alone.
    auto record = readRecord(file_);
    record[displayUUID] = image.string();
    // The dump is inside the try because it throws for a path that is not valid UTF-8.
    try {
        fs::create_directories(file_.parent_path());
        foundation::writeFileAtomically(file_, foundation::Data::fromString(record.dump(2)));
    } catch (const std::exception& failure) {
        throw DesktopPictureError(std::string("Could not record the desktop picture: ") + failure.what());
    }
    return "recorded under the system root only (no desktop session to show it)";
}

std::optional<fs::path> SimulatedDesktopPicture::desktopImage(const std::string& displayUUID) const {
    auto record = readRecord(file_);
    auto found = record.find(displayUUID);
    // A value that is not a string counts as no picture, matching desktopImages(), which skips it.
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return fs::path(found->get<std::string>());
}

std::map<std::string, fs::path> SimulatedDesktopPicture::desktopImages() const {
    std::map<std::string, fs::path> result;
    const nlohmann::json record = readRecord(file_);
    for (auto entry = record.begin(); entry != record.end(); ++entry) {
        if (entry->is_string()) {
            result.emplace(entry.key(), fs::path(entry->get<std::string>()));
        }
    }
    return result;
}

ToolDesktopPicture::ToolDesktopPicture(std::vector<std::string> command, fs::path recordFile)
    : SimulatedDesktopPicture(std::move(recordFile)), command_(std::move(command)) {
    // Tests the member, since the parameter has been moved from. Later calls rely on this for
    // front(). The exception is not a DesktopPictureError, so handlers of that type do not catch
    // it.
    if (command_.empty()) {
        throw std::invalid_argument("The desktop picture tool needs an executable.");
    }
}

std::string ToolDesktopPicture::setDesktopImage(const fs::path& image, const std::string& displayUUID) {
    // Throws for a bad image or an empty UUID, so the tool is not started for either.
    SimulatedDesktopPicture::setDesktopImage(image, displayUUID);
    foundation::Process::Configuration configuration;
    configuration.executable = command_.front();
    // With the command {"show", "--fill"}, "show" is the executable and the arguments become
    // "--fill", the picture path, the UUID.
    configuration.arguments.assign(command_.begin() + 1, command_.end());
    configuration.arguments.push_back(image.string());
    configuration.arguments.push_back(displayUUID);
    foundation::Process::Result result;
    try {
        result = foundation::Process::run(configuration);
    } catch (const std::exception& failure) {
        throw DesktopPictureError(std::string("The desktop picture tool could not start: ") + failure.what());
    }
    if (!result.termination.succeeded()) {
        throw DesktopPictureError("The desktop picture tool failed (status " +
                                  std::to_string(result.termination.status) + ").");
    }
    return "recorded and set by the desktop picture tool " + command_.front();
}

std::optional<std::vector<std::string>> ToolDesktopPicture::commandFromEnvironment() {
    const char* value = std::getenv("MARIVOLT_DESKTOP_PICTURE_TOOL");
    if (!value || !*value) {
        return std::nullopt;
    }
    std::string text(value);
    // Text without a leading bracket is one path and is not split, so "/opt/my tool" stays a
    // single element.
    if (text.front() != '[') {
        return std::vector<std::string>{text};
    }
    try {
        auto json = nlohmann::json::parse(text);
        std::vector<std::string> command;
        for (const auto& part : json) {
            // One part of another type rejects the whole list, since dropping it would shift the
            // remaining arguments.
            if (!part.is_string()) {
                return std::nullopt;
            }
            command.push_back(part.get<std::string>());
        }
        // Both [] and [""] are refused here, so shared() moves on to session detection instead of
        // meeting the constructor's exception.
        if (command.empty() || command.front().empty()) {
            return std::nullopt;
        }
        return command;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform::host
