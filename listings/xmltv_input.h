#pragma once

// The XMLTV reader's input: the guide's bytes, inflated when they are gzip, and its text as UTF-8.
// Internal to the converter.

#include "listings/xmltv.h"

#include "common/cp936.h"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>

#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <cstring>

#include <iconv.h>

namespace listings::xmltv_detail {

constexpr qsizetype kReadChunk = 256 * 1024;

inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- input: plain bytes or a gzip stream, inflated as it is read -------------------------------

// Inflates a gzip stream on a thread of its own, a few pieces ahead of the reader: the caller's
// thread reads the compressed bytes (so progress and cancellation stay on it) and hands them over.
class Inflater {
public:
    Inflater() : m_thread([this] { Work(); }) {}
    ~Inflater() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Whether it takes more compressed bytes now (it holds a few pieces at most).
    bool WantsInput() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_inputEnded && !m_finished && m_in.size() < kAhead;
    }
    void Give(QByteArray raw) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_in.push_back(std::move(raw));
        }
        m_changed.notify_all();
    }
    void EndInput() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inputEnded = true;
        }
        m_changed.notify_all();
    }
    // The next inflated piece: true with a piece; false at the end or on an error (`error` set),
    // or when `needInput` is true and it wants compressed bytes first.
    bool Take(QByteArray& out, bool& needInput, QString& error) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            needInput = false;
            if (!m_out.empty()) {
                out = std::move(m_out.front());
                m_out.pop_front();
                lock.unlock();
                m_changed.notify_all();
                return true;
            }
            if (m_finished) {
                error = m_error;
                return false;
            }
            if (!m_inputEnded && m_in.size() < kAhead) {
                needInput = true;
                return false;
            }
            m_changed.wait(lock);
        }
    }

private:
    static constexpr size_t kAhead = 4;

    void Work() {
        z_stream z{};
        inflateInit2(&z, 16 + MAX_WBITS);
        bool memberEnded = false;
        QByteArray raw;
        QString error;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || !m_in.empty() || m_inputEnded; });
                if (m_stop)
                    break;
                if (m_in.empty()) {  // the input is over
                    if (!memberEnded)
                        error = QStringLiteral("the gzip data is cut short");
                    break;
                }
                raw = std::move(m_in.front());
                m_in.pop_front();
            }
            m_changed.notify_all();
            z.next_in = reinterpret_cast<Bytef*>(raw.data());
            z.avail_in = uInt(raw.size());
            while (z.avail_in > 0 && error.isEmpty()) {
                if (memberEnded) {
                    // Another member follows (concatenated gzip files are one stream).
                    inflateReset(&z);
                    memberEnded = false;
                }
                QByteArray out(kReadChunk, Qt::Uninitialized);
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                const int rc = inflate(&z, Z_NO_FLUSH);
                if (rc == Z_STREAM_END)
                    memberEnded = true;
                else if (rc != Z_OK && rc != Z_BUF_ERROR)
                    error = QStringLiteral("the gzip data is damaged");
                out.truncate(out.size() - qsizetype(z.avail_out));
                if (!out.isEmpty() && !Put(std::move(out)))
                    break;
            }
            if (!error.isEmpty() || Stopped())
                break;
        }
        inflateEnd(&z);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = error;
            m_finished = true;
        }
        m_changed.notify_all();
    }

    // Hands a piece over, waiting while the reader has enough; false when told to stop.
    bool Put(QByteArray out) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_out.size() < kAhead; });
        if (m_stop)
            return false;
        m_out.push_back(std::move(out));
        lock.unlock();
        m_changed.notify_all();
        return true;
    }
    bool Stopped() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_in, m_out;
    bool m_inputEnded = false;
    bool m_finished = false;
    bool m_stop = false;
    QString m_error;
    std::thread m_thread;  // last: it starts once the rest is made
};

class GuideInput {
public:
    GuideInput(QIODevice& in, const ConvertOptions& options) : m_in(in), m_options(options) {}

    // The next piece of the guide's text; false at the end or on an error (then error() is set).
    bool Next(QByteArray& out) {
        out.clear();
        if (m_done)
            return false;
        if (!m_started) {
            m_started = true;
            if (!Fill())
                return Finish();
            if (SniffFormat(m_raw) == GuideFormat::Gzip) {
                m_inflater = std::make_unique<Inflater>();
                m_inflater->Give(std::move(m_raw));
                m_raw.clear();
            }
        }
        if (!m_inflater) {
            if (m_raw.isEmpty() && !Fill())
                return Finish();
            out.swap(m_raw);
            m_raw.clear();
            return true;
        }
        return Inflate(out);
    }

    const QString& error() const { return m_error; }
    bool cancelled() const { return m_cancelled; }

private:
    bool Fill() {
        if (m_options.cancelled && m_options.cancelled()) {
            m_error = QStringLiteral("stopped");
            m_cancelled = true;
            return false;
        }
        m_raw.resize(kReadChunk);
        const qint64 n = m_in.read(m_raw.data(), kReadChunk);
        if (n <= 0) {
            m_raw.clear();
            if (n < 0)
                m_error = QStringLiteral("cannot read the guide: ") + m_in.errorString();
            return false;
        }
        m_raw.resize(n);
        m_read += n;
        if (m_options.progress)
            m_options.progress(m_read);
        return true;
    }

    bool Finish() {
        m_done = true;
        return false;
    }

    // Reads compressed bytes whenever the inflater wants them, until it has a piece.
    bool Inflate(QByteArray& out) {
        for (;;) {
            bool needInput = false;
            QString error;
            if (m_inflater->Take(out, needInput, error)) {
                m_inflated += out.size();
                if (m_inflated > m_options.maxInflatedBytes) {
                    m_error =
                        QStringLiteral("the gzip guide inflates to more than %1 bytes").arg(m_options.maxInflatedBytes);
                    out.clear();
                    return Finish();
                }
                return true;
            }
            if (!needInput) {
                if (m_error.isEmpty())
                    m_error = error;
                return Finish();
            }
            if (Fill()) {
                m_inflater->Give(std::move(m_raw));
                m_raw.clear();
            } else if (!m_error.isEmpty()) {
                return Finish();  // the read failed or was stopped: that is the error
            } else {
                m_inflater->EndInput();
            }
        }
    }

    QIODevice& m_in;
    const ConvertOptions& m_options;
    QByteArray m_raw;
    std::unique_ptr<Inflater> m_inflater;
    bool m_started = false;
    bool m_done = false;
    bool m_cancelled = false;
    qint64 m_read = 0;
    qint64 m_inflated = 0;
    QString m_error;
};

// ---- character sets ------------------------------------------------------------------------------

// The encoding named in the XML declaration, lower case; empty when none is named.
inline QByteArray DeclaredEncoding(const QByteArray& head) {
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (head.mid(i, 5) != "<?xml")
        return QByteArray();
    const qsizetype end = head.indexOf("?>", i);
    const QByteArray decl = head.mid(i, end < 0 ? 512 : end - i);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    qsizetype p = at + 8;
    while (p < decl.size() && (IsXmlSpace(decl[p]) || decl[p] == '='))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return QByteArray();
    const qsizetype close = decl.indexOf(decl[p], p + 1);
    return close < 0 ? QByteArray() : decl.mid(p + 1, close - p - 1).trimmed().toLower();
}

// How many leading bytes of a code page 936 text end on a character boundary.
inline qsizetype CompleteGbkPrefix(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(bytes[i]);
        i += (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    }
    return i > n ? n - 1 : n;
}

// How many leading bytes of `b[0..n)` are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF); `complete` is false when they stop at a character cut off by the end.
inline qsizetype ValidUtf8Prefix(const char* b, qsizetype n, bool& complete) {
    complete = true;
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a guide is markup.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, b + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = uchar(b[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uchar lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return i;
        }
        for (int k = 1; k < len; ++k) {
            if (i + k >= n) {
                complete = false;
                return i;
            }
            const uchar t = uchar(b[i + k]);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
                return i;
        }
        i += len;
    }
    return n;
}

// Where the text read so far ends, as the XML reader counts places: lines end at LF, CR LF or a
// lone CR; columns count UTF-16 units.
struct Place {
    qint64 line = 1;
    qint64 column = 0;
    bool afterCr = false;
    void Advance(const char* p, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) {
            const uchar c = uchar(p[i]);
            if (c == '\n') {
                if (!afterCr)
                    ++line;
                column = 0;
            } else if (c == '\r') {
                ++line;
                column = 0;
            } else if ((c & 0xC0) != 0x80) {
                column += c >= 0xF0 ? 2 : 1;
            }
            afterCr = c == '\r';
        }
    }
};

// The guide's text as valid UTF-8 without a byte-order mark, whatever it was written in: UTF-8
// as it is (checked), the Chinese code page through our own table, Latin-1 directly, and every
// other encoding (UTF-16, GB18030, windows-1252, ...) through the C library's iconv. Bytes that
// are not text in the guide's encoding end the text with an error at their place, after the text
// before them has been handed out; both ways of reading the guide meet the same text and the same
// error.
class TextInput {
public:
    explicit TextInput(GuideInput& input) : m_input(input) {}
    ~TextInput() {
        if (m_iconv != iconv_t(-1))
            iconv_close(m_iconv);
    }
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    // The next piece of text (never empty); false at the end or on an error (error() says which).
    bool Next(QByteArray& out) {
        out.clear();
        while (out.isEmpty()) {
            if (m_ended) {
                if (m_deferred) {  // the text before the bad bytes has been handed out
                    m_deferred = false;
                    m_error = m_deferredError;
                }
                return false;
            }
            QByteArray chunk;
            bool more = m_input.Next(chunk);
            if (!more && !m_input.error().isEmpty()) {
                End(m_input.error());
                return false;
            }
            if (!m_known && !Start(chunk, more))
                return false;
            if (!more)
                m_ended = true;
            if (!Decode(chunk, !more, out))
                return !out.isEmpty() || Next(out);
            m_place.Advance(out.constData(), out.size());
        }
        return true;
    }

    const QString& error() const { return m_error; }
    qint64 errorLine() const { return m_errorLine; }
    qint64 errorColumn() const { return m_errorColumn; }
    // Where the text handed out so far ends.
    const Place& place() const { return m_place; }

private:
    enum class Kind { Utf8, Gbk, Latin1, Iconv };

    // Tells the encoding from the first bytes (a byte-order mark, UTF-16's zero bytes, or the
    // declaration); at least a declaration's worth is read first.
    bool Start(QByteArray& chunk, bool& more) {
        m_known = true;
        while (more && chunk.size() < 1024) {
            QByteArray piece;
            more = m_input.Next(piece);
            chunk += piece;
        }
        if (!more && !m_input.error().isEmpty()) {
            End(m_input.error());
            return false;
        }
        QByteArray name;
        qsizetype skip = 0;
        if (chunk.startsWith("\xEF\xBB\xBF")) {
            skip = 3;
        } else if (chunk.startsWith("\xFF\xFE") || chunk.startsWith(QByteArray("<\0?\0", 4))) {
            name = "UTF-16LE";
            skip = chunk.startsWith("\xFF\xFE") ? 2 : 0;
        } else if (chunk.startsWith("\xFE\xFF") || chunk.startsWith(QByteArray("\0<\0?", 4))) {
            name = "UTF-16BE";
            skip = chunk.startsWith("\xFE\xFF") ? 2 : 0;
        }
        chunk.remove(0, skip);
        if (name.isEmpty()) {
            const QByteArray declared = DeclaredEncoding(chunk);
            static const QSet<QByteArray> utf8 = {"", "utf-8", "utf8", "utf-16", "utf16", "unicode"};
            static const QSet<QByteArray> gbk = {"gb2312", "gbk",   "cp936",    "ms936",      "windows-936",
                                                 "euc-cn", "x-gbk", "csgb2312", "gb_2312-80", "x-euc-cn"};
            static const QSet<QByteArray> latin1 = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                                                    "latin-1",    "l1",        "us-ascii",   "ascii"};
            // A declaration of UTF-16 that reads as ASCII is not UTF-16 (it has neither a mark nor
            // zero bytes): such a guide is taken as UTF-8, the encoding it must then be in.
            if (utf8.contains(declared))
                m_kind = Kind::Utf8;
            else if (gbk.contains(declared))
                m_kind = Kind::Gbk;
            else if (latin1.contains(declared))
                m_kind = Kind::Latin1;
            else
                name = declared;
        }
        if (!name.isEmpty()) {
            m_kind = Kind::Iconv;
            m_iconv = iconv_open("UTF-8", name.constData());
            if (m_iconv == iconv_t(-1)) {
                End(QStringLiteral("the guide's encoding \"%1\" is not supported").arg(QString::fromLatin1(name)));
                return false;
            }
        }
        return true;
    }

    // Decodes `chunk` (after what is pending from the last one) into `out`; false on bytes that
    // are not text, with `out` holding the text before them.
    bool Decode(QByteArray& chunk, bool last, QByteArray& out) {
        if (!m_pending.isEmpty()) {
            chunk.prepend(m_pending);
            m_pending.clear();
        }
        switch (m_kind) {
            case Kind::Utf8: {
                bool complete = true;
                const qsizetype valid = ValidUtf8Prefix(chunk.constData(), chunk.size(), complete);
                if (valid < chunk.size() && (complete || last)) {
                    out = chunk.left(valid);
                    return Invalid(out);
                }
                m_pending = chunk.mid(valid);
                chunk.truncate(valid);
                out = std::move(chunk);
                return true;
            }
            case Kind::Gbk: {
                const qsizetype whole = last ? chunk.size() : CompleteGbkPrefix(chunk);
                m_pending = chunk.mid(whole);
                chunk.truncate(whole);
                out = cp936::Decode(chunk).toUtf8();
                return true;
            }
            case Kind::Latin1:
                out = QString::fromLatin1(chunk).toUtf8();
                return true;
            case Kind::Iconv:
                return Iconv(chunk, last, out);
        }
        return true;
    }

    bool Iconv(QByteArray& chunk, bool last, QByteArray& out) {
        out.resize(chunk.size() * 4 + 16);
        char* inBuf = chunk.data();
        size_t inLeft = size_t(chunk.size());
        char* outBuf = out.data();
        size_t outLeft = size_t(out.size());
        const size_t rc = iconv(m_iconv, &inBuf, &inLeft, &outBuf, &outLeft);
        out.truncate(out.size() - qsizetype(outLeft));
        if (rc == size_t(-1) && errno == EINVAL && !last) {
            m_pending = QByteArray(inBuf, qsizetype(inLeft));  // a character cut by the piece's end
            return true;
        }
        if (rc == size_t(-1) || inLeft > 0) {
            // What iconv made of the bytes before the bad ones is text; check it all the same.
            bool complete = true;
            out.truncate(ValidUtf8Prefix(out.constData(), out.size(), complete));
            return Invalid(out);
        }
        bool complete = true;
        const qsizetype valid = ValidUtf8Prefix(out.constData(), out.size(), complete);
        if (valid < out.size()) {
            out.truncate(valid);
            return Invalid(out);
        }
        return true;
    }

    // The bytes after `before` are not text: the text ends there, with an error at their place.
    bool Invalid(const QByteArray& before) {
        m_place.Advance(before.constData(), before.size());
        m_ended = true;
        m_deferred = true;
        m_deferredError = QStringLiteral("Encountered incorrectly encoded content.");
        m_errorLine = m_place.line;
        m_errorColumn = m_place.column + 1;
        return false;
    }

    void End(const QString& message) {
        m_ended = true;
        m_error = message;
    }

    GuideInput& m_input;
    Kind m_kind = Kind::Utf8;
    iconv_t m_iconv = iconv_t(-1);
    bool m_known = false;
    bool m_ended = false;
    bool m_deferred = false;
    QString m_deferredError;
    QByteArray m_pending;
    Place m_place;
    QString m_error;
    qint64 m_errorLine = 0;
    qint64 m_errorColumn = 0;
};

}  // namespace listings::xmltv_detail
