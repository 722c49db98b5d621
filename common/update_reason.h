#pragma once

#include <QString>

// Why a fetch of the listings failed: what the updater records beside its outcome and what the
// guide's test fetch says, in one vocabulary. Stored in config.ini as a short code
// ("http 404", "xml 12:5", "refused"), shown to the user in Chinese.
enum class FetchReason {
    None,                 // no failure
    BadAddress,           // not an http or https address
    NameNotResolved,      // the host name is unknown
    ConnectionRefused,    // nothing listens there
    HttpStatus,           // the server answered with a status other than 2xx (`status`)
    TimedOut,             // no answer, or no byte for too long, or the whole transfer took too long
    TooSlow,              // bytes came, but slower than the stall rate
    TooLarge,             // a body larger than the cap
    ConnectionLost,       // the connection closed before the whole body came
    NetworkError,         // any other network failure (`detail` holds the system's text)
    NotGuide,             // neither a ZIP archive nor an XMLTV guide (a web page, say)
    DamagedArchive,       // a ZIP archive that cannot be extracted whole
    XmlError,             // an XMLTV guide that is not well-formed (`line`, `column`)
    NoProgrammeThisWeek,  // a guide without a programme in this week
    WriteFailed,          // the week folder could not be written
    NoRequest,            // nothing to fetch: no address in the request
    Cancelled,            // stopped before it finished
};

struct FetchFailure {
    FetchReason reason = FetchReason::None;
    int status = 0;               // HttpStatus
    qint64 line = 0, column = 0;  // XmlError
    QString detail;               // NetworkError

    bool failed() const { return reason != FetchReason::None; }
    static FetchFailure Of(FetchReason r) { return FetchFailure{r, 0, 0, 0, {}}; }
};

// The short form kept in config.ini: a code word and its numbers ("http 404", "xml 12:5").
QString ReasonCode(const FetchFailure& failure);
// Reads ReasonCode's form back; an unknown code reads as NetworkError with the code as its detail.
FetchFailure ParseReasonCode(const QString& code);
// The reason in plain Chinese, for the status bar's tooltip, the schedule's hint and 设置.
QString ReasonText(const FetchFailure& failure);

// The reason the last update request of `settingsPath` failed, in Chinese; empty when the last
// request did not fail or no reason was recorded for it.
QString LastUpdateFailureText(const QString& settingsPath);
