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

namespace listings::xmltv_detail {

constexpr qsizetype kReadChunk = 256 * 1024;

inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- input: plain bytes or a gzip stream, inflated as it is read -------------------------------

class GuideInput {
public:
    GuideInput(QIODevice& in, const ConvertOptions& options) : m_in(in), m_options(options) {}
    ~GuideInput() {
        if (m_zInit)
            inflateEnd(&m_z);
    }

    // The next piece of the guide's text; false at the end or on an error (then error() is set).
    bool Next(QByteArray& out) {
        out.clear();
        if (m_done)
            return false;
        if (!m_started) {
            m_started = true;
            if (!Fill())
                return Finish();
            if (SniffFormat(m_raw) == GuideFormat::Gzip)
                StartInflate();
        }
        if (!m_zInit) {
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

    void StartInflate() {
        m_z = {};
        inflateInit2(&m_z, 16 + MAX_WBITS);
        m_zInit = true;
        m_z.next_in = reinterpret_cast<Bytef*>(m_raw.data());
        m_z.avail_in = uInt(m_raw.size());
    }

    bool Inflate(QByteArray& out) {
        out.resize(kReadChunk);
        m_z.next_out = reinterpret_cast<Bytef*>(out.data());
        m_z.avail_out = uInt(out.size());
        while (m_z.avail_out > 0) {
            if (m_z.avail_in == 0) {
                if (!Fill()) {
                    if (!m_error.isEmpty() || !m_memberEnded)
                        m_error = m_error.isEmpty() ? QStringLiteral("the gzip data is cut short") : m_error;
                    m_done = true;
                    break;
                }
                m_z.next_in = reinterpret_cast<Bytef*>(m_raw.data());
                m_z.avail_in = uInt(m_raw.size());
            }
            if (m_memberEnded) {
                // Another member follows (concatenated gzip files are one stream).
                inflateReset(&m_z);
                m_memberEnded = false;
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_memberEnded = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                m_error = QStringLiteral("the gzip data is damaged");
                m_done = true;
                break;
            }
        }
        out.resize(out.size() - qsizetype(m_z.avail_out));
        m_inflated += out.size();
        if (m_inflated > m_options.maxInflatedBytes) {
            m_error = QStringLiteral("the gzip guide inflates to more than %1 bytes").arg(m_options.maxInflatedBytes);
            m_done = true;
            out.clear();
            return false;
        }
        if (!m_error.isEmpty()) {
            out.clear();
            return false;
        }
        return !out.isEmpty() || !m_done;
    }

    QIODevice& m_in;
    const ConvertOptions& m_options;
    QByteArray m_raw;
    z_stream m_z{};
    bool m_zInit = false;
    bool m_started = false;
    bool m_done = false;
    bool m_memberEnded = false;
    bool m_cancelled = false;
    qint64 m_read = 0;
    qint64 m_inflated = 0;
    QString m_error;
};

// ---- character sets ------------------------------------------------------------------------------

enum class Charset { AsDeclared, Gbk, Latin1 };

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

// Qt reads UTF-8 and UTF-16 itself; the Chinese code page goes through our own table, and a
// declared Latin-1 is decoded here so that no guide depends on what the platform's codecs offer.
inline Charset CharsetFor(const QByteArray& encoding) {
    static const QSet<QByteArray> gbk = {"gb2312", "gbk",   "cp936",    "ms936",      "windows-936", "gb18030",
                                         "euc-cn", "x-gbk", "csgb2312", "gb_2312-80", "x-euc-cn"};
    static const QSet<QByteArray> latin1 = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                                            "latin-1",    "l1",        "us-ascii",   "ascii"};
    if (gbk.contains(encoding))
        return Charset::Gbk;
    if (latin1.contains(encoding))
        return Charset::Latin1;
    return Charset::AsDeclared;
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

// The guide's text as UTF-8, whatever it was written in; for encodings other than UTF-8, the Chinese
// code page and Latin-1 (UTF-16 above all) the bytes as they are, for Qt's own decoder.
class TextInput {
public:
    TextInput(GuideInput& input) : m_input(input) {}

    // False at the end; `utf8` says whether the piece is UTF-8 (known from the first piece on).
    bool Next(QByteArray& out) {
        QByteArray chunk;
        if (!m_input.Next(chunk)) {
            out = cp936::Decode(m_pending).toUtf8();
            m_pending.clear();
            return !out.isEmpty();
        }
        if (!m_known) {
            m_known = true;
            const QByteArray declared = DeclaredEncoding(chunk);
            m_charset = CharsetFor(declared);
            m_utf8 = m_charset != Charset::AsDeclared ||
                     ((declared.isEmpty() || declared == "utf-8" || declared == "utf8") &&
                      !chunk.startsWith("\xFF\xFE") && !chunk.startsWith("\xFE\xFF"));
        }
        switch (m_charset) {
            case Charset::AsDeclared:
                out = std::move(chunk);
                break;
            case Charset::Latin1:
                out = QString::fromLatin1(chunk).toUtf8();
                break;
            case Charset::Gbk: {
                if (!m_pending.isEmpty())
                    chunk.prepend(m_pending);
                const qsizetype whole = CompleteGbkPrefix(chunk);
                m_pending = chunk.mid(whole);
                chunk.truncate(whole);
                out = cp936::Decode(chunk).toUtf8();
                break;
            }
        }
        return true;
    }
    bool utf8() const { return m_utf8; }
    const QString& error() const { return m_input.error(); }

private:
    GuideInput& m_input;
    Charset m_charset = Charset::AsDeclared;
    bool m_known = false;
    bool m_utf8 = true;
    QByteArray m_pending;
};

}  // namespace listings::xmltv_detail
