#pragma once

#include "common/update_reason.h"

#include <QString>

#include <functional>

namespace weekfetch {

struct DownloadLimits {
    int transferTimeoutMs = 30000;        // no byte for this long ends the transfer
    int totalTimeoutMs = 30 * 60 * 1000;  // the whole transfer may not take longer
    qint64 maxBytes = qint64(1) << 30;    // a larger body is not an archive we want
    int maxRedirects = 5;
    // Fewer bytes than stallBytesPerSecond on average over any stallWindowMs is a stall: a server
    // that trickles is given up after about a window, not at the deadline.
    qint64 stallBytesPerSecond = 1024;
    int stallWindowMs = 60000;
    // What the network layer may hold for us unread; the body goes to disk through it, so memory
    // stays small whatever the server sends.
    qint64 readBufferBytes = 1024 * 1024;
};

// Downloads `address` (http or https only) into `path`. The body is written beside it first and
// becomes `path` only when a 2xx answer arrived complete; on any failure no file is left behind
// (neither `path` nor its partial). Blocks, running the event loop, until the transfer is over.
// `abort`, when given, is set up with a function that ends the transfer early (as a failure).
// A body the server sent with Content-Encoding gzip is stored decoded, as the file it stands for.
bool DownloadFile(const QString& address, const QString& path, const DownloadLimits& limits = {},
                  std::function<void(std::function<void()>)> abort = {});
// The same, saying in `failure` why it failed (FetchReason::None when it did not).
bool DownloadFile(const QString& address, const QString& path, FetchFailure& failure, const DownloadLimits& limits = {},
                  std::function<void(std::function<void()>)> abort = {});

// The partial file that DownloadFile writes for `path`.
QString PartialPath(const QString& path);

}  // namespace weekfetch
