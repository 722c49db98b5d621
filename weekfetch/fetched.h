#pragma once

#include "weekfetch/modUnZip.h"

#include <QString>

// The downloaded file put into the week folder by what it holds, whatever its name: a ZIP archive
// is extracted, an XMLTV guide (plain or gzip) converted into this week's listing files. Both end
// in the same staged swap of the week folder. Results and errors as ExtractArchive's; a file that
// is neither gives kUnzipNoArchive, a guide that cannot be read kUnzipDamaged.
namespace weekfetch {

int UnpackDownload(const QString& file, const QString& target, const UnzipPrompts& prompts = {},
                   const UnzipOptions& options = {});

}  // namespace weekfetch
