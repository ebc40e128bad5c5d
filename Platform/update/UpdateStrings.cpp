/*
 * Builds the English sentences shown in the update dialogs and carried by UpdateError. Fixed texts
 * are returned as they are, the others are joined from the caller's arguments, which go in
 * unchanged. No state is kept between calls. Byte counts are rounded to megabytes for the progress
 * line but written out exactly in the length errors.
 */
#include "Platform/update/UpdateStrings.hpp"

namespace platform::update::strings {

std::string checkingTitle() {
    return "Checking for updates…";
}
std::string upToDateTitle() {
    return "You're up to date";
}
std::string upToDateText(const std::string& app, const std::string& version) {
    return app + " " + version + " is the newest version available.";
}
std::string updateAvailableTitle(const std::string& app) {
    return "A new version of " + app + " is available";
}
std::string updateAvailableText(const std::string& app, const std::string& newVersion,
                                const std::string& currentVersion, const std::string& releaseNotes) {
    std::string text = app + " " + newVersion + " is available; you have " + currentVersion +
                       ". Would you like to install it now?";
    // A release without notes arrives with an empty string from readRelease; the heading is then
    // left out, so that it does not stand above nothing.
    if (!releaseNotes.empty())
        text += "\n\nWhat's new:\n" + releaseNotes;
    return text;
}
std::string downloadingTitle(const std::string& app, const std::string& version) {
    return "Downloading " + app + " " + version + "…";
}
std::string downloadingText(std::uint64_t done, std::uint64_t total) {
    // Adding half a unit before the integer division rounds to the nearest unit of 1,048,576
    // bytes. 1,572,864 bytes, one and a half units, gives 2,097,152 / 1,048,576 = 2, while 524,287
    // bytes gives 0. showDownloadProgress relies on this coarse text to skip needless redraws.
    auto mb = [](std::uint64_t bytes) { return std::to_string((bytes + 512 * 1024) / (1024 * 1024)); };
    return mb(done) + " of " + mb(total) + " MB";
}
std::string readyToInstallTitle() {
    return "Ready to install";
}
// The sentence states that the download is verified, so it belongs only after those checks have
// succeeded.
std::string readyToInstallText(const std::string& app, const std::string& version) {
    return app + " " + version + " has been downloaded and verified. " + app +
           " will quit, install the update and open again.";
}
std::string errorTitle() {
    return "Update failed";
}
std::string packageManagerTitle(const std::string& app) {
    return app + " is updated by your package manager";
}
// The version is the one on offer, not the installed one.
std::string packageManagerText(const std::string& app, const std::string& version) {
    return "This copy of " + app +
           " was installed by the system's package manager and cannot replace itself. "
           "Update it through your package manager to get version " +
           version + ".";
}

std::string installUpdateButton() {
    return "Install Update";
}
std::string skipThisVersionButton() {
    return "Skip This Version";
}
std::string laterButton() {
    return "Later";
}
std::string installAndRelaunchButton() {
    return "Install and Relaunch";
}
std::string openReleasePageButton() {
    return "Open Release Page";
}
std::string cancelButton() {
    return "Cancel";
}
std::string okButton() {
    return "OK";
}

// The detail ends the sentence and no full stop is added, for example "HTTP status 404" or the
// transport's own message.
std::string feedUnreachable(const std::string& detail) {
    return "The update server could not be reached: " + detail;
}
std::string feedTooLarge() {
    return "The update information is larger than allowed.";
}
std::string feedUnreadable() {
    return "The update information could not be read.";
}
std::string insecureAddress(const std::string& address) {
    return "The update was refused: it would come from an address that is not secure (" + address + ").";
}
std::string downloadFailed(const std::string& detail) {
    return "The update could not be downloaded: " + detail;
}
// Both numbers are plain bytes, because rounding could show the same figure twice: 1,048,575 of
// 1,048,576 bytes would read as 1 of 1 MB.
std::string downloadTooShort(std::uint64_t received, std::uint64_t expected) {
    return "The update was refused: the download ended after " + std::to_string(received) + " of " +
           std::to_string(expected) + " bytes.";
}
// Takes no received count, since the transfer is refused as soon as the limit would be passed and
// the full length may be unknown.
std::string downloadTooLong(std::uint64_t expected) {
    return "The update was refused: the download is longer than the announced " + std::to_string(expected) +
           " bytes.";
}
std::string digestMismatch() {
    return "The update was refused: its SHA-256 checksum does not match.";
}
std::string signatureInvalid() {
    return "The update was refused: its signature is not valid.";
}
std::string noPublicKey() {
    return "The update cannot be verified: this application carries no update key.";
}
// The reason follows the quoted entry directly and is closed by a full stop, so it must be a verb
// phrase without its own punctuation, such as "has an absolute path".
std::string archiveEntryRefused(const std::string& entry, const std::string& reason) {
    return "The update was refused: its archive entry \"" + entry + "\" " + reason + ".";
}
std::string archiveUnreadable(const std::string& detail) {
    return "The update was refused: its archive could not be read (" + detail + ").";
}
// The first argument is a noun for the property compared. With "version", "1.1" and "1.2" the text
// ends in: the downloaded application's version is "1.1", not "1.2".
std::string bundleMismatch(const std::string& what, const std::string& found, const std::string& expected) {
    return "The update was refused: the downloaded application's " + what + " is \"" + found + "\", not \"" +
           expected + "\".";
}
std::string notWritable(const std::string& folder) {
    return "The application's folder cannot be changed by you: " + folder;
}
std::string installFailed(const std::string& detail) {
    return "The update could not be installed: " + detail;
}
std::string cancelled() {
    return "The update was cancelled.";
}

} // namespace platform::update::strings
