// weekpack: an XMLTV guide into the week the guide reads, as a server's weekly archive, straight
// into a program directory, or as channels in config.ini.

#include "download/download.h"
#include "weekpack/pack.h"
#include "common/week.h"
#include "listings/weekswap.h"
#include "listings/xmltv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;
constexpr qint64 kProgressFrom = 4 * 1024 * 1024;  // smaller guides are read before a bar would help

const char kHelp[] =
    "Usage: weekpack GUIDE --zip OUT.zip    [--week yyyy-M-d] [--tz ZONE]\n"
    "       weekpack GUIDE --into PROGRAMDIR [--week yyyy-M-d] [--tz ZONE]\n"
    "       weekpack GUIDE --channels CONFIG.ini [--group NAME]\n"
    "\n"
    "Turns an XMLTV guide into one week of the guide's listing files.\n"
    "GUIDE is a file, - for standard input, or an http(s) address; gzip is recognised by content.\n"
    "\n"
    "  --zip OUT.zip          write the weekly archive a server publishes for the updater\n"
    "  --into PROGRAMDIR      write PROGRAMDIR/kvet/<Monday>/ directly, in one swap\n"
    "  --channels CONFIG.ini  add the guide's channels that CONFIG.ini does not list yet\n"
    "  --group NAME           the channel group they go to (default XMLTV; made when missing)\n"
    "  --week yyyy-M-d        any day of the week to convert (default: this week)\n"
    "  --tz ZONE              the time zone of the listings, an IANA name such as Asia/Shanghai\n"
    "                         (default: this machine's)\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 done, 1 the guide or an output could not be read or written, 2 wrong usage.\n";

// Converts to the local 8-bit encoding and flushes at once, because the bar is drawn without a
// newline and could otherwise sit in a buffer.
void Print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// Prints and hands back the exit status, so main can report and leave in one return statement;
// Failed does the same with status 1.
int Usage(const QString& message) {
    Print(stderr, QStringLiteral("weekpack: %1\nTry 'weekpack --help'.\n").arg(message));
    return kExitUsage;
}

int Failed(const QString& message) {
    Print(stderr, QStringLiteral("weekpack: %1\n").arg(message));
    return kExitBadInput;
}

// A bar on standard error while a large guide is read, only when that is a terminal.
class ProgressBar {
public:
    // A total of 0 or less means the size is unknown: the bar is then on from the start and counts
    // megabytes instead of percent. A known size must reach kProgressFrom.
    explicit ProgressBar(qint64 total)
        : m_total(total), m_on(isatty(STDERR_FILENO) && (total <= 0 || total >= kProgressFrom)) {}
    ~ProgressBar() { Clear(); }

    // Redraws only when the displayed number changes, so frequent calls cost little output. With a
    // total of 5 MiB and 2 MiB done, percent is 40 and filled is 12, which gives 12 hash signs and
    // 18 dashes.
    void Update(qint64 done) {
        if (!m_on)
            return;
        if (m_total > 0) {
            const int percent = int(std::min<qint64>(100, done * 100 / m_total));
            if (percent == m_shown)
                return;
            m_shown = percent;
            const int filled = percent * 30 / 100;
            Print(
                stderr,
                QStringLiteral("\r[%1%2] %3%").arg(QString(filled, u'#'), QString(30 - filled, u'-')).arg(percent, 3));
        } else {
            // Whole units of 1048576 bytes, so 3500000 bytes show as 3.
            const qint64 mb = done >> 20;
            if (mb == m_shown)
                return;
            m_shown = int(mb);
            Print(stderr, QStringLiteral("\rread %1 MB").arg(mb));
        }
        m_drawn = true;
    }
    // Returns to the line start and erases to its end. Repeated calls are harmless because m_drawn
    // drops to false, so main clears before it prints a result and the destructor covers every
    // other way out.
    void Clear() {
        if (m_drawn)
            Print(stderr, QStringLiteral("\r\033[K"));
        m_drawn = false;
    }

private:
    qint64 m_total;
    bool m_on;
    bool m_drawn = false;
    // The last percent or megabyte count drawn, depending on whether the total is known; -1
    // matches neither, so the first update is drawn even at 0.
    int m_shown = -1;
};

// An empty string means the option was not given, which holds because Parse refuses empty values.
// Only group starts with a default.
struct Arguments {
    QString guide;
    QString zip, into, channels;
    QString group = QStringLiteral("XMLTV");
    QString week, tz;
};

// Empty when the arguments are sound, else what is wrong with them.
QString Parse(const QStringList& args, Arguments& a, bool& help) {
    // Parsing stops at the first help option with an empty result and the arguments unchecked, so
    // the caller has to test help before it uses the rest.
    help = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"-h" || arg == u"--help") {
            help = true;
            return QString();
        }
        QString* target = nullptr;
        if (arg == u"--zip")
            target = &a.zip;
        else if (arg == u"--into")
            target = &a.into;
        else if (arg == u"--channels")
            target = &a.channels;
        else if (arg == u"--group")
            target = &a.group;
        else if (arg == u"--week")
            target = &a.week;
        else if (arg == u"--tz")
            target = &a.tz;
        if (target) {
            // The following argument is taken as the value whatever it looks like, and the index
            // moves past it so that it is not read again as the guide. A repeated option keeps its
            // last value.
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return QStringLiteral("%1 needs a value").arg(arg);
            *target = args[++i];
            continue;
        }
        // A lone dash is no option: it falls through and becomes the guide, meaning standard
        // input.
        if (arg.startsWith(u'-') && arg != u"-")
            return QStringLiteral("unknown option %1").arg(arg);
        if (!a.guide.isEmpty())
            return QStringLiteral("one GUIDE only (%1 and %2 given)").arg(a.guide, arg);
        a.guide = arg;
    }
    if (a.guide.isEmpty())
        return QStringLiteral("no GUIDE given");
    // Counts the output modes given: none gives 0, --zip together with --into gives 2, and both
    // are refused. main relies on exactly one being set.
    const int modes = int(!a.zip.isEmpty()) + int(!a.into.isEmpty()) + int(!a.channels.isEmpty());
    if (modes != 1)
        return QStringLiteral("give one of --zip, --into and --channels");
    return QString();
}

// Decides by the scheme alone, in any letter case; a plain path has no scheme and is opened as a
// file.
bool IsWebAddress(const QString& guide) {
    const QUrl url(guide);
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

}  // namespace

// Arguments, zone and week are all checked before any input is opened, so wrong usage ends with
// status 2 and nothing read or written.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Arguments a;
    bool help = false;
    const QString wrong = Parse(app.arguments(), a, help);
    if (help) {
        Print(stdout, QString::fromLatin1(kHelp));
        return 0;
    }
    if (!wrong.isEmpty())
        return Usage(wrong);

    listings::ConvertOptions options;
    if (!a.tz.isEmpty()) {
        options.zone = QTimeZone(a.tz.toUtf8());
        if (!options.zone.isValid())
            return Usage(QStringLiteral("unknown time zone %1").arg(a.tz));
    }
    // Today is taken in the zone of the listings, not of the machine: at 20:00 UTC on a Sunday it
    // is already Monday in Asia/Shanghai, and the new week is chosen.
    QDate day = QDateTime::currentDateTime().toTimeZone(options.zone).date();
    if (!a.week.isEmpty()) {
        // An impossible date such as 2023-2-30 comes back invalid and is refused.
        day = QDate::fromString(a.week, QStringLiteral("yyyy-M-d"));
        if (!day.isValid())
            return Usage(QStringLiteral("--week wants a date as yyyy-M-d, not %1").arg(a.week));
    }
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday goes back 2 days, a Sunday
    // 6 and a Monday none.
    options.monday = day.addDays(1 - day.dayOfWeek());
    // Off for --channels, which uses only the channel names of the guide.
    options.requireProgrammes = a.channels.isEmpty();

    // The guide: standard input, a downloaded address, or a file.
    QString shownName = a.guide;
    QFile file;
    // Declared at this level because its destructor deletes the file: the download has to stay on
    // disk until the guide has been read.
    QTemporaryFile downloaded(QDir::tempPath() + QStringLiteral("/weekpack-XXXXXX"));
    if (a.guide == u"-") {
        shownName = QStringLiteral("<stdin>");
        if (!file.open(stdin, QIODevice::ReadOnly))
            return Failed(QStringLiteral("cannot read standard input"));
    } else if (IsWebAddress(a.guide)) {
        if (!downloaded.open())
            return Failed(QStringLiteral("cannot make a temporary file: ") + downloaded.errorString());
        const QString path = downloaded.fileName();
        // Closing keeps the file and its name, so the download can write to that path and it can
        // then be reopened through file.
        downloaded.close();
        if (!weekfetch::DownloadFile(a.guide, path))
            return Failed(QStringLiteral("%1: the download failed").arg(a.guide));
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return Failed(QStringLiteral("%1: %2").arg(a.guide, file.errorString()));
    } else {
        file.setFileName(a.guide);
        // The folder test comes first so that the message can say so plainly instead of depending
        // on the system's error text.
        if (QFileInfo(a.guide).isDir() || !file.open(QIODevice::ReadOnly))
            return Failed(
                QStringLiteral("cannot read %1: %2")
                    .arg(a.guide, QFileInfo(a.guide).isDir() ? QStringLiteral("a folder") : file.errorString()));
    }
    // A pipe has no size to ask for; 0 switches the bar to counting megabytes.
    ProgressBar bar(file.isSequential() ? 0 : file.size());
    // Holds a reference to bar, which therefore has to outlive every read made with these options.
    options.progress = [&bar](qint64 done) { bar.Update(done); };

    listings::ConvertError error;
    listings::WeekGuide guide;
    const QString weekName = WeekStartFor(options.monday);
    // Captures by reference and reads the counts when called, so it belongs after the guide has
    // been filled.
    const auto summary = [&](const QString& where) {
        QString text = QStringLiteral("%1: %2 channels, %3 programmes in the week of %4")
                           .arg(where)
                           .arg(guide.channels.size())
                           .arg(guide.programmesInWeek)
                           .arg(weekName);
        if (guide.malformed)
            text += QStringLiteral(", %1 malformed programmes skipped").arg(guide.malformed);
        if (guide.duplicates)
            text += QStringLiteral(", %1 duplicates dropped").arg(guide.duplicates);
        return text + u'\n';
    };

    if (!a.into.isEmpty()) {
        // The program folder must exist already, so a mistyped path is refused rather than
        // created; only the folder below it is made.
        if (!QFileInfo(a.into).isDir())
            return Failed(QStringLiteral("%1 is not a folder").arg(a.into));
        const QString kvet = KvetFolder(QDir(a.into).absolutePath());
        if (!QDir().mkpath(kvet))
            return Failed(QStringLiteral("cannot make %1").arg(kvet));
        listings::RemoveLeftoverStaging(kvet);
        const QString week = WeekFolderFor(QDir(a.into).absolutePath(), weekName);
        // The updater's own code path: the same files, the same swap.
        int errorNumber = 0;
        const listings::InstallResult result =
            listings::InstallXmltvWeek(file, week, options, error, errorNumber, {}, &guide);
        // Cleared before any outcome is printed, or the message would land on the line of the bar.
        bar.Clear();
        // A bad guide is reported under the name of the input, any other failure under the week
        // folder being written.
        if (result == listings::InstallResult::BadGuide)
            return Failed(listings::ErrorText(shownName, error));
        if (result != listings::InstallResult::Ok)
            return Failed(QStringLiteral("cannot write %1: %2").arg(week, error.message));
        Print(stdout, summary(week));
        return 0;
    }

    // The other two modes read the whole guide first and write afterwards, so a guide that fails
    // to read leaves their output untouched.
    const bool read = listings::ReadXmltv(file, options, guide, error);
    bar.Clear();
    if (!read)
        return Failed(listings::ErrorText(shownName, error));
    QString failure;
    if (!a.zip.isEmpty()) {
        if (!weekpack::WriteWeekZip(guide, a.zip, failure))
            return Failed(failure);
        Print(stdout, summary(a.zip));
        return 0;
    }
    // Reached only with --channels, since Parse let exactly one mode through.
    weekpack::ChannelsAdded added;
    if (!weekpack::AddGuideChannels(guide, a.channels, a.group, added, failure))
        return Failed(failure);
    QString text = QStringLiteral("%1: %2 channels added to group %3").arg(a.channels).arg(added.added).arg(a.group);
    if (added.known)
        text += QStringLiteral(", %1 listed already").arg(added.known);
    if (added.skipped)
        text += QStringLiteral(", %1 left out: the channel list is full").arg(added.skipped);
    Print(stdout, text + u'\n');
    return 0;
}
