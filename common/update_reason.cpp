/*
 * Carries the reason a fetch failed through config.ini and turns it into Chinese text. ReasonCode
 * writes a failure as a code word plus its details, and ParseReasonCode reads that back through
 * the same word table. LastUpdateFailureText joins the reading side: it checks that the stored
 * result and reason belong to the current request id, cuts the id off, then parses and words the
 * rest.
 */
#include "common/update_reason.h"

#include "common/settings.h"
#include "common/update_protocol.h"

#include <QRegularExpression>

namespace {

struct CodeWord {
    FetchReason reason;
    const char* word;
};

// These words are stored on disk, so renaming one makes codes already written read back as
// NetworkError. A word must hold no space, because ParseReasonCode ends it at the first one. None
// has no row.
constexpr CodeWord kWords[] = {
    {FetchReason::BadAddress, "address"},
    {FetchReason::NameNotResolved, "dns"},
    {FetchReason::ConnectionRefused, "refused"},
    {FetchReason::HttpStatus, "http"},
    {FetchReason::TimedOut, "timeout"},
    {FetchReason::TooSlow, "slow"},
    {FetchReason::TooLarge, "large"},
    {FetchReason::ConnectionLost, "cut"},
    {FetchReason::NetworkError, "network"},
    {FetchReason::NotGuide, "notguide"},
    {FetchReason::DamagedArchive, "damaged"},
    {FetchReason::XmlError, "xml"},
    {FetchReason::NoProgrammeThisWeek, "stale"},
    {FetchReason::WriteFailed, "write"},
    {FetchReason::NoRequest, "norequest"},
    {FetchReason::Cancelled, "cancelled"},
};

QString Word(FetchReason reason) {
    for (const CodeWord& w : kWords)
        if (w.reason == reason)
            return QString::fromLatin1(w.word);
    return QString();
}

}  // namespace

QString ReasonCode(const FetchFailure& failure) {
    const QString word = Word(failure.reason);
    switch (failure.reason) {
        case FetchReason::None:
            return QString();
        case FetchReason::HttpStatus:
            return word + u' ' + QString::number(failure.status);
        case FetchReason::XmlError:
            return QStringLiteral("%1 %2:%3").arg(word).arg(failure.line).arg(failure.column);
        case FetchReason::NetworkError:
            // One line of config.ini, whatever the system's text holds.
            return failure.detail.isEmpty()
                       ? word
                       : word + u' ' +
                             QString(failure.detail)
                                 .replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
        // A reason without a row in kWords would come out empty here, which ReasonValue treats
        // like success, so a new reason needs its row.
        default:
            return word;
    }
}

FetchFailure ParseReasonCode(const QString& code) {
    const QString text = code.trimmed();
    if (text.isEmpty())
        return {};
    const QString word = text.section(u' ', 0, 0);
    // Everything after the first space is kept, so a detail of several words survives: "network a
    // b" gives the detail "a b".
    const QString rest = text.section(u' ', 1).trimmed();
    for (const CodeWord& w : kWords) {
        if (word != QLatin1String(w.word))
            continue;
        FetchFailure f = FetchFailure::Of(w.reason);
        // A missing or unreadable number becomes 0, here and for the XML position; the reason
        // itself still stands.
        if (w.reason == FetchReason::HttpStatus)
            f.status = rest.toInt();
        else if (w.reason == FetchReason::XmlError) {
            f.line = rest.section(u':', 0, 0).toLongLong();
            f.column = rest.section(u':', 1, 1).toLongLong();
        } else if (w.reason == FetchReason::NetworkError)
            f.detail = rest;
        return f;
    }
    // The whole text becomes the detail, not just its first word, so a code this table lacks still
    // reaches the user.
    FetchFailure f = FetchFailure::Of(FetchReason::NetworkError);
    f.detail = text;
    return f;
}

QString ReasonText(const FetchFailure& failure) {
    switch (failure.reason) {
        case FetchReason::None:
            return QString();
        case FetchReason::BadAddress:
            return QStringLiteral("地址无效：只能使用 http:// 或 https:// 开头的网址");
        case FetchReason::NameNotResolved:
            return QStringLiteral("找不到服务器：无法解析网址中的主机名");
        case FetchReason::ConnectionRefused:
            return QStringLiteral("服务器拒绝连接：该地址上没有运行网页服务");
        case FetchReason::HttpStatus:
            if (failure.status == 404)
                return QStringLiteral("服务器上没有这个文件（HTTP 404）");
            return QStringLiteral("服务器返回错误（HTTP %1）").arg(failure.status);
        case FetchReason::TimedOut:
            return QStringLiteral("连接超时：服务器长时间没有响应");
        case FetchReason::TooSlow:
            return QStringLiteral("下载太慢：服务器传送的数据过少，已放弃");
        case FetchReason::TooLarge:
            return QStringLiteral("文件太大，不像是节目表");
        case FetchReason::ConnectionLost:
            return QStringLiteral("连接中断：文件没有完整下载");
        case FetchReason::NetworkError:
            return failure.detail.isEmpty() ? QStringLiteral("网络错误")
                                            : QStringLiteral("网络错误（%1）").arg(failure.detail);
        case FetchReason::NotGuide:
            return QStringLiteral("下载的不是节目表：既不是 ZIP 压缩包，也不是 XMLTV 节目单（可能是网页）");
        case FetchReason::DamagedArchive:
            return QStringLiteral("ZIP 压缩包已损坏，无法解压");
        case FetchReason::XmlError:
            return QStringLiteral("XMLTV 节目单格式错误（第 %1 行第 %2 列）").arg(failure.line).arg(failure.column);
        case FetchReason::NoProgrammeThisWeek:
            return QStringLiteral("节目单里没有本周的节目（可能已过期）");
        case FetchReason::WriteFailed:
            return QStringLiteral("无法写入节目文件夹（磁盘已满或没有权限）");
        case FetchReason::NoRequest:
            return QStringLiteral("没有填写节目表地址");
        case FetchReason::Cancelled:
            return QStringLiteral("已取消");
    }
    // Reached only for a value outside the enumerators. Without a default case, a compiler can
    // warn when a new reason has no text.
    return QString();
}

QString LastUpdateFailureText(const QString& settingsPath) {
    using namespace update_protocol;
    // One reading serves all three keys, so an id is not paired with a result from a later state
    // of the file. The values come in the order of the keys, empty where one is missing.
    const QStringList values =
        ReadSettingValues(kSection, {kUpdateId, kUpdateResult, kUpdateReason}, QString(), settingsPath);
    const QString& id = values[0];
    // With id "7" only "7,fail" passes; "7,ok", an empty result or "6,fail" from an earlier
    // request gives no text.
    if (values[1] != ResultText(id, false))
        return QString();
    // The reason belongs to the request it names; one left from an earlier request says nothing.
    const QString prefix = id + u',';
    // The comma in the prefix keeps id "7" from matching "71,dns".
    if (!values[2].startsWith(prefix))
        return QString();
    // "7,http 404" leaves "http 404"; a bare "7," leaves nothing, which parses as no failure and
    // gives empty text.
    return ReasonText(ParseReasonCode(values[2].mid(prefix.size())));
}
