#include "window/instance_channel.h"

#include "common/instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
// A peer gets this long and this many bytes to say what it wants; a few may talk at once.
constexpr int kPeerTimeoutMs = 2000;
constexpr qsizetype kMaxMessage = 64;
constexpr int kMaxPeers = 8;
// The longest socket path the system takes (sun_path holds 108 bytes with its terminator).
constexpr qsizetype kMaxSocketPath = 107;

void Say(const QString& text) {
    const QByteArray bytes = (QStringLiteral("tarvoss: ") + text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Only a program of the same user may ask (the socket's permissions say so too).
bool SameUser(const QLocalSocket* socket) {
#ifdef SO_PEERCRED
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}
}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
    if (m_server)
        m_server->close();  // removes the socket, so the next start finds none
}

QString InstanceChannel::Address(const QString& programDir) {
    QString canonical = QFileInfo(programDir).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(programDir).absoluteFilePath();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    // A private folder only this user can enter, so no other user can take the address first;
    // a short name, so the path fits the system's limit.
    for (const QString& folder : PrivateRuntimeFolders()) {
        const QString address = folder + QStringLiteral("/tv-") + hash;
        if (QFile::encodeName(address).size() <= kMaxSocketPath)
            return address;
    }
    return QString();
}

bool InstanceChannel::Listen(const QString& programDir) {
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxPeers);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
    const QString address = Address(programDir);
    if (address.isEmpty()) {
        Say(
            QStringLiteral("no private folder for the second-start socket (XDG_RUNTIME_DIR, the temp folder); a "
                           "second start cannot show this window"));
        return false;
    }
    QLocalServer::removeServer(address);
    if (m_server->listen(address))
        return true;
    Say(QStringLiteral("cannot listen at %1: %2; a second start cannot show this window")
            .arg(address, m_server->errorString()));
    return false;
}

void InstanceChannel::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const int peers = int(findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size());
        socket->setParent(this);
        if (peers >= kMaxPeers || !SameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kPeerTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        Read(socket);  // what came with the connection
    }
}

void InstanceChannel::Read(QLocalSocket* socket) {
    QByteArray said = socket->property("said").toByteArray();
    said += socket->read(kMaxMessage + 1 - said.size());
    if (said.size() > kMaxMessage) {
        socket->abort();
        return;
    }
    socket->setProperty("said", said);
    if (!said.contains('\n'))
        return;
    socket->disconnectFromServer();
    if (said == kShow)
        emit ShowRequested();
}

bool InstanceChannel::AskToShow(const QString& programDir, int timeoutMs) {
    const QString address = Address(programDir);
    if (address.isEmpty()) {
        Say(QStringLiteral("the guide already runs for %1, but there is no private folder to reach it through")
                .arg(programDir));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(address, QIODevice::WriteOnly);
        if (socket.waitForConnected(left())) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(left()) || socket.bytesToWrite() == 0;
            socket.abort();
            return sent;
        }
        // Nobody listens yet (the running guide is still starting) or any more: look again shortly.
        if (left() <= 50) {
            Say(QStringLiteral("the guide already runs for %1, but it did not answer at %2").arg(programDir, address));
            return false;
        }
        QThread::msleep(50);
    }
}
