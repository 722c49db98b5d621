#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// Extraction of the weekly archive into the week folder.
//
// Every entry lands as a plain file directly in the target folder (its folder part dropped,
// names "", "." and ".." skipped, links, devices and folders never created); existing files are
// replaced, and files of the week that the archive does not hold are kept. The archive is unpacked
// into a hidden staging folder beside the target first, completed with the week's other files and
// swapped into place in one step only when every entry came out whole, so a damaged archive, an
// entry given up or a crash at any instant leaves the target exactly as it was.
namespace weekfetch {

// Results of ExtractArchive: 0 is success, anything else a failure.
enum UnzipResult {
    kUnzipOk = 0,
    kUnzipDamaged = 3,      // bad CRC, truncated data, unreadable entry
    kUnzipNoArchive = 9,    // missing file, or not a ZIP archive
    kUnzipBadTarget = 10,   // empty or relative target folder
    kUnzipNothing = 11,     // the archive holds no file to extract
    kUnzipTooLarge = 50,    // more data than the size cap
    kUnzipCancelled = 80,   // stopped by the caller
    kUnzipNoPassword = 82,  // an encrypted entry whose password was given up
};

// An error outside the archive: the library could not work or the target could not be written.
class UnzipError : public std::exception {
public:
    UnzipError(int errorNumber, QString errorDescription)
        : number(errorNumber), description(std::move(errorDescription)), m_what(description.toLocal8Bit()) {}
    const char* what() const noexcept override { return m_what.constData(); }

    int number;
    QString description;
    QString source = QStringLiteral("CodeModule::VBUnzip");

private:
    QByteArray m_what;
};

// The questions the extraction may ask. Empty functions take the real dialogs.
struct UnzipPrompts {
    // The password for an encrypted entry; empty or no answer gives up that entry.
    std::function<std::optional<QString>(const QString& entryName)> password;
    // Asked for a file that already exists when askBeforeReplace is set: 102 replace, 100 keep,
    // 104 replace no file from now on.
    std::function<int(const QString& fileName)> replace;
};

struct UnzipOptions {
    bool askBeforeReplace = false;           // the updater never asks: files are replaced
    qint64 maxTotalBytes = qint64(1) << 30;  // cap on the bytes extracted, counted as read
    // Asked between entries and between reads: true stops the extraction, the week untouched.
    std::function<bool()> cancelled;
    // Runs the final swap (`swapIn`, true when the new week is in place), so a caller can make it
    // and its own report of the outcome one step that nothing interrupts. Returning false without
    // calling it cancels.
    std::function<bool(const std::function<bool()>& swapIn)> commit;
};

int ExtractArchive(const QString& archive, const QString& target, const UnzipPrompts& prompts = {},
                   const UnzipOptions& options = {});

// The real dialogs behind UnzipPrompts.
int UnzipReplace(const QString& fileName);
std::optional<QString> UnzipPassword(const QString& entryName);

// The file name an entry name lands as, or empty when the entry is skipped.
QString EntryFileName(const QString& entryName);

}  // namespace weekfetch
