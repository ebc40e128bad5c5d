#include "Platform/ui/AtSpiIdentifiers.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace platform::ui::atspi {

namespace {

// Qt's bridge keeps its connection to the accessibility bus under this name and answers every
// path below the base for the interface whose unique id ends the path ("root" is the
// application).
const QString connectionName = QStringLiteral("a11y");
const QString basePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString pathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterfaceName = QStringLiteral("org.a11y.atspi.Accessible");
const QString propertiesInterfaceName = QStringLiteral("org.freedesktop.DBus.Properties");

QAccessibleInterface* interfaceAt(const QString& path) {
    if (path == rootPath) {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
    if (!path.startsWith(pathPrefix)) {
        return nullptr;
    }
    bool number = false;
    auto id = path.mid(pathPrefix.size()).toUInt(&number);
    return number ? QAccessible::accessibleInterface(id) : nullptr;
}

// Registered in place of Qt's bridge object at the base path: answers the identifier calls and
// hands every other message to the bridge object as it came.
class IdentifierAdaptor final : public QDBusVirtualObject {
public:
    IdentifierAdaptor(QDBusVirtualObject* bridge, IdentifierLookup lookup)
        : bridge_(bridge), lookup_(std::move(lookup)) {}

    // The bridge's description, with the identifier among the accessible interface's properties.
    QString introspect(const QString& path) const override {
        QString xml = bridge_ ? bridge_->introspect(path) : QString();
        const QString opening = QStringLiteral("<interface name=\"") + accessibleInterfaceName + QStringLiteral("\">");
        const auto at = xml.indexOf(opening);
        if (at >= 0 && !xml.contains(QLatin1String("\"AccessibleId\""))) {
            xml.insert(at + opening.size(),
                       QStringLiteral("\n    <property name=\"AccessibleId\" type=\"s\" access=\"read\"/>"));
        }
        return xml;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() == QDBusMessage::MethodCallMessage) {
            if (isIdentifierGet(message)) {
                answerIdentifier(message, connection);
                return true;
            }
            if (message.interface() == accessibleInterfaceName && message.member() == QLatin1String("GetAttributes") &&
                answerAttributes(message, connection)) {
                return true;
            }
        }
        return bridge_ ? bridge_->handleMessage(message, connection) : false;
    }

private:
    static bool isIdentifierGet(const QDBusMessage& message) {
        if (message.interface() != propertiesInterfaceName || message.member() != QLatin1String("Get")) {
            return false;
        }
        auto arguments = message.arguments();
        return arguments.size() == 2 && arguments.at(0).toString() == accessibleInterfaceName &&
               arguments.at(1).toString() == QLatin1String("AccessibleId");
    }

    // An element whose interface is gone (its view or its window went) has no answer, as any
    // other call on its path: the caller learns the object is unknown.
    void answerIdentifier(const QDBusMessage& message, const QDBusConnection& connection) const {
        auto* accessible = interfaceAt(message.path());
        if (!accessible || !accessible->isValid()) {
            connection.send(message.createErrorReply(QDBusError::UnknownObject,
                                                     QStringLiteral("No accessible element at ") + message.path()));
            return;
        }
        // Interfaces this library did not make have no identifier: the empty string, as
        // AT-SPI gives for an element without one.
        auto identifier = lookup_(accessible).value_or(std::string());
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QString::fromStdString(identifier)))));
    }

    // Only this library's elements: the bridge answers for the rest.
    bool answerAttributes(const QDBusMessage& message, const QDBusConnection& connection) const {
        auto* accessible = interfaceAt(message.path());
        if (!accessible || !accessible->isValid()) {
            return false;
        }
        auto identifier = lookup_(accessible);
        if (!identifier) {
            return false;
        }
        QMap<QString, QString> attributes;
        if (!identifier->empty()) {
            attributes.insert(QStringLiteral("id"), QString::fromStdString(*identifier));
        }
        connection.send(message.createReply(QVariant::fromValue(attributes)));
        return true;
    }

    QPointer<QDBusVirtualObject> bridge_;
    IdentifierLookup lookup_;
};

struct State {
    IdentifierLookup lookup;
    QPointer<IdentifierAdaptor> adaptor;
    bool installed = false;
};

State& state() {
    static State s;
    return s;
}

// Puts the adaptor in front of Qt's bridge object once the bridge has registered it. True when
// the adaptor answers (already or now).
bool takeOver() {
    auto& s = state();
    QDBusConnection connection(connectionName);
    if (!connection.isConnected()) {
        return false;
    }
    QObject* current = connection.objectRegisteredAt(basePath);
    if (current && current == s.adaptor.data()) {
        return true;
    }
    auto* bridge = qobject_cast<QDBusVirtualObject*>(current);
    if (!bridge) {
        return false;
    }
    // A child of the bridge object: it goes with it, and QtDBus unregisters a destroyed object.
    auto* adaptor = new IdentifierAdaptor(bridge, s.lookup);
    adaptor->setParent(bridge);
    connection.unregisterObject(basePath, QDBusConnection::UnregisterNode);
    if (!connection.registerVirtualObject(basePath, adaptor, QDBusConnection::SubPath)) {
        delete adaptor;
        connection.registerVirtualObject(basePath, bridge, QDBusConnection::SubPath);
        return false;
    }
    s.adaptor = adaptor;
    return true;
}

// The bridge registers its object right after it turns accessibility on, and on the same turn of
// the event loop; later attempts only cover a bridge that is slower than that.
void scheduleTakeOver(int attemptsLeft, int delayMs) {
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [attemptsLeft] {
        if (!takeOver() && attemptsLeft > 0) {
            scheduleTakeOver(attemptsLeft - 1, 100);
        }
    });
}

class ActivationObserver final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            scheduleTakeOver(50, 0);
        }
    }
};

} // namespace

void answerIdentifiers(IdentifierLookup lookup) {
    auto& s = state();
    s.lookup = std::move(lookup);
    if (s.installed || !QCoreApplication::instance()) {
        return;
    }
    s.installed = true;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // Qt's list of observers is never emptied, so the observer lives as long as the process; in
    // static storage it is no allocation a leak checker reports at exit.
    static ActivationObserver observer;
    QAccessible::installActivationObserver(&observer);
    if (QAccessible::isActive()) {
        scheduleTakeOver(50, 0);
    }
}

} // namespace platform::ui::atspi
