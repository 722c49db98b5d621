#pragma once

#include <QString>

// The keys of section "system" through which the guide asks the updater for a week's listings
// and the updater reports back. Both programs only ever meet in config.ini.
//
//   guide, before it starts the updater (one rewrite):
//       downloadfile = archive address, unzippath = week folder,
//       updateid = a token new for each request, downloading = 1
//   updater, at its start:      downloading = 1
//   updater, at its end, always (one rewrite):
//       updateresult = <updateid> "," ("ok" | "fail"), downloading = 0,
//       updatereason = <updateid> "," <why it failed, common/update_reason.h> (empty for "ok")
//
// "ok" means this run's download and extraction both succeeded. The guide shows success only for
// an "ok" that carries its own request's token; an updater that ends without a result, or never
// starts, is a failure.
namespace update_protocol {

inline const QString kSection = QStringLiteral("system");
inline const QString kDownloadFile = QStringLiteral("downloadfile");
inline const QString kUnzipPath = QStringLiteral("unzippath");
inline const QString kDownloading = QStringLiteral("downloading");
inline const QString kUpdateId = QStringLiteral("updateid");
inline const QString kUpdateResult = QStringLiteral("updateresult");
inline const QString kUpdateReason = QStringLiteral("updatereason");

inline QString ResultText(const QString& updateId, bool ok) {
    return updateId + (ok ? QStringLiteral(",ok") : QStringLiteral(",fail"));
}

// The value of kUpdateReason for a request's outcome: empty for success.
inline QString ReasonValue(const QString& updateId, const QString& reasonCode) {
    return reasonCode.isEmpty() ? QString() : updateId + u',' + reasonCode;
}

}  // namespace update_protocol
