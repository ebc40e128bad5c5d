// marivolt-productd: a development backend of the product services on this machine. It serves the
// feedback board's five functions, the product API's notices and an update feed from an SQLite
// file, over HTTPS on a loopback address only; see README.md beside this file.

#include "ProductStore.hpp"

#include "PelwarnFoundation/Coders/CodableDictionary.hpp"
#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

namespace foundation = platform::foundation;
using pelwarn::productd::ProductStore;
using pelwarn::productd::StoreRefusal;

// Goes to standard error even for --help, so a script reading an id or the address from standard
// output never picks it up. It does not exit; each caller chooses the exit code.
void usage() {
    std::cerr
        << "usage: marivolt-productd --folder DIR --certificate PEM --key PEM [--host ADDRESS] [--port N]\n"
           "                         [--max-body BYTES] [--prefix PATH]\n"
           "       marivolt-productd --folder DIR topic add PRODUCT TITLE [SUMMARY [CATEGORY [ID]]]\n"
           "       marivolt-productd --folder DIR status ID pending|open|completed|rejected\n"
           "       marivolt-productd --folder DIR merge TOPIC INTO-TOPIC\n"
           "       marivolt-productd --folder DIR notice add PRODUCT NOTICE-JSON\n"
           "       marivolt-productd --folder DIR release add PRODUCT RELEASE-JSON\n"
           "       marivolt-productd --folder DIR list\n"
           "A development backend: the feedback functions under PATH (default /feedback/), the\n"
           "notices at /v1/announcements and the update feed at /v1/updates/PRODUCT.json. It\n"
           "listens only on a loopback address and only over TLS; --port 0 takes a free port, and\n"
           "the first line on standard output names the address.\n";
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// Runs one administrator command and returns the process's exit code: 0 for done, 1 when the store
// could not do it, 2 when the command itself is malformed. The word count is checked before any
// word is read, so every index below is in range.
int administer(ProductStore& store, const std::vector<std::string>& command) {
    const auto n = command.size();
    try {
        if (n >= 4 && n <= 7 && command[0] == "topic" && command[1] == "add") {
            std::optional<pelwarn::FeedbackCategory> category;
            // An empty category means none. That lets a caller give an id without a category:
            // topic add P "Dark mode" "" "" dark-mode has seven words, and the last one becomes
            // the id.
            if (n >= 6 && !command[5].empty()) {
                category = pelwarn::feedbackCategoryFromRawValue(command[5]);
                if (!category) {
                    std::cerr << "marivolt-productd: no category " << command[5] << "\n";
                    return 2;
                }
            }
            auto topic = store.addTopic(command[2], n == 7 ? command[6] : "", command[3],
                                        n >= 5 ? command[4] : "", category);
            // The id is the only output, which lets a script capture a generated one for later
            // status or merge commands.
            std::printf("%s\n", topic.id.c_str());
            return 0;
        }
        if (n == 3 && command[0] == "status") {
            auto status = pelwarn::feedbackStatusFromRawValue(command[2]);
            if (!status) {
                std::cerr << "marivolt-productd: no status " << command[2] << "\n";
                return 2;
            }
            // A well-formed command naming an unknown id ends with 1, in contrast to the 2 for an
            // unknown status word above.
            if (!store.setStatus(command[1], *status)) {
                std::cerr << "marivolt-productd: no topic or item " << command[1] << "\n";
                return 1;
            }
            return 0;
        }
        if (n == 3 && command[0] == "merge") {
            if (!store.mergeTopic(command[1], command[2])) {
                std::cerr << "marivolt-productd: cannot merge " << command[1] << " into " << command[2]
                          << "\n";
                return 1;
            }
            return 0;
        }
        if (n == 4 && (command[0] == "notice" || command[0] == "release") && command[1] == "add") {
            auto json = foundation::parseJson(command[3]);
            const char* key = command[0] == "notice" ? "id" : "version";
            // The store uses this member as the row's key and reads it as a text, so it is checked
            // first to give a clear message. The remaining members are stored as given.
            if (!json.is_object() || !json.contains(key) || !json.at(key).is_string()) {
                std::cerr << "marivolt-productd: the " << command[0] << " needs a \"" << key << "\" text\n";
                return 2;
            }
            command[0] == "notice" ? store.addNotice(command[2], json) : store.addRelease(command[2], json);
            return 0;
        }
        if (n == 1 && command[0] == "list") {
            for (const auto& topic : store.allTopics())
                std::printf("topic\t%s\t%s\t%s\t%lld votes\t%s\n", topic.id.c_str(), topic.productId.c_str(),
                            rawValue(topic.status).c_str(), static_cast<long long>(topic.voteCount),
                            topic.title.c_str());
            // Here the second column is the item's topic, with "-" for an item under none, where
            // the topic lines show the product.
            for (const auto& item : store.allItems())
                std::printf("item\t%s\t%s\t%s\t%lld votes\t%s\n", item.id.c_str(),
                            item.topicId.value_or("-").c_str(), rawValue(item.status).c_str(),
                            static_cast<long long>(item.votes), item.title.c_str());
            return 0;
        }
    } catch (const std::exception& error) {
        // Errors from the store and from parsing the JSON argument both end up here as exit code
        // 1.
        std::cerr << "marivolt-productd: " << error.what() << "\n";
        return 1;
    }
    // Reached when no command matched, including a known word with the wrong number of arguments.
    usage();
    return 2;
}

void answerJSON(httplib::Response& response, int status, const foundation::Json& body) {
    response.status = status;
    response.set_content(foundation::writeJson(body), "application/json");
}

// Runs one call: a refusal is the client's fault with its reason, a body that does not read as
// the call's request is a 400, anything else a 500 without details.
template <class Body> void serve(httplib::Response& response, Body&& body) {
    // body() finishes before anything is written to the response, so a call that throws leaves no
    // half-made answer. StoreRefusal derives from std::runtime_error, so its handler must stay
    // ahead of the std::exception one, or refusals would turn into 500s.
    try {
        answerJSON(response, 200, body());
    } catch (const StoreRefusal& refusal) {
        answerJSON(response, refusal.status(), foundation::Json{{"error", refusal.what()}});
    } catch (const pelwarn::DecodingError& error) {
        answerJSON(response, 400,
                   foundation::Json{{"error", std::string("Invalid request: ") + error.what()}});
    } catch (const foundation::JsonError& error) {
        answerJSON(response, 400,
                   foundation::Json{{"error", std::string("Invalid request: ") + error.what()}});
    } catch (const std::exception& error) {
        // The details go to the server's own error output only, since they may contain local
        // paths, such as the one storeFile puts into its message.
        std::cerr << "marivolt-productd: " << error.what() << "\n";
        answerJSON(response, 500, foundation::Json{{"error", "Internal error"}});
    }
}

// A body that is valid JSON but not an object, such as [1], is refused here, so that callers can
// look up members directly. Text that does not parse leaves as the parser's exception, which serve
// answers as well.
foundation::Json requestJSON(const httplib::Request& request) {
    auto json = foundation::parseJson(request.body);
    if (!json.is_object())
        throw StoreRefusal(400, "Invalid request: not a JSON object");
    return json;
}

// A new item from a multipart form: its text fields, and its files under "attachments".
pelwarn::CreateFeedbackRequest formRequest(const httplib::Request& request,
                                           std::vector<pelwarn::FeedbackUploadAttachment>& files) {
    pelwarn::CreateFeedbackRequest created;
    // Reads one text field, with nullopt for a field that was not sent. httplib keeps text fields
    // and files in the same collection, so a part that carries a file name is refused rather than
    // having its bytes taken as text.
    auto text = [&](const char* name) -> std::optional<std::string> {
        if (!request.has_file(name))
            return std::nullopt;
        auto part = request.get_file_value(name);
        if (!part.filename.empty())
            throw StoreRefusal(400, std::string("Invalid request: ") + name + " is a file");
        return part.content;
    };
    // Missing required fields become empty texts here; createFeedback in the store then refuses
    // them with its own messages, so the form and JSON paths share one set of checks.
    created.productId = text("productId").value_or("");
    created.title = text("title").value_or("");
    created.description = text("description");
    created.creatorEmail = text("creatorEmail");
    created.userId = text("userId").value_or("");
    created.topicId = text("topicId");
    if (auto category = text("category")) {
        // An unknown category is refused on the way in, although the store would read an unknown
        // one back as none.
        created.category = pelwarn::feedbackCategoryFromRawValue(*category);
        if (!created.category)
            throw StoreRefusal(400, "Invalid category");
    }
    created.appVersion = text("appVersion");
    created.appBuild = text("appBuild");
    created.macOSVersion = text("macOSVersion");
    // The form may repeat the "attachments" name, and equal_range yields each such part. Their
    // sequence in `files` decides the index that starts each stored file name.
    const auto range = request.files.equal_range("attachments");
    for (auto it = range.first; it != range.second; ++it) {
        pelwarn::FeedbackUploadAttachment file;
        file.filename = it->second.filename;
        if (!it->second.content_type.empty())
            file.contentType = it->second.content_type;
        file.data = foundation::Data(reinterpret_cast<const std::uint8_t*>(it->second.content.data()),
                                     it->second.content.size());
        files.push_back(std::move(file));
    }
    return created;
}

} // namespace

// Reads the options, opens the store, then either runs one administrator command and exits or
// serves until a signal arrives. Exit code 2 stands for a wrong command line, 1 for a failure
// while starting or carrying out a command.
int main(int argc, char** argv) {
    std::filesystem::path folder;
    std::string certificate, privateKey, host = "127.0.0.1", prefix = "/feedback/";
    int port = 8471;
    std::size_t maxBody = 32 * 1024 * 1024;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option. A missing value ends the process at once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (option == "--folder")
                folder = value();
            else if (option == "--certificate")
                certificate = value();
            else if (option == "--key")
                privateKey = value();
            else if (option == "--host")
                host = value();
            else if (option == "--port")
                port = std::stoi(value());
            else if (option == "--max-body")
                maxBody = std::stoul(value());
            else if (option == "--prefix")
                prefix = value();
            else if (option == "--help" || option == "-h") {
                usage();
                return 0;
            } else if (option.rfind("--", 0) != 0 || !command.empty())
                command.push_back(option);
            else {
                std::cerr << "marivolt-productd: unknown option " << option << "\n";
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            // Reached when std::stoi or std::stoul finds no number or one out of range.
            std::cerr << "marivolt-productd: bad value for " << option << "\n";
            return 2;
        }
    }
    if (folder.empty()) {
        usage();
        return 2;
    }
    // Created before the choice between command and server because both need it. It is also
    // declared before the server, so it is destroyed after the server whose handlers refer to it.
    std::unique_ptr<ProductStore> store;
    try {
        store = std::make_unique<ProductStore>(folder);
    } catch (const std::exception& error) {
        std::cerr << "marivolt-productd: " << error.what() << "\n";
        return 1;
    }
    // Commands need only the folder, so the certificate and host checks below apply to serving
    // alone.
    if (!command.empty())
        return administer(*store, command);
    if (certificate.empty() || privateKey.empty()) {
        std::cerr << "marivolt-productd: serving needs --certificate and --key\n";
        return 2;
    }
    if (!isLoopbackHost(host)) {
        std::cerr << "marivolt-productd: a development backend listens only on a loopback address\n";
        return 2;
    }
    // Gives the prefix a slash at both ends, since the function names are appended directly: "fb"
    // becomes "/fb/", and an empty prefix becomes "/".
    if (prefix.empty() || prefix.front() != '/')
        prefix = "/" + prefix;
    if (prefix.back() != '/')
        prefix += '/';

    httplib::SSLServer server(certificate.c_str(), privateKey.c_str());
    if (!server.is_valid()) {
        std::cerr << "marivolt-productd: cannot use the certificate " << certificate << " and key "
                  << privateKey << "\n";
        return 1;
    }
    // httplib refuses a larger body itself, before a handler sees it. The limit covers the whole
    // request, with all attachments of a form together.
    server.set_payload_max_length(maxBody);
    // The timeouts, in seconds, keep a stalled client from holding a worker thread for long.
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(2);

    // The handlers capture this reference and run on httplib's worker threads, possibly several at
    // once. The store's mutex puts their database work in sequence, so no locking is needed here.
    auto& db = *store;
    // The board's handlers share one path: the body is parsed to an object, decoded into the
    // request type, passed to the store, and the result encoded again. All of it runs inside
    // serve, so an exception at any step becomes a JSON error answer.
    server.Post(prefix + "listFeedbackTopics", [&](const httplib::Request& request,
                                                   httplib::Response& response) {
        serve(response, [&] {
            return db.listTopics(pelwarn::ListFeedbackTopicsRequest::fromJSON(requestJSON(request))).toJSON();
        });
    });
    server.Post(prefix + "listFeedbackItems", [&](const httplib::Request& request,
                                                  httplib::Response& response) {
        serve(response, [&] {
            return db.listItems(pelwarn::ListFeedbackItemsRequest::fromJSON(requestJSON(request))).toJSON();
        });
    });
    server.Post(prefix + "voteFeedbackTopic", [&](const httplib::Request& request,
                                                  httplib::Response& response) {
        serve(response, [&] {
            return db.voteTopic(pelwarn::VoteFeedbackTopicRequest::fromJSON(requestJSON(request))).toJSON();
        });
    });
    server.Post(
        prefix + "voteFeedbackItem", [&](const httplib::Request& request, httplib::Response& response) {
            serve(response, [&] {
                return db.voteItem(pelwarn::VoteFeedbackItemRequest::fromJSON(requestJSON(request))).toJSON();
            });
        });
    server.Post(prefix + "createFeedback", [&](const httplib::Request& request, httplib::Response& response) {
        serve(response, [&] {
            std::vector<pelwarn::FeedbackUploadAttachment> files;
            pelwarn::CreateFeedbackRequest created;
            // Accepts two encodings of the same call. A form brings its files as separate parts,
            // while a JSON body may carry them in its own attachments member; both reach the store
            // as one list.
            if (request.is_multipart_form_data()) {
                created = formRequest(request, files);
            } else {
                created = pelwarn::CreateFeedbackRequest::fromJSON(requestJSON(request));
                if (created.attachments)
                    files = *created.attachments;
            }
            return db.createFeedback(created, files).toJSON();
        });
    });
    server.Post("/v1/announcements", [&](const httplib::Request& request, httplib::Response& response) {
        serve(response, [&] {
            auto json = requestJSON(request);
            auto product = json.find("productId");
            if (product == json.end() || !product->is_string())
                throw StoreRefusal(400, "Missing productId");
            std::optional<std::string> version;
            // An appVersion that is missing or not a text is treated as not given, and the store
            // then returns the product's notices unfiltered.
            if (auto it = json.find("appVersion"); it != json.end() && it->is_string())
                version = it->get<std::string>();
            return db.notices(product->get<std::string>(), version);
        });
    });
    // The captured group is the product id, limited to letters, digits, dot, underscore and
    // hyphen. Dots may be part of it: "/v1/updates/my.app.json" asks for "my.app".
    server.Get(R"(/v1/updates/([A-Za-z0-9._-]+)\.json)",
               [&](const httplib::Request& request, httplib::Response& response) {
                   serve(response, [&] { return db.updateFeed(request.matches[1]); });
               });

    // Binding is separate from listening so that the real port is known before the address is
    // printed. With port 0 the system picks a free one; both branches give a negative number on
    // failure.
    const int bound = port == 0 ? server.bind_to_any_port(host.c_str())
                                : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound < 0) {
        std::cerr << "marivolt-productd: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" is
    // shown as "[::1]".
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("listening https://%s:%d%s\n", shownHost.c_str(), bound, prefix.c_str());
    // Output to a pipe is buffered, so without the flush a script waiting for this line would not
    // see it while the server runs.
    std::fflush(stdout);

    // SIGTERM and SIGINT are taken by one thread, which stops the server.
    sigset_t stopSignals;
    // The mask is set before the stopper thread and httplib's workers start, because new threads
    // inherit it. If a thread had these signals unblocked, one could be delivered there and end
    // the process by default instead of reaching sigwait.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // An ordinary thread makes the stop call, because a signal handler may use only a small set of
    // functions. sigwait needs the signals to be blocked already, as done above.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    // Blocks here until server.stop() is called or the listener fails.
    server.listen_after_bind();
    // Ended without a signal (the listener failed): wake the signal thread so it can be joined.
    ::kill(::getpid(), SIGTERM);
    // After a stop by signal the extra SIGTERM finds no waiter and stays pending, as this thread
    // still blocks it. Joining is required in both cases, since destroying a joinable std::thread
    // ends the program through std::terminate.
    stopper.join();
    return 0;
}
