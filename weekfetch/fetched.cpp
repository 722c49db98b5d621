/*
 * Sorts a downloaded file by its first bytes: a ZIP goes to ExtractArchive, a plain or gzip XMLTV
 * guide to InstallXmltvWeek, and the rest is refused. Both ways return the same kUnzip codes,
 * while the report carries the detected format and a reason. Local helpers derive that reason from
 * the archive code or from the converter's message.
 */
#include "weekfetch/fetched.h"

#include <QDir>
#include <QFile>

namespace weekfetch {

bool LooksLikeWebPage(const QByteArray& head) {
    // Trimmed again after a byte order mark, because blanks behind it are out of reach of the
    // first trim.
    QByteArray start = head.left(512).trimmed().toLower();
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3).trimmed();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<head") ||
           start.startsWith("<body");
}

namespace {

FetchReason ArchiveReason(int result) {
    switch (result) {
        case kUnzipOk:
            return FetchReason::None;
        case kUnzipNoArchive:
            return FetchReason::NotGuide;
        case kUnzipBadTarget:
            return FetchReason::WriteFailed;
        case kUnzipTooLarge:
            return FetchReason::TooLarge;
        case kUnzipCancelled:
            return FetchReason::Cancelled;
        // Codes without a case of their own end here, for example kUnzipNoPassword and
        // kUnzipNothing.
        default:
            return FetchReason::DamagedArchive;
    }
}

// Failures are told apart by the wording of the converter's messages, so a message changed there
// must be changed here too. The texts are tested before the line number: a message that matches
// one is classed by it even when it carries a line.
FetchFailure GuideReason(const listings::ConvertError& error, const listings::WeekGuide& guide) {
    const QString& m = error.message;
    if (m.startsWith(u"the week folder"))
        return FetchFailure::Of(FetchReason::WriteFailed);
    if (m.startsWith(u"not an XMLTV guide"))
        return FetchFailure::Of(FetchReason::NotGuide);
    if (m.startsWith(u"the guide has no programme"))
        return FetchFailure::Of(FetchReason::NoProgrammeThisWeek);
    if (m.contains(u"inflates to more than"))
        return FetchFailure::Of(FetchReason::TooLarge);
    if (m.startsWith(u"the gzip data"))
        return FetchFailure::Of(FetchReason::DamagedArchive);
    if (error.line > 0) {
        FetchFailure f = FetchFailure::Of(FetchReason::XmlError);
        f.line = error.line;
        f.column = error.column;
        return f;
    }
    return FetchFailure::Of(guide.programmesInWeek == 0 ? FetchReason::NoProgrammeThisWeek : FetchReason::NotGuide);
}

}  // namespace

int UnpackDownload(const QString& file, const QString& target, const UnzipPrompts& prompts, const UnzipOptions& options,
                   UnpackReport* report) {
    UnpackReport local;
    // With no report given, a local one stands in, so the code below can write to r unchecked. The
    // reset keeps an earlier call's failure out of this result.
    UnpackReport& r = report ? *report : local;
    r = UnpackReport();
    QByteArray head;
    {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            head = f.read(4096);
    }
    // The web page test comes first, so such a page ends as NotGuide whatever SniffFormat would
    // make of its markup.
    r.format = LooksLikeWebPage(head) ? listings::GuideFormat::Unknown : listings::SniffFormat(head);
    switch (r.format) {
        case listings::GuideFormat::Zip: {
            const int result = ExtractArchive(file, target, prompts, options);
            r.failure = FetchFailure::Of(ArchiveReason(result));
            return result;
        }
        case listings::GuideFormat::Unknown:
            r.failure = FetchFailure::Of(FetchReason::NotGuide);
            return kUnzipNoArchive;
        case listings::GuideFormat::Gzip:
        case listings::GuideFormat::Xml:
            break;
    }
    // ExtractArchive makes this check itself; the guide branch needs its own before anything is
    // converted.
    if (target.isEmpty() || QDir::isRelativePath(target)) {
        r.failure = FetchFailure::Of(FetchReason::WriteFailed);
        return kUnzipBadTarget;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        r.failure = FetchFailure::Of(FetchReason::NotGuide);
        return kUnzipNoArchive;
    }
    listings::ConvertOptions convert;
    convert.maxInflatedBytes = options.maxTotalBytes;
    convert.cancelled = options.cancelled;
    listings::ConvertError error;
    int errorNumber = 0;
    // The caller's commit is passed on, so a guide is swapped in under the same lock and report
    // step as an archive. The guide summary is filled through the pointer and read by GuideReason
    // on failure.
    switch (listings::InstallXmltvWeek(in, target, convert, error, errorNumber, options.commit, &r.guide)) {
        case listings::InstallResult::Ok:
            return kUnzipOk;
        case listings::InstallResult::BadGuide:
            r.failure = GuideReason(error, r.guide);
            return kUnzipDamaged;
        case listings::InstallResult::Cancelled:
            r.failure = FetchFailure::Of(FetchReason::Cancelled);
            return kUnzipCancelled;
        case listings::InstallResult::WriteFailed:
            // Recorded before the throw, so a caller that catches the error still finds the reason
            // in its report.
            r.failure = FetchFailure::Of(FetchReason::WriteFailed);
            throw UnzipError(errorNumber, error.message);
    }
    r.failure = FetchFailure::Of(FetchReason::DamagedArchive);
    return kUnzipDamaged;
}

}  // namespace weekfetch
