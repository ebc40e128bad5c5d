// marivolt-cloudd: the record server. Serves the public database of every container from SQLite
// files in its folder over HTTP/1.1 with JSON bodies; see Platform/cloud/README.md.

#include "Platform/cloud/server/Service.hpp"

#include <httplib.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::cloud::Error;
using platform::cloud::server::Answer;
using platform::cloud::server::Service;
using platform::cloud::server::ServiceSettings;

// Set on the threads that only turn requests away (the queue was full).
thread_local bool turningAway = false;

// A fixed pool of workers over a bounded queue of waiting connections. When the queue is full,
// the connection is handed to a short-lived thread that answers its request with 503 and
// Retry-After and closes it, so a flood never queues without end.
class BoundedQueue : public httplib::TaskQueue {
public:
    BoundedQueue(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
        for (std::size_t i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> task) override {
        std::unique_lock lock(mutex_);
        if (waiting_.size() < capacity_) {
            waiting_.push_back(std::move(task));
            changed_.notify_one();
            return;
        }
        // At most a few refusals at a time; beyond that the listener waits, which holds back
        // accepting more connections.
        changed_.wait(lock, [&] { return refusing_ < kMaximumRefusing; });
        ++refusing_;
        std::thread([this, task = std::move(task)] {
            turningAway = true;
            task();
            std::lock_guard done(mutex_);
            --refusing_;
            changed_.notify_all();
        }).detach();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& worker : workers_)
            worker.join();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return refusing_ == 0; });
    }

private:
    static constexpr int kMaximumRefusing = 16;

    void work() {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty())
                    return; // stopping, and every accepted connection was served
                task = std::move(waiting_.front());
                waiting_.pop_front();
            }
            task();
        }
    }

    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> workers_;
    int refusing_ = 0;
    bool stopping_ = false;
};

void usage() {
    std::cerr << "usage: marivolt-cloudd --folder DIR [--user NAME] [--host ADDRESS] [--port N]\n"
                 "                       [--threads N] [--queue N] [--max-body BYTES]\n"
                 "                       [--timeout SECONDS] [--keep-alive SECONDS] [--retry-after SECONDS]\n"
                 "Serves the public databases kept in DIR. --port 0 takes a free port; the first line\n"
                 "on standard output names the address it listens on.\n";
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

void send(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    if (answer.retryAfter)
        response.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(*answer.retryAfter))));
    response.set_content(answer.body, "application/json");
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
            else if (option == "--user")
                settings.userRecordName = value();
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
    if (settings.folder.empty() || settings.userRecordName.empty()) {
        usage();
        return 2;
    }
    if (!isLoopbackHost(host)) {
        // Without TLS every request would cross the network in the clear.
        std::cerr << "marivolt-cloudd: this server listens only on a loopback address\n";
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
        service = std::make_unique<Service>(settings);
    } catch (const std::exception& error) {
        std::cerr << "marivolt-cloudd: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    server.new_task_queue = [threads, queue] { return new BoundedQueue(threads, queue); };
    server.set_payload_max_length(settings.limits.maximumBodyBytes);
    server.set_read_timeout(timeout, 0);
    server.set_write_timeout(timeout, 0);
    // An idle kept-alive connection holds a worker until it times out, and a stopping server
    // waits for it: short, since a client's back-to-back requests come within milliseconds.
    server.set_keep_alive_timeout(keepAlive);
    server.set_keep_alive_max_count(100000);
    server.set_tcp_nodelay(true); // headers and body leave at once, not after a delayed acknowledgement
    server.set_pre_routing_handler([retryAfter](const httplib::Request&, httplib::Response& response) {
        if (!turningAway)
            return httplib::Server::HandlerResponse::Unhandled;
        Error busy(Error::Code::serviceUnavailable, "The server is busy; try again later");
        busy.withRetryAfter(retryAfter);
        send(response, Service::errorAnswer(busy));
        response.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto handle = [&service](const httplib::Request& request, httplib::Response& response) {
        send(response, service->handle(request.method, request.path, request.body));
    };
    server.Post(R"(/.*)", handle);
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
    std::printf("marivolt-cloudd listening on http://%s:%d\n", host.c_str(), bound);
    std::fflush(stdout);
    bool served = server.listen_after_bind();
    // listen_after_bind returns once stopped and every worker finished its request.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM); // no-op when it already took a signal
        stopper.join();
    }
    return served ? 0 : 1;
}
