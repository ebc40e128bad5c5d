/*
 * Declares free functions that return their text as a new string, so that dialogs and error
 * throwers share wording without sharing state. StandardUserDriver calls the first groups for
 * titles, texts and buttons. The last group supplies the descriptions given to UpdateError, which
 * the driver later shows through showError.
 */
#pragma once

#include <cstdint>
#include <string>

// The wording of the updater's dialogs and errors, in one place.
namespace platform::update::strings {

// Dialogs. `app` is the application's name, versions are display versions.
std::string checkingTitle();
std::string upToDateTitle();
std::string upToDateText(const std::string& app, const std::string& version);
std::string updateAvailableTitle(const std::string& app);
// Empty release notes are allowed and leave out their section.
std::string updateAvailableText(const std::string& app, const std::string& newVersion,
                                const std::string& currentVersion, const std::string& releaseNotes);
std::string downloadingTitle(const std::string& app, const std::string& version);
// Both arguments are bytes; the text shows rounded megabytes.
std::string downloadingText(std::uint64_t done, std::uint64_t total);
std::string readyToInstallTitle();
std::string readyToInstallText(const std::string& app, const std::string& version);
std::string errorTitle();
std::string packageManagerTitle(const std::string& app);
std::string packageManagerText(const std::string& app, const std::string& version);

// These are labels only: the driver recognises a press by the button's position, so rewording one
// does not change what it does.
std::string installUpdateButton();
std::string skipThisVersionButton();
std::string laterButton();
std::string installAndRelaunchButton();
std::string openReleasePageButton();
std::string cancelButton();
std::string okButton();

// Errors (UpdateError's descriptions).
std::string feedUnreachable(const std::string& detail);
std::string feedTooLarge();
std::string feedUnreadable();
std::string insecureAddress(const std::string& address);
std::string downloadFailed(const std::string& detail);
// Takes the bytes received first and the announced length second; swapping them still compiles but
// reverses the message.
std::string downloadTooShort(std::uint64_t received, std::uint64_t expected);
std::string downloadTooLong(std::uint64_t expected);
std::string digestMismatch();
std::string signatureInvalid();
std::string noPublicKey();
std::string archiveEntryRefused(const std::string& entry, const std::string& reason);
std::string archiveUnreadable(const std::string& detail);
// The value found comes before the value expected.
std::string bundleMismatch(const std::string& what, const std::string& found, const std::string& expected);
std::string notWritable(const std::string& folder);
std::string installFailed(const std::string& detail);
std::string cancelled();

} // namespace platform::update::strings
