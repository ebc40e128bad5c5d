// Element identifiers as an assistive technology reads them: a helper program shows a window on
// a private X server with a private session bus that starts the accessibility bus, and this test
// reads its elements back over AT-SPI, as a screen reader does: found through the registry, the
// names and roles Qt's bridge answers, and the identifiers answered beside it. Pressing the
// button over the bus closes the window; its element then has no answer.

#include "Platform/ui/tests/XvfbSupport.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace platform::ui::test;
using namespace std::chrono_literals;

namespace {

const char* busLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* busDaemon = "/usr/bin/dbus-daemon";
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=@PATH@</listen><auth>EXTERNAL</auth>
<standard_session_servicedirs/>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
)";

// A folder of this test's own; it and every process that carries it in its environment (the
// session bus and what it starts: the accessibility bus launcher, its bus and its registry) go
// with it, also when the test fails.
class PrivateSession {
public:
    PrivateSession() {
        char name[] = "/tmp/atspi-identifiers-XXXXXX";
        if (::mkdtemp(name)) {
            folder_ = name;
        }
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;
    ~PrivateSession() {
        for (auto& child : children_) {
            stop(child);
        }
        if (!folder_.empty()) {
            for (int pid : processesMarked(folder_)) {
                ::kill(pid, SIGKILL);
            }
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    const std::string& folder() const { return folder_; }

    /// Starts the session bus and returns its address (empty when it did not start).
    std::string startBus(const std::string& display) {
        auto path = folder_ + "/bus";
        std::string config = busConfig;
        config.replace(config.find("@PATH@"), 6, path);
        std::ofstream(folder_ + "/bus.conf") << config;
        auto bus = start({busDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork", "--print-address=3"},
                         {"XDG_RUNTIME_DIR=" + folder_, "DISPLAY=:" + display, "HOME=" + folder_}, 3);
        if (bus.pid <= 0) {
            return {};
        }
        children_.push_back(bus);
        auto address = readUntil(bus.out, 10s, true);
        while (!address.empty() && (address.back() == '\n' || address.back() == ' ')) {
            address.pop_back();
        }
        return address;
    }

    /// Starts `program` on the display with the session bus, its standard output on a pipe.
    Child startProgram(const std::string& program, const std::string& display, const std::string& busAddress) {
        auto child = start({program},
                           {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                            "AT_SPI_BUS_ADDRESS=", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1",
                            "XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_},
                           1);
        if (child.pid > 0) {
            children_.push_back(child);
        }
        return child;
    }

private:
    static void stop(Child& child) {
        if (child.pid > 0) {
            ::kill(child.pid, SIGTERM);
            auto deadline = std::chrono::steady_clock::now() + 5s;
            int status = 0;
            while (::waitpid(child.pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(child.pid, SIGKILL);
                    ::waitpid(child.pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        if (child.out >= 0) {
            ::close(child.out);
        }
    }

    static std::vector<int> processesMarked(const std::string& marker) {
        std::vector<int> found;
        auto* proc = ::opendir("/proc");
        if (!proc) {
            return found;
        }
        while (auto* entry = ::readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            if (*end != '\0' || pid <= 0 || pid == ::getpid()) {
                continue;
            }
            std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
            if (text.find(marker) != std::string::npos) {
                found.push_back(int(pid));
            }
        }
        ::closedir(proc);
        return found;
    }

    std::string folder_;
    std::vector<Child> children_;
};

template <typename Check>
bool waitFor(Check check, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

struct Node {
    QString service;
    QString path;
};

// An AT-SPI client over one connection to the accessibility bus.
class Reader {
public:
    explicit Reader(QDBusConnection bus) : bus_(std::move(bus)) {}

    QDBusMessage call(const Node& node, const QString& interface, const QString& member,
                      const QVariantList& arguments = {}) const {
        auto message = QDBusMessage::createMethodCall(node.service, node.path, interface, member);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }

    std::vector<Node> children(const Node& node) const {
        std::vector<Node> out;
        auto reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return out;
        }
        const auto argument = reply.arguments().at(0).value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            out.push_back({service, path.path()});
        }
        argument.endArray();
        return out;
    }

    /// A property of org.a11y.atspi.Accessible, or nothing when the call fails.
    std::optional<QVariant> property(const Node& node, const QString& name) const {
        auto reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                          {accessibleInterface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    std::optional<QString> identifier(const Node& node) const {
        auto value = property(node, QStringLiteral("AccessibleId"));
        return value ? std::optional<QString>(value->toString()) : std::nullopt;
    }

    std::optional<QMap<QString, QString>> attributes(const Node& node) const {
        auto reply = call(node, accessibleInterface, QStringLiteral("GetAttributes"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        QMap<QString, QString> out;
        const auto argument = reply.arguments().at(0).value<QDBusArgument>();
        argument >> out;
        return out;
    }

    /// The application the registry lists for `pid`.
    std::optional<Node> application(int pid) const {
        for (const auto& app : children({QStringLiteral("org.a11y.atspi.Registry"),
                                         QStringLiteral("/org/a11y/atspi/accessible/root")})) {
            auto reply = bus_.call(QDBusMessage::createMethodCall(
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("GetConnectionUnixProcessID"))
                                       << app.service,
                                   QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().at(0).toInt() == pid) {
                return app;
            }
        }
        return std::nullopt;
    }

    /// The first element below `root` (depth first) named `name`.
    std::optional<Node> find(const Node& root, const QString& name, int depth = 0) const {
        if (depth > 12) {
            return std::nullopt;
        }
        for (const auto& child : children(root)) {
            auto childName = property(child, QStringLiteral("Name"));
            if (childName && childName->toString() == name) {
                return child;
            }
            if (auto found = find(child, name, depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }

private:
    QDBusConnection bus_;
};

// Lines the helper printed so far, read as they come.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    bool waitFor(const std::string& line, std::chrono::seconds bound) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (text_.find(line + "\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            auto more = readUntil(fd_, 1s, true);
            text_ += more;
        }
        return text_.find(line + "\n") != std::string::npos;
    }
    const std::string& text() const { return text_; }

private:
    int fd_;
    std::string text_;
};

bool available() {
    return PrivateXvfb::available() && ::access(busDaemon, X_OK) == 0 && ::access(busLauncher, X_OK) == 0;
}

} // namespace

TEST(AtSpiIdentifiers, AnElementsIdentifierIsReadOverTheBusAndGoesWithItsWindow) {
    if (!available()) {
        GTEST_SKIP() << "Xvfb, dbus-daemon and at-spi2-core are needed (scripts/setup installs them)";
    }
    PrivateXvfb x("640x480x24");
    ASSERT_FALSE(x.display().empty());
    PrivateSession session;
    ASSERT_FALSE(session.folder().empty());
    auto sessionAddress = session.startBus(x.display());
    ASSERT_FALSE(sessionAddress.empty());

    auto helper = session.startProgram(std::string(MARIVOLT_TEST_HELPER_DIR) + "/accessibility_identifiers",
                                       x.display(), sessionAddress);
    ASSERT_GT(helper.pid, 0);
    Lines printed(helper.out);
    ASSERT_TRUE(printed.waitFor("shown", 20s)) << printed.text();

    // The accessibility bus, as a screen reader finds it: asked of the session bus.
    const auto sessionName = QStringLiteral("atspi-identifiers-session");
    const auto a11yName = QStringLiteral("atspi-identifiers-a11y");
    auto sessionBus = QDBusConnection::connectToBus(QString::fromStdString(sessionAddress), sessionName);
    auto address = sessionBus.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                                  QStringLiteral("/org/a11y/bus"),
                                                                  QStringLiteral("org.a11y.Bus"),
                                                                  QStringLiteral("GetAddress")),
                                   QDBus::Block, 10000);
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
    auto a11yBus = QDBusConnection::connectToBus(address.arguments().at(0).toString(), a11yName);
    ASSERT_TRUE(a11yBus.isConnected());
    struct Disconnect {
        QString session, a11y;
        ~Disconnect() {
            QDBusConnection::disconnectFromBus(a11y);
            QDBusConnection::disconnectFromBus(session);
        }
    } disconnect{sessionName, a11yName};
    Reader reader(a11yBus);

    std::optional<Node> app, probe;
    ASSERT_TRUE(waitFor(
        [&] {
            app = reader.application(helper.pid);
            probe = app ? reader.find(*app, QStringLiteral("Probe button")) : std::nullopt;
            // Identifiers are answered once the bridge's object is taken over, on the turn after
            // the bridge registers it.
            return probe && reader.identifier(*probe) == QStringLiteral("probe-button");
        },
        15s))
        << "the helper's button with its identifier was not read over the accessibility bus";

    // What Qt's bridge answers stays as it was.
    EXPECT_EQ(reader.property(*probe, QStringLiteral("Name")).value_or(QVariant()).toString(),
              QStringLiteral("Probe button"));
    auto role = reader.call(*probe, accessibleInterface, QStringLiteral("GetRoleName"));
    ASSERT_EQ(role.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(role.arguments().at(0).toString(), QStringLiteral("push button"));
    auto actions = reader.call(*probe, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetName"), {0});
    ASSERT_EQ(actions.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(actions.arguments().at(0).toString(), QStringLiteral("Press"));

    // Introspection lists the property among the accessible interface's.
    auto described = reader.call(*probe, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                 QStringLiteral("Introspect"));
    ASSERT_EQ(described.type(), QDBusMessage::ReplyMessage);
    const auto xml = described.arguments().at(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("name=\"org.a11y.atspi.Accessible\"")) &&
                xml.contains(QStringLiteral("name=\"AccessibleId\"")))
        << xml.left(2000).toStdString();

    // The identifier as an attribute too; an element without one and the application itself
    // answer the empty string, and carry no "id".
    auto attributes = reader.attributes(*probe);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->value(QStringLiteral("id")), QStringLiteral("probe-button"));
    auto plain = reader.find(*app, QStringLiteral("Plain label"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(reader.identifier(*plain), QString());
    ASSERT_TRUE(reader.attributes(*plain).has_value());
    EXPECT_FALSE(reader.attributes(*plain)->contains(QStringLiteral("id")));
    EXPECT_EQ(reader.identifier(*app), QString());

    // Pressed over the bus, the button closes its window, which goes with its elements: the
    // button's path answers neither its identifier nor anything else any more.
    auto press = reader.call(*probe, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    ASSERT_EQ(press.type(), QDBusMessage::ReplyMessage) << press.errorMessage().toStdString();
    ASSERT_TRUE(printed.waitFor("closed", 10s)) << printed.text();
    EXPECT_FALSE(reader.identifier(*probe).has_value());
    EXPECT_FALSE(reader.attributes(*probe).has_value());
    EXPECT_FALSE(reader.property(*probe, QStringLiteral("Name")).has_value());
    EXPECT_TRUE(waitFor([&] { return !reader.find(*app, QStringLiteral("Plain label")); }, 5s))
        << "the closed window's label is still in the application's tree";
}
