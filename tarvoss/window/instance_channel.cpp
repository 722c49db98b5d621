#include "window/instance_channel.h"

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

#include <sys/socket.h>
#include <unistd.h>

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
// A peer gets this long and this many bytes to say what it wants; a few may talk at once.
constexpr int kPeerTimeoutMs = 2000;
constexpr qsizetype kMaxMessage = 64;
constexpr int kMaxPeers = 8;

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
        QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/tarvoss-%1-%2").arg(::getuid()).arg(hash);
}

bool InstanceChannel::Listen(const QString& programDir) {
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxPeers);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
    const QString address = Address(programDir);
    QLocalServer::removeServer(address);
    return m_server->listen(address);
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
        if (left() <= 50)
            return false;
        QThread::msleep(50);
    }
}
