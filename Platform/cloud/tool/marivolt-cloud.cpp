// marivolt-cloud: the client's side of signing in to a record server.
//   marivolt-cloud login SERVER CODE   exchanges a one-time enrolment code for a token
//   marivolt-cloud logout              forgets the token
//   marivolt-cloud status              the server and user signed in, and what the server says
// The token is kept in a private file (--token-file, default "<configuration>/Marivolt/
// CloudToken.json") and never printed.

#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Container.hpp"

#include <cstdio>
#include <string>
#include <vector>

using namespace platform::cloud;

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: marivolt-cloud [--token-file PATH] [--trust PEM] login SERVER CODE | logout | status\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path tokenFile = CloudCredentials::defaultFile();
    platform::net::URLSessionConfiguration session;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if ((word == "--token-file" || word == "--trust") && i + 1 < argc) {
            (word == "--token-file" ? tokenFile : session.trustedCertificatesFile.emplace()) = argv[++i];
        } else if (word.rfind("--", 0) == 0) {
            return usage();
        } else {
            words.push_back(word);
        }
    }
    try {
        if (words.size() == 3 && words[0] == "login") {
            auto credentials = CloudCredentials::login(words[1], words[2], tokenFile, session);
            std::printf("signed in to %s as %s\n", credentials.server.c_str(),
                        credentials.userRecordName.c_str());
            return 0;
        }
        if (words.size() == 1 && words[0] == "logout") {
            std::printf(CloudCredentials::logout(tokenFile) ? "signed out\n" : "not signed in\n");
            return 0;
        }
        if (words.size() == 1 && words[0] == "status") {
            auto credentials = CloudCredentials::read(tokenFile);
            if (!credentials) {
                std::printf("not signed in\n");
                return 1;
            }
            ContainerSettings settings;
            settings.serverURL = credentials->server;
            settings.serverSession = session;
            settings.tokenFile = tokenFile;
            auto container = Container::make("iCloud.com.pelwarn.Marivolt", settings);
            auto status = container->accountStatus();
            std::printf("signed in to %s as %s; the server says: %s\n", credentials->server.c_str(),
                        credentials->userRecordName.c_str(), toString(status));
            return status == AccountStatus::available ? 0 : 1;
        }
    } catch (const Error& error) {
        std::fprintf(stderr, "marivolt-cloud: %s (%s)\n", error.localizedDescription().c_str(),
                     Error::codeName(error.code()).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "marivolt-cloud: %s\n", error.what());
        return 1;
    }
    return usage();
}
