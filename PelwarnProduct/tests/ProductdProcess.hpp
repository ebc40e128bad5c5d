/*
 * Runs the server as a child process for as long as the object lives and gives tests what they
 * need to reach it. The constructor makes the certificate, starts the server and blocks until its
 * first output line names the URL, from which the port is taken; after that the server is ready
 * for requests. Sessions from session() accept the certificate made here. Administrator commands
 * are separate, short processes that share only the data folder with the server.
 */
#pragma once

// marivolt-productd started for a test: a folder of its own, a self-signed certificate for
// localhost and 127.0.0.1 made with openssl, a free loopback port; the administrator's commands
// run on the same folder. Stopped with SIGTERM when the object goes.

#include "Platform/foundation/Process.hpp"
#include "Platform/net/URLSession.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelwarn::testing {

class ProductdProcess {
public:
    static std::filesystem::path executable() {
        return std::filesystem::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-productd";
    }

    /// Makes the certificate and key in `folder` (once) for the names localhost and 127.0.0.1.
    static void makeCertificate(const std::filesystem::path& folder) {
        // Only the certificate is looked for, so a folder that holds it must hold key.pem as well.
        if (std::filesystem::exists(folder / "certificate.pem"))
            return;
        std::filesystem::create_directories(folder);
        auto made = run("/usr/bin/openssl",
                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                         (folder / "key.pem").string(), "-out", (folder / "certificate.pem").string()});
        if (!made.termination.succeeded())
            throw std::runtime_error("openssl: " + made.error);
    }

    explicit ProductdProcess(std::filesystem::path folder, std::vector<std::string> extra = {})
        : folder_(std::move(folder)) {
        makeCertificate(folder_);
        platform::foundation::Process::Configuration configuration;
        configuration.executable = executable();
        // Port 0 lets the system pick a free port, so tests can run side by side. The extra
        // arguments come after these.
        configuration.arguments = {
            "--folder", (folder_ / "data").string(),    "--certificate", certificateFile().string(),
            "--key",    (folder_ / "key.pem").string(), "--port",        "0"};
        configuration.arguments.insert(configuration.arguments.end(), extra.begin(), extra.end());
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        // The log is opened for appending, so several starts in one folder keep their messages.
        // The parent closes its descriptor once the child has been started with it.
        int log = ::open((folder_ / "productd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        configuration.standardError = platform::foundation::ProcessStream::descriptor(log);
        process_.emplace(platform::foundation::Process::start(configuration));
        ::close(log);
        url_ = firstLine();
        auto at = url_.find("https://");
        if (at == std::string::npos)
            throw std::runtime_error("marivolt-productd said: " + url_);
        url_ = url_.substr(at);
        auto colon = url_.rfind(':');
        port_ = std::stoi(url_.substr(colon + 1));
    }
    ~ProductdProcess() {
        if (!process_)
            return;
        process_->terminate();
        // A server that has not ended 10 seconds after SIGTERM is killed, so a test run cannot
        // hang on it; the last wait collects the ended process.
        if (!process_->waitFor(std::chrono::seconds(10))) {
            process_->kill();
            process_->wait();
        }
    }
    // A copy would have a second destructor stopping the same server.
    ProductdProcess(const ProductdProcess&) = delete;
    ProductdProcess& operator=(const ProductdProcess&) = delete;

    /// The feedback functions' base URL, ending in "/".
    const std::string& feedbackURL() const { return url_; }
    /// "https://127.0.0.1:PORT", the product API's origin.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::filesystem::path certificateFile() const { return folder_ / "certificate.pem"; }
    std::filesystem::path dataFolder() const { return folder_ / "data"; }

    /// A session that trusts the server's certificate.
    std::shared_ptr<platform::net::URLSession> session(double timeout = 5) const {
        platform::net::URLSessionConfiguration configuration;
        // The certificate is self-signed, so without this no known authority would vouch for it
        // and connections would fail.
        configuration.additionalTrustedCertificatesFile = certificateFile();
        configuration.timeoutIntervalForRequest = timeout;
        return std::make_shared<platform::net::URLSession>(configuration);
    }

    /// Runs an administrator's command on the server's folder: its standard output, trimmed.
    std::string admin(std::vector<std::string> command) const {
        // The folder option goes in front, which moves the command's own name to index 2 for the
        // error message: {"list"} becomes {"--folder", path, "list"}. The command must therefore
        // have at least one word.
        command.insert(command.begin(), {"--folder", dataFolder().string()});
        auto result = run(executable(), command);
        // Tests rely on this exception to see that a command was refused.
        if (!result.termination.succeeded())
            throw std::runtime_error("marivolt-productd " + command[2] + ": " + result.error);
        while (!result.output.empty() && result.output.back() == '\n')
            result.output.pop_back();
        return result.output;
    }

    static platform::foundation::Process::Result run(std::filesystem::path executable,
                                                     std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = std::move(executable);
        configuration.arguments = std::move(arguments);
        return platform::foundation::Process::run(configuration);
    }

private:
    std::string firstLine() {
        std::string line;
        // One deadline covers the whole line, however many reads it takes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos) {
            pollfd descriptor{process_->outputFd(), POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remaining time is checked before poll is called, because a negative timeout
            // would make poll wait without end.
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("marivolt-productd did not start");
            char buffer[256];
            auto count = ::read(process_->outputFd(), buffer, sizeof buffer);
            // A count of 0 is the end of the output, which means the server has closed it without
            // finishing a line; this reports it at once instead of using up the 10 seconds.
            if (count <= 0)
                throw std::runtime_error("marivolt-productd ended at start");
            line.append(buffer, static_cast<std::size_t>(count));
        }
        return line.substr(0, line.find('\n'));
    }

    std::filesystem::path folder_;
    // Optional because the process can be started only in the constructor's body, once the
    // certificate and arguments are ready.
    std::optional<platform::foundation::Process> process_;
    std::string url_;
    int port_ = 0;
};

} // namespace pelwarn::testing
