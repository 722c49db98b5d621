/*
 * Fetches one http or https address into a file and blocks the caller in a local event loop until
 * the reply ends. Bytes go to a side file as they arrive, which takes the target's name only once
 * the status, length and write checks have passed. The size cap, the overall deadline and the
 * caller's abort hook end the transfer the same way: they set the failed flag and abort the reply.
 */
#include "download.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace weekfetch {

QString PartialPath(const QString& path) { return path + QStringLiteral(".part"); }

namespace {

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

}  // namespace

bool DownloadFile(const QString& address, const QString& path, const DownloadLimits& limits,
                  std::function<void(std::function<void()>)> abort) {
    const QString part = PartialPath(path);
    QFile::remove(part);
    const QUrl url(address.trimmed());
    if (!IsWebAddress(url))
        return false;
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(limits.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The byte count is checked against Content-Length, which a decoded body would not match.
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* reply = manager.get(request);
    bool failed = false;
    qint64 written = 0;
    auto drain = [&] {
        if (failed || !reply->isOpen())
            return;
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            return;
        written += bytes.size();
        // Counted before writing: with a cap of 100, chunks of 60 and 40 pass, while 60 and 41
        // fail with the second chunk unwritten.
        if (written > limits.maxBytes || out.write(bytes) != bytes.size()) {
            failed = true;
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The transfer timeout starts again whenever bytes move, so a server that trickles data is
    // stopped only by this total limit.
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        failed = true;
        reply->abort();
    });
    deadline.start(limits.totalTimeoutMs);
    // The function handed out refers to locals of this call, so it is taken back with an empty one
    // after the loop.
    if (abort)
        abort([&] {
            failed = true;
            reply->abort();
        });
    // If the hook has already aborted the reply, finished() is past and could no longer quit the
    // loop.
    if (!reply->isFinished())
        loop.exec();
    if (abort)
        abort({});
    drain();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = !failed && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
              IsWebAddress(reply->url()) && (!length.isValid() || length.toLongLong() == written);
    if (!out.flush())
        ok = false;
    out.close();
    if (out.error() != QFileDevice::NoError)
        ok = false;
    if (ok) {
        // QFile::rename does not overwrite, so the old file goes first, and only after a good
        // download.
        QFile::remove(path);
        ok = QFile::rename(part, path);
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

}  // namespace weekfetch
