#include "download/download.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace weekfetch {

QString PartialPath(const QString& path) {
    return path + QStringLiteral(".part");
}

namespace {

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// A body sent with Content-Encoding gzip (as servers do for a .gz file), decoded as it comes, so
// what lands on disk is the file the address stands for. Members may follow one another.
class GzipBody {
public:
    GzipBody() { m_ok = inflateInit2(&m_z, 16 + MAX_WBITS) == Z_OK; }
    ~GzipBody() { inflateEnd(&m_z); }
    GzipBody(const GzipBody&) = delete;
    GzipBody& operator=(const GzipBody&) = delete;

    // Decodes `n` bytes, handing each decoded piece to `out`; false when the data is not gzip or
    // `out` refuses a piece.
    template <typename Out>
    bool Feed(const char* data, qint64 n, Out&& out) {
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = uInt(n);
        while (m_ok && m_z.avail_in > 0) {
            if (m_ended) {  // another member follows
                if (inflateReset(&m_z) != Z_OK)
                    return m_ok = false;
                m_ended = false;
            }
            m_z.next_out = reinterpret_cast<Bytef*>(m_buffer);
            m_z.avail_out = sizeof m_buffer;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return m_ok = false;
            m_ended = rc == Z_STREAM_END;
            const qint64 produced = qint64(sizeof m_buffer) - m_z.avail_out;
            if (produced > 0 && !out(m_buffer, produced))
                return m_ok = false;
            if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
        return m_ok;
    }
    // The whole encoded body was decoded: it did not end inside a member.
    bool Complete() const { return m_ok && m_ended; }

private:
    z_stream m_z{};
    bool m_ok = false;
    bool m_ended = false;
    char m_buffer[64 * 1024];
};

FetchReason ReasonForError(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::HostNotFoundError:
            return FetchReason::NameNotResolved;
        case QNetworkReply::ConnectionRefusedError:
            return FetchReason::ConnectionRefused;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // the transfer timeout ends a reply so
            return FetchReason::TimedOut;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return FetchReason::ConnectionLost;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::InsecureRedirectError:
            return FetchReason::BadAddress;
        default:
            return FetchReason::NetworkError;
    }
}

}  // namespace

bool DownloadFile(const QString& address, const QString& path, const DownloadLimits& limits,
                  std::function<void(std::function<void()>)> abort) {
    FetchFailure ignored;
    return DownloadFile(address, path, ignored, limits, std::move(abort));
}

bool DownloadFile(const QString& address, const QString& path, FetchFailure& failure, const DownloadLimits& limits,
                  std::function<void(std::function<void()>)> abort) {
    failure = {};
    const QString part = PartialPath(path);
    QFile::remove(part);
    const QUrl url(address.trimmed());
    if (!IsWebAddress(url)) {
        failure = FetchFailure::Of(FetchReason::BadAddress);
        return false;
    }
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = FetchFailure::Of(FetchReason::WriteFailed);
        return false;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(limits.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The byte count is checked against Content-Length, which a body decoded by the network layer
    // would not match; a server that encodes anyway is decoded here.
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* reply = manager.get(request);
    reply->setReadBufferSize(limits.readBufferBytes);
    FetchReason ourReason = FetchReason::None;  // why we ended the transfer ourselves
    QString ourDetail;
    qint64 received = 0;  // bytes as sent, for Content-Length
    qint64 written = 0;   // bytes as stored, for the size cap
    const auto failWith = [&](FetchReason why) {
        if (ourReason == FetchReason::None)
            ourReason = why;
        reply->abort();
    };
    std::unique_ptr<GzipBody> gzip;
    bool encodingKnown = false;
    const auto store = [&](const char* data, qint64 n) {
        written += n;
        if (written > limits.maxBytes) {
            failWith(FetchReason::TooLarge);
            return false;
        }
        if (out.write(data, n) != n) {
            failWith(FetchReason::WriteFailed);
            return false;
        }
        return true;
    };
    const auto learnEncoding = [&] {
        if (encodingKnown)
            return;
        encodingKnown = true;
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip")
            gzip = std::make_unique<GzipBody>();
        else if (!encoding.isEmpty() && encoding != "identity") {
            // An encoding we never asked for and cannot read.
            ourDetail = QStringLiteral("Content-Encoding: ") + QString::fromLatin1(encoding);
            failWith(FetchReason::NetworkError);
        }
    };
    char buffer[64 * 1024];
    auto drain = [&] {
        learnEncoding();
        while (ourReason == FetchReason::None && reply->isOpen()) {
            const qint64 n = reply->read(buffer, sizeof buffer);
            if (n <= 0)
                return;
            received += n;
            if (gzip) {
                if (!gzip->Feed(buffer, n, store) && ourReason == FetchReason::None) {
                    ourDetail = QStringLiteral("Content-Encoding: gzip");
                    return failWith(FetchReason::NetworkError);
                }
            } else if (!store(buffer, n)) {
                return;
            }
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
            failWith(FetchReason::TooLarge);
    });
    // The average over the last window, sampled a few times a window; the first verdict comes
    // once a whole window has passed since the request.
    constexpr int kSamples = 12;
    const int samplePeriod = std::max(10, limits.stallWindowMs / kSamples);
    std::deque<qint64> samples{0};
    QTimer stallCheck;
    QObject::connect(&stallCheck, &QTimer::timeout, &loop, [&] {
        samples.push_back(received + reply->bytesAvailable());
        if (samples.size() <= size_t(kSamples))
            return;
        samples.pop_front();
        const qint64 window = qint64(samplePeriod) * kSamples;
        if ((samples.back() - samples.front()) * 1000 < limits.stallBytesPerSecond * window)
            // Nothing at all since the request is no answer; a few bytes now and then is too slow.
            failWith(samples.back() == 0 ? FetchReason::TimedOut : FetchReason::TooSlow);
    });
    stallCheck.start(samplePeriod);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { failWith(FetchReason::TimedOut); });
    deadline.start(limits.totalTimeoutMs);
    if (abort)
        abort([&] { failWith(FetchReason::Cancelled); });
    if (!reply->isFinished())
        loop.exec();
    if (abort)
        abort({});
    stallCheck.stop();
    drain();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A redirect that could not be followed says why, not merely its own status.
    const bool redirectFailed = status >= 300 && status < 400 && reply->error() != QNetworkReply::NoError;
    if (status != 0 && (status < 200 || status >= 300) && !redirectFailed && ourReason != FetchReason::Cancelled) {
        failure = FetchFailure::Of(FetchReason::HttpStatus);
        failure.status = status;
    } else if (ourReason != FetchReason::None) {
        failure = FetchFailure::Of(ourReason);
        failure.detail = ourDetail;
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = FetchFailure::Of(ReasonForError(reply->error()));
        if (failure.reason == FetchReason::NetworkError)
            failure.detail = reply->errorString();
    } else if (!IsWebAddress(reply->url())) {
        failure = FetchFailure::Of(FetchReason::BadAddress);
    } else if (status == 0) {
        failure = FetchFailure::Of(FetchReason::NetworkError);
    } else if ((length.isValid() && length.toLongLong() != received) || (gzip && !gzip->Complete())) {
        failure = FetchFailure::Of(FetchReason::ConnectionLost);
    }
    bool ok = !failure.failed();
    const bool flushed = out.flush();
    out.close();
    if (!flushed || out.error() != QFileDevice::NoError) {
        if (ok)
            failure = FetchFailure::Of(FetchReason::WriteFailed);
        ok = false;
    }
    if (ok) {
        QFile::remove(path);
        ok = QFile::rename(part, path);
        if (!ok)
            failure = FetchFailure::Of(FetchReason::WriteFailed);
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

}  // namespace weekfetch
