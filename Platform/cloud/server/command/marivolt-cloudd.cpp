// marivolt-cloudd: the record server. Serves the public database of every container from SQLite
// files in its folder, or from PostgreSQL, over HTTP/1.1 with JSON bodies; see
// Platform/cloud/README.md.

#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/cloud/FeedFolder.hpp"
#include "Platform/cloud/server/PostgresRecordStore.hpp"
#include "Platform/cloud/server/ServerLog.hpp"
#include "Platform/cloud/server/Service.hpp"

#include "BodyAdmission.hpp"
#include "BoundedQueue.hpp"
#include "RequestServer.hpp"

#include <httplib.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::cloud::CloudSeed;
using platform::cloud::Error;
using platform::cloud::FeedFolder;
using platform::cloud::server::Answer;
using platform::cloud::server::Service;
using platform::cloud::server::ServiceSettings;
namespace http = platform::cloud::server::http;

void usage() {
    std::cerr
        << "usage: marivolt-cloudd --folder DIR [--postgres CONNECTION] [--user NAME] [--host ADDRESS]\n"
           "                       [--port N] [--seed SEED-FOLDER] [--feed FEED-FOLDER]\n"
           "                       [--container IDENTIFIER]...\n"
           "                       [--certificate PEM --key PEM]\n"
           "                       [--rate-limit REQUESTS-PER-MINUTE]\n"
           "                       [--threads N] [--queue N] [--max-body BYTES]\n"
           "                       [--timeout SECONDS] [--keep-alive SECONDS] [--retry-after SECONDS]\n"
           "       marivolt-cloudd --folder DIR user add LABEL | user revoke USER | user list\n"
           "Serves the public databases kept in DIR, or with --postgres in that PostgreSQL\n"
           "database (shared by every server given it; DIR keeps users and the cursor key).\n"
           "It serves the system's container, each --container given, and the containers that\n"
           "already hold records; a container's store is made by its first signed-in write.\n"
           "--port 0 takes a free port; the first line\n"
           "on standard output names the address it listens on. Without a certificate and key it\n"
           "listens only on a loopback address. Writes need a user's token;\n"
           "--user NAME lets requests without one act for NAME (a development server).\n"
           "\"user add\" prints the new user's record name and a one-time enrolment code, valid\n"
           "for a day, that the user exchanges for a token (marivolt-cloud login).\n";
}

// The administrator's commands on the users of DIR (also while a server runs on it).
int administer(const ServiceSettings& settings, const std::vector<std::string>& command) {
    try {
        std::filesystem::create_directories(settings.folder);
        using platform::cloud::server::Accounts;
        auto accounts =
            settings.postgres.empty()
                ? std::make_unique<Accounts>(settings.folder)
                : std::make_unique<Accounts>(
                      std::make_shared<platform::cloud::server::PostgresDatabase>(settings.postgres));
        if (command.size() == 3 && command[0] == "user" && command[1] == "add") {
            auto enrolment = accounts->addUser(command[2]);
            std::printf("user %s\ncode %s\n", enrolment.userRecordName.c_str(), enrolment.code.c_str());
            return 0;
        }
        if (command.size() == 3 && command[0] == "user" && command[1] == "revoke") {
            std::printf("revoked %d tokens of %s\n", accounts->revoke(command[2]), command[2].c_str());
            return 0;
        }
        if (command.size() == 2 && command[0] == "user" && command[1] == "list") {
            for (const auto& user : accounts->users())
                std::printf("%s\t%s\t%d tokens\n", user.recordName.c_str(), user.label.c_str(), user.tokens);
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "marivolt-cloudd: " << error.what() << "\n";
        return 1;
    }
    usage();
    return 2;
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

// The body is handed over, not copied: the library's set_content takes its text by const
// reference, so it is assigned by move with the Content-Type set_content would give it.
void setBody(httplib::Response& response, std::string&& body, const std::string& contentType) {
    response.body = std::move(body);
    response.headers.erase("Content-Type");
    response.set_header("Content-Type", contentType);
}

void send(httplib::Response& response, Answer&& answer) {
    response.status = answer.status;
    if (answer.retryAfter)
        response.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(*answer.retryAfter))));
    setBody(response, std::move(answer.body), std::string(answer.contentType));
}

} // namespace

int main(int argc, char** argv) {
    ServiceSettings settings;
    std::string host = "127.0.0.1";
    int port = 8470;
    std::size_t threads = 8;
    std::size_t queue = 64;
    time_t timeout = 10;
    time_t keepAlive = 2;
    double retryAfter = 1;
    std::vector<std::string> command; // an administrator's command instead of serving
    std::string certificate;          // PEM files of the TLS server
    std::string privateKey;
    std::filesystem::path seedFolder; // a seed loaded into the store before serving
    std::filesystem::path feedFolder; // feed documents served under /discover/v3/
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (option == "--folder")
                settings.folder = value();
            else if (option == "--seed")
                seedFolder = value();
            else if (option == "--feed")
                feedFolder = value();
            else if (option == "--postgres")
                settings.postgres = value();
            else if (option == "--container")
                settings.containers.insert(value());
            else if (option == "--user")
                settings.developmentUser = value();
            else if (option == "--certificate")
                certificate = value();
            else if (option == "--key")
                privateKey = value();
            else if (option == "--rate-limit")
                settings.requestsPerMinute = std::max(0, std::stoi(value()));
            else if (option == "--host")
                host = value();
            else if (option == "--port")
                port = std::stoi(value());
            else if (option == "--threads")
                threads = std::max<std::size_t>(1, std::stoul(value()));
            else if (option == "--queue")
                queue = std::stoul(value());
            else if (option == "--max-body")
                settings.limits.maximumBodyBytes = std::stoul(value());
            else if (option == "--timeout")
                timeout = std::max(1, std::stoi(value()));
            else if (option == "--keep-alive")
                keepAlive = std::max(1, std::stoi(value()));
            else if (option == "--retry-after")
                retryAfter = std::stod(value());
            else if (option == "--help" || option == "-h") {
                usage();
                return 0;
            } else if (option.rfind("--", 0) != 0) {
                command.push_back(option);
            } else {
                std::cerr << "marivolt-cloudd: unknown option " << option << "\n";
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "marivolt-cloudd: bad value for " << option << "\n";
            return 2;
        }
    }
    if (settings.folder.empty()) {
        usage();
        return 2;
    }
    if (!command.empty())
        return administer(settings, command);
    if (certificate.empty() != privateKey.empty()) {
        std::cerr << "marivolt-cloudd: TLS needs both --certificate and --key\n";
        return 2;
    }
    const bool tls = !certificate.empty();
    if (!tls && !isLoopbackHost(host)) {
        // Without TLS every request and its token would cross the network in the clear.
        std::cerr << "marivolt-cloudd: without --certificate and --key the server listens only on a loopback "
                     "address\n";
        return 2;
    }

    // SIGTERM and SIGINT are taken by one thread, which stops the server; the workers finish the
    // requests in flight.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Service> service;
    try {
        std::filesystem::create_directories(settings.folder);
        std::filesystem::permissions(settings.folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        if (!seedFolder.empty()) {
            // A seed is written through the SQLite store's files, so it cannot seed PostgreSQL.
            if (!settings.postgres.empty())
                throw std::runtime_error(
                    "--seed loads the SQLite store only; it cannot be combined with --postgres");
            // The seed goes into the store of its own container, written by its publisher.
            const auto seed = CloudSeed::readHeader(seedFolder);
            const auto loaded = CloudSeed::load(seedFolder, settings.folder / (seed.container + ".sqlite"),
                                                settings.folder / (seed.container + ".assets"));
            std::cerr << "marivolt-cloudd: seed " << loaded.revision
                      << (loaded.loaded ? " loaded" : " already in the store") << "\n";
        }
        service = std::make_unique<Service>(settings);
    } catch (const std::exception& error) {
        std::cerr << "marivolt-cloudd: " << error.what() << "\n";
        return 1;
    }

    http::ConnectionLimits connectionLimits;
    connectionLimits.request = std::chrono::seconds(timeout);
    std::unique_ptr<httplib::Server> made;
    if (tls) {
        auto secure = std::make_unique<http::RequestServer<httplib::SSLServer>>(certificate.c_str(),
                                                                                privateKey.c_str());
        if (!secure->is_valid()) {
            std::cerr << "marivolt-cloudd: cannot use the certificate " << certificate << " and key "
                      << privateKey << "\n";
            return 1;
        }
        secure->setConnectionLimits(connectionLimits);
        made = std::move(secure);
    } else {
        auto plain = std::make_unique<http::RequestServer<httplib::Server>>();
        plain->setConnectionLimits(connectionLimits);
        made = std::move(plain);
    }
    httplib::Server& server = *made;
    server.new_task_queue = [threads, queue] { return new http::BoundedQueue(threads, queue); };
    // A backstop only: each route's limit is checked at its headers (admitBody), before its body.
    server.set_payload_max_length(std::max(settings.limits.maximumBodyBytes, settings.maximumAssetBytes));
    // A request's whole time is the connection's deadline; the library's per-read time-out
    // is not used for reading, its write time-out bounds each write.
    server.set_read_timeout(timeout, 0);
    server.set_write_timeout(timeout, 0);
    // An idle kept-alive connection holds a worker until it times out, and a stopping server
    // waits for it: short, since a client's back-to-back requests come within milliseconds.
    server.set_keep_alive_timeout(keepAlive);
    server.set_keep_alive_max_count(100000);
    server.set_tcp_nodelay(true); // headers and body leave at once, not after a delayed acknowledgement
    // Before a body is read: a server turning connections away answers 503; a request whose
    // headers refuse its body (admitBody) is answered at once and its connection closed, the
    // body unread; an admitted body gets its time on the request's deadline.
    auto refuse = [](httplib::Response& response, Answer&& answer) {
        send(response, std::move(answer));
        response.set_header("Connection", "close");
        if (auto* stream = http::ConnectionStream::current())
            stream->closeAfterAnswer();
    };
    server.set_pre_routing_handler([&service, &refuse, retryAfter, connectionLimits](
                                       const httplib::Request& request, httplib::Response& response) {
        if (http::BoundedQueue::turningAway()) {
            Error busy(Error::Code::serviceUnavailable, "The server is busy; try again later");
            busy.withRetryAfter(retryAfter);
            refuse(response, Service::errorAnswer(busy));
            return httplib::Server::HandlerResponse::Handled;
        }
        auto admission = http::admitBody(request, *service);
        if (admission.refusal) {
            refuse(response, std::move(*admission.refusal));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (auto* stream = http::ConnectionStream::current())
            stream->allowBody(admission.declaredLength, connectionLimits.bodyBytesPerSecond);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // "Expect: 100-continue" is answered before routing: a body that would be refused is refused
    // there, so the client never sends it.
    server.set_expect_100_continue_handler(
        [&service, &refuse](const httplib::Request& request, httplib::Response& response) {
            auto admission = http::admitBody(request, *service);
            if (!admission.refusal)
                return 100;
            refuse(response, std::move(*admission.refusal));
            return admission.refusal->status;
        });
    // A handler's exception: logged, and answered without its text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            platform::cloud::server::logServerFailure(std::string("a request failed: ") + error.what());
        } catch (...) {
            platform::cloud::server::logServerFailure("a request failed");
        }
        send(response,
             Service::errorAnswer(Error(Error::Code::internalError, "The server failed; its log says why")));
    });
    auto handle = [&service](const httplib::Request& request, httplib::Response& response) {
        send(response, service->handle(request.method, request.path, request.body,
                                       request.get_header_value("Authorization"),
                                       request.get_header_value("Accept")));
    };
    server.Post(R"(/.*)", handle);
    server.Put(R"(/.*)", handle);
    // Stored assets: "/v1/<container>/assets/<sha256>", with the digest as entity tag (they never
    // change), read from the file as they are sent.
    server.Get(R"(/v1/([^/]+)/assets/([0-9a-f]{64}))", [&service](const httplib::Request& request,
                                                                  httplib::Response& response) {
        std::optional<platform::cloud::server::StoredAsset> stored;
        try {
            stored = service->asset(request.matches[1].str(), request.matches[2].str());
        } catch (const Error& error) {
            send(response, Service::errorAnswer(error));
            return;
        }
        if (!stored) {
            send(response, Service::errorAnswer(Error(Error::Code::unknownItem, "No such asset")));
            return;
        }
        response.set_header("ETag", "\"" + request.matches[2].str() + "\"");
        response.set_header("Cache-Control", "public, max-age=31536000, immutable");
        auto read = stored->read;
        response.set_content_provider(stored->size, "application/octet-stream",
                                      [read](size_t offset, size_t length, httplib::DataSink& sink) {
                                          std::string bytes;
                                          try {
                                              bytes = read(offset, std::min<size_t>(length, 1 << 20));
                                          } catch (const std::exception&) {
                                              return false; // the connection closes short
                                          }
                                          if (bytes.empty())
                                              return false;
                                          sink.write(bytes.data(), bytes.size());
                                          return true;
                                      });
    });
    if (!feedFolder.empty()) {
        // The Discover feed's documents, answered by the folder's rules (FeedFolder).
        server.Get(R"(/discover/v3/(.*))",
                   [feedFolder](const httplib::Request& request, httplib::Response& response) {
                       auto answer = FeedFolder::answer(feedFolder, request.matches[1].str(),
                                                        request.get_header_value("If-None-Match"));
                       response.status = answer.status;
                       if (!answer.etag.empty())
                           response.set_header("ETag", answer.etag);
                       if (answer.status == 200)
                           setBody(response, std::move(answer.body), "application/json");
                   });
    }
    server.Get(R"(/.*)", handle);
    // Answers the server library makes itself (a body over the limit, a malformed request line)
    // get the same JSON error form.
    server.set_error_handler(httplib::Server::HandlerWithResponse([&settings](const httplib::Request&,
                                                                              httplib::Response& response) {
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        Error error = response.status == 413
                          ? Error(Error::Code::limitExceeded,
                                  "The request body is larger than " +
                                      std::to_string(settings.limits.maximumBodyBytes) + " bytes")
                          : Error(Error::Code::serverRejectedRequest,
                                  "The request was refused (HTTP " + std::to_string(response.status) + ")");
        int status = response.status;
        send(response, Service::errorAnswer(error));
        response.status = status;
        return httplib::Server::HandlerResponse::Handled;
    }));

    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::cerr << "marivolt-cloudd: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::thread stopper([&server, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    std::printf("marivolt-cloudd listening on %s://%s:%d\n", tls ? "https" : "http", host.c_str(), bound);
    std::fflush(stdout);
    bool served = server.listen_after_bind();
    // listen_after_bind returns once stopped and every worker finished its request.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM); // no-op when it already took a signal
        stopper.join();
    }
    return served ? 0 : 1;
}
