#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests. It answers from its own thread, so a test may
// block (QProcess::waitForFinished) while a child process downloads from it.
//
//   HttpServer server;
//   server.Serve("/week.zip", HttpReply::Ok(zipBytes));
//   server.Serve("/gone", HttpReply::Status(404));
//   QUrl url = server.Url("/week.zip");
//
// Paths nobody registered answer 404. Every answer closes its connection.

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

struct HttpReply {
    enum Kind {
        Full,      // status line, headers and the whole body
        CutShort,  // Content-Length of the whole body, only `sent` bytes of it, then the connection closes
        Stall,     // Content-Length of the whole body, only `sent` bytes of it, then silence (kept open)
        Redirect,  // `status` (302 by default) with a Location header
        Hangup,    // the connection closes before any answer
    };
    Kind kind = Full;
    int status = 200;
    QByteArray body;
    qsizetype sent = 0;
    QByteArray location;
    QByteArray contentType = "application/octet-stream";

    static HttpReply Ok(const QByteArray& body, const QByteArray& type = "application/octet-stream") {
        HttpReply r;
        r.body = body;
        r.contentType = type;
        return r;
    }
    static HttpReply Status(int status, const QByteArray& body = "<html><body>error</body></html>") {
        HttpReply r;
        r.status = status;
        r.body = body;
        r.contentType = "text/html";
        return r;
    }
    static HttpReply Cut(const QByteArray& body, qsizetype sent) {
        HttpReply r;
        r.kind = CutShort;
        r.body = body;
        r.sent = sent;
        return r;
    }
    static HttpReply Stalled(const QByteArray& body, qsizetype sent) {
        HttpReply r;
        r.kind = Stall;
        r.body = body;
        r.sent = sent;
        return r;
    }
    static HttpReply MovedTo(const QByteArray& location, int status = 302) {
        HttpReply r;
        r.kind = Redirect;
        r.status = status;
        r.location = location;
        return r;
    }
    static HttpReply HangUp() {
        HttpReply r;
        r.kind = Hangup;
        return r;
    }
};

namespace httpserver_detail {

inline QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Lives in the server's thread together with its listening socket and connections.
class Worker : public QObject {
public:
    QMutex mutex;
    QHash<QString, HttpReply> routes;
    QHash<QString, int> hits;
    QTcpServer* server = nullptr;

    void Listen() {
        server = new QTcpServer(this);
        QObject::connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server->nextPendingConnection())
                Accept(s);
        });
        server->listen(QHostAddress::LocalHost, 0);
    }

private:
    void Accept(QTcpSocket* s) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        struct Request {
            QByteArray head;
            bool answered = false;
        };
        auto* request = new Request;
        QObject::connect(s, &QObject::destroyed, [request] { delete request; });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
            const QByteArray bytes = s->readAll();
            if (request->answered)
                return;  // a request body or a second request: ignored
            request->head += bytes;
            if (!request->head.contains("\r\n\r\n"))
                return;
            request->answered = true;
            const QList<QByteArray> first = request->head.left(request->head.indexOf("\r\n")).split(' ');
            Answer(s, first.size() >= 2 ? QString::fromLatin1(first[1]) : QString());
        });
    }

    void Answer(QTcpSocket* s, const QString& path) {
        HttpReply r;
        {
            QMutexLocker lock(&mutex);
            ++hits[path];
            r = routes.value(path, HttpReply::Status(404));
        }
        if (r.kind == HttpReply::Hangup) {
            s->abort();
            s->deleteLater();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + ReasonPhrase(r.status) + "\r\n";
        head += "Connection: close\r\n";
        if (r.kind == HttpReply::Redirect) {
            head += "Location: " + r.location + "\r\nContent-Length: 0\r\n\r\n";
            s->write(head);
            s->disconnectFromHost();
            return;
        }
        head += "Content-Type: " + r.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
        s->write(head);
        switch (r.kind) {
        case HttpReply::Full:
            s->write(r.body);
            s->disconnectFromHost();
            break;
        case HttpReply::CutShort:
            s->write(r.body.left(r.sent));
            s->disconnectFromHost();
            break;
        case HttpReply::Stall:
            s->write(r.body.left(r.sent));
            s->flush();
            break;
        default:
            break;
        }
    }
};

}  // namespace httpserver_detail

class HttpServer {
public:
    HttpServer() {
        m_worker = new httpserver_detail::Worker;
        m_worker->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_worker, [this] { m_worker->Listen(); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->server->serverPort(); },
                                  Qt::BlockingQueuedConnection);
    }
    ~HttpServer() {
        QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void Serve(const QString& path, const HttpReply& reply) {
        QMutexLocker lock(&m_worker->mutex);
        m_worker->routes.insert(path, reply);
    }
    // How many requests asked for `path`.
    int Hits(const QString& path) const {
        QMutexLocker lock(&m_worker->mutex);
        return m_worker->hits.value(path);
    }
    quint16 Port() const { return m_port; }
    QUrl Url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // A port on 127.0.0.1 where nothing listens (it was free a moment ago).
    static quint16 ClosedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    QThread m_thread;
    httpserver_detail::Worker* m_worker = nullptr;
    quint16 m_port = 0;
};
