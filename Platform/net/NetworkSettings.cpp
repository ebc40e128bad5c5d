/*
 * Loads and saves the network settings as one property list, whose path file() works out anew on
 * each call. Reading is forgiving: entries of the wrong type are skipped, and a list that cannot
 * be read gives empty settings. URLSession reads the settings once, in its constructor, so a later
 * write() reaches only sessions built afterwards.
 */
#include "Platform/net/NetworkSettings.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"

namespace platform::net {

namespace fs = std::filesystem;
using foundation::PropertyList;

fs::path NetworkSettings::file() {
    return foundation::Paths::systemPath("/Library/Preferences/SystemConfiguration/marivolt-network.plist");
}

NetworkSettings NetworkSettings::current() {
    NetworkSettings settings;
    std::error_code error;
    // The error_code overload does not throw, so a failed check counts as a missing file.
    if (!fs::exists(file(), error)) {
        return settings;
    }
    try {
        const auto list = foundation::readPropertyList(foundation::readFile(file(), 1 << 20));
        if (const auto* connect = list.find("ConnectTo"); connect && connect->array()) {
            for (const auto& entry : *connect->array()) {
                if (entry.string() && entry.string()->find_first_of("\r\n") == std::string::npos) {
                    settings.connectOverrides.push_back(*entry.string());
                }
            }
        }
        // A relative path is ignored, as it would depend on the working directory.
        if (const auto* trusted = list.find("TrustedCertificates");
            trusted && trusted->string() && fs::path(*trusted->string()).is_absolute()) {
            settings.trustedCertificatesFile = *trusted->string();
        }
    } catch (const std::exception&) {
        // A fresh value, so overrides collected before the exception are dropped too.
        return {};
    }
    return settings;
}

void NetworkSettings::write(const NetworkSettings& settings) {
    std::error_code error;
    if (settings == NetworkSettings{}) {
        fs::remove(file(), error);
        return;
    }
    PropertyList::Array connect;
    for (const auto& entry : settings.connectOverrides) {
        connect.emplace_back(entry);
    }
    PropertyList::Dictionary list{{"ConnectTo", connect}};
    // Without a file the key is left out, which current() reads back as nullopt.
    if (settings.trustedCertificatesFile) {
        list["TrustedCertificates"] = settings.trustedCertificatesFile->string();
    }
    fs::create_directories(file().parent_path());
    foundation::writeFileAtomically(file(),
                                    foundation::writePropertyList(list, foundation::PropertyListFormat::XML));
}

} // namespace platform::net
