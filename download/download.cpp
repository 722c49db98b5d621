#include "download/download.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>

namespace weekfetch {

QString PartialPath(const QString& path) {
    return path + QStringLiteral(".part");
}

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
    reply->setReadBufferSize(limits.readBufferBytes);
    bool failed = false;
    qint64 written = 0;
    const auto fail = [&] {
        failed = true;
        reply->abort();
    };
    char buffer[64 * 1024];
    auto drain = [&] {
        while (!failed && reply->isOpen()) {
            const qint64 n = reply->read(buffer, sizeof buffer);
            if (n <= 0)
                return;
            written += n;
            if (written > limits.maxBytes || out.write(buffer, n) != n)
                return fail();
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A body announced larger than the cap is refused before any of it is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300 && length.isValid() && length.toLongLong() > limits.maxBytes)
            fail();
    });
    // The average over the last window, sampled a few times a window; the first verdict comes
    // once a whole window has passed since the request.
    constexpr int kSamples = 12;
    const int samplePeriod = std::max(10, limits.stallWindowMs / kSamples);
    std::deque<qint64> samples{0};
    QTimer stallCheck;
    QObject::connect(&stallCheck, &QTimer::timeout, &loop, [&] {
        samples.push_back(written + reply->bytesAvailable());
        if (samples.size() <= size_t(kSamples))
            return;
        samples.pop_front();
        const qint64 window = qint64(samplePeriod) * kSamples;
        if ((samples.back() - samples.front()) * 1000 < limits.stallBytesPerSecond * window)
            fail();
    });
    stallCheck.start(samplePeriod);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, fail);
    deadline.start(limits.totalTimeoutMs);
    if (abort)
        abort(fail);
    if (!reply->isFinished())
        loop.exec();
    if (abort)
        abort({});
    stallCheck.stop();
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
        QFile::remove(path);
        ok = QFile::rename(part, path);
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

}  // namespace weekfetch
