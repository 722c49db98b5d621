#pragma once

#include "common/update_reason.h"
#include "listings/xmltv.h"
#include "weekfetch/modUnZip.h"

#include <QString>

// The downloaded file put into the week folder by what it holds, whatever its name: a ZIP archive
// is extracted, an XMLTV guide (plain or gzip) converted into this week's listing files. Both end
// in the same staged swap of the week folder. Results and errors as ExtractArchive's; a file that
// is neither gives kUnzipNoArchive, a guide that cannot be read kUnzipDamaged.
namespace weekfetch {

// What UnpackDownload found, for a caller that says why it failed or what came in.
struct UnpackReport {
    listings::GuideFormat format = listings::GuideFormat::Unknown;
    FetchFailure failure;       // FetchReason::None when the week came in
    listings::WeekGuide guide;  // an XMLTV guide's week as read (also when it failed)
};

int UnpackDownload(const QString& file, const QString& target, const UnzipPrompts& prompts = {},
                   const UnzipOptions& options = {}, UnpackReport* report = nullptr);

// A web page (an error or a login page a server gave instead of the file), told by its first bytes.
bool LooksLikeWebPage(const QByteArray& head);

}  // namespace weekfetch
