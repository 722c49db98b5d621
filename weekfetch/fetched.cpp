#include "weekfetch/fetched.h"

#include "listings/xmltv.h"

#include <QDir>
#include <QFile>

namespace weekfetch {

int UnpackDownload(const QString& file, const QString& target, const UnzipPrompts& prompts,
                   const UnzipOptions& options) {
    switch (listings::SniffFile(file)) {
        case listings::GuideFormat::Zip:
            return ExtractArchive(file, target, prompts, options);
        case listings::GuideFormat::Unknown:
            return kUnzipNoArchive;
        case listings::GuideFormat::Gzip:
        case listings::GuideFormat::Xml:
            break;
    }
    if (target.isEmpty() || QDir::isRelativePath(target))
        return kUnzipBadTarget;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return kUnzipNoArchive;
    listings::ConvertOptions convert;
    convert.maxInflatedBytes = options.maxTotalBytes;
    convert.cancelled = options.cancelled;
    listings::ConvertError error;
    int errorNumber = 0;
    switch (listings::InstallXmltvWeek(in, target, convert, error, errorNumber, options.commit)) {
        case listings::InstallResult::Ok:
            return kUnzipOk;
        case listings::InstallResult::BadGuide:
            return kUnzipDamaged;
        case listings::InstallResult::Cancelled:
            return kUnzipCancelled;
        case listings::InstallResult::WriteFailed:
            throw UnzipError(errorNumber, error.message);
    }
    return kUnzipDamaged;
}

}  // namespace weekfetch
