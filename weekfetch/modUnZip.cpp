#include "weekfetch/modUnZip.h"

#include "common/cp936.h"
#include "listings/weekswap.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include <zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace weekfetch {

namespace {

constexpr int kReplaceKeep = 100;
constexpr int kReplaceThis = 102;
constexpr int kReplaceNone = 104;

bool IsWidgetApp() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Names are code page 936 unless the entry says it is UTF-8. libzip hands a flagged name back
// unchanged in strict mode but converts an unflagged non-ASCII one from CP437, so the two differ
// exactly for the names we must decode ourselves.
QString EntryName(zip_t* za, zip_uint64_t index) {
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return QString();
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (strict && std::strcmp(raw, strict) == 0)
        return QString::fromUtf8(raw);
    return cp936::Decode(raw, qsizetype(std::strlen(raw)));
}

// Links, devices, pipes and folders are never created: only entries that are plain files count.
bool IsPlainFileEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    if (attributes & 0x10)  // the DOS folder bit, which Unix archivers set as well
        return false;
    if (opsys == ZIP_OPSYS_UNIX) {
        const zip_uint32_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG)
            return false;
    }
    return true;
}

class Archive {
public:
    explicit Archive(zip_t* za) : m_za(za) {}
    ~Archive() {
        if (m_za)
            zip_discard(m_za);
    }
    zip_t* get() const { return m_za; }

private:
    zip_t* m_za;
};

enum class ReadOutcome { Ok, BadData, WrongPassword, TooLarge, Cancelled };

// Unpacks one entry into `out`, adding the bytes read to `total`.
ReadOutcome ReadEntry(zip_t* za, zip_uint64_t index, const char* password, QFile& out, qint64& total,
                      const UnzipOptions& options) {
    zip_file_t* zf = password ? zip_fopen_index_encrypted(za, index, 0, password) : zip_fopen_index(za, index, 0);
    if (!zf) {
        const int err = zip_error_code_zip(zip_get_error(za));
        zip_error_clear(za);
        return err == ZIP_ER_WRONGPASSWD || err == ZIP_ER_NOPASSWD ? ReadOutcome::WrongPassword : ReadOutcome::BadData;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zf, &zip_fclose);
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer, sizeof buffer);
        if (n < 0)  // bad CRC, cut data; for an encrypted entry most often the wrong password
            return password ? ReadOutcome::WrongPassword : ReadOutcome::BadData;
        if (n == 0)
            return ReadOutcome::Ok;
        total += n;
        if (total > options.maxTotalBytes)
            return ReadOutcome::TooLarge;
        if (options.cancelled && options.cancelled())
            return ReadOutcome::Cancelled;
        if (out.write(buffer, n) != n)
            throw UnzipError(int(out.error()), QStringLiteral("Cannot write ") + out.fileName());
    }
}

void OpenOutput(QFile& out) {
    out.close();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UnzipError(int(out.error()), QStringLiteral("Cannot create ") + out.fileName());
}

// The replace question for each staged file the week already has. A file the user keeps is
// dropped from the staging folder, so the swap carries the old one over instead.
void AskBeforeReplacing(const QString& staging, const QString& target, const UnzipPrompts& prompts) {
    bool replaceNone = false;
    for (const QString& name : QDir(staging).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QFileInfo dest(target + u'/' + name);
        if (!dest.exists() || (dest.isDir() && !dest.isSymLink()))
            continue;
        int answer = kReplaceKeep;
        if (!replaceNone) {
            answer = prompts.replace ? prompts.replace(name) : UnzipReplace(name);
            if (answer == kReplaceNone) {
                replaceNone = true;
                answer = kReplaceKeep;
            }
        }
        if (answer == kReplaceKeep)
            QFile::remove(staging + u'/' + name);
    }
}

}  // namespace

QString EntryFileName(const QString& entryName) {
    const qsizetype cut = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    const QString name = entryName.mid(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return QString();
    return name;
}

int UnzipReplace(const QString& fileName) {
    if (!IsWidgetApp())
        return kReplaceThis;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("VBUnZip32 - File Already Exists!"),
                    QStringLiteral("Overwrite ") + fileName + u'?',
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);  // the name comes from the archive
    switch (box.exec()) {
        case QMessageBox::No:
            return kReplaceKeep;
        case QMessageBox::Cancel:
            return kReplaceNone;
        default:
            return kReplaceThis;
    }
}

std::optional<QString> UnzipPassword(const QString&) {
    if (!IsWidgetApp())
        return std::nullopt;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(nullptr, QGuiApplication::applicationDisplayName(),
                              QStringLiteral("Please Enter The Password!"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

int ExtractArchive(const QString& archive, const QString& target, const UnzipPrompts& prompts,
                   const UnzipOptions& options) {
    if (target.isEmpty() || QDir::isRelativePath(target))
        return kUnzipBadTarget;
    const QString cleanTarget = QDir::cleanPath(target);
    const QFileInfo targetInfo(cleanTarget);
    if (targetInfo.fileName().isEmpty())
        return kUnzipBadTarget;  // the root folder
    const bool targetExists = targetInfo.exists() || targetInfo.isSymLink();
    if (targetExists && !targetInfo.isDir())
        throw UnzipError(ENOTDIR, QStringLiteral("Not a folder: ") + cleanTarget);

    int zipError = 0;
    Archive za(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &zipError));
    if (!za.get())
        return zipError == ZIP_ER_NOENT || zipError == ZIP_ER_OPEN || zipError == ZIP_ER_NOZIP ? kUnzipNoArchive
                                                                                               : kUnzipDamaged;

    // The parent (the guide's data folder) is not made here: nothing outside the target may change.
    listings::WeekSwap staging(cleanTarget);
    if (!staging.IsValid())
        throw UnzipError(staging.ErrorNumber(), staging.ErrorText());
    const auto cancelled = [&] { return options.cancelled && options.cancelled(); };

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    qint64 total = 0;
    int extracted = 0;
    QByteArray lastPassword;  // tried first on the next encrypted entry, before asking again
    bool havePassword = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (cancelled())
            return kUnzipCancelled;
        const QString name = EntryFileName(EntryName(za.get(), zip_uint64_t(i)));
        if (name.isEmpty() || !IsPlainFileEntry(za.get(), zip_uint64_t(i)))
            continue;
        zip_stat_t st;
        if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0)
            return kUnzipDamaged;
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;

        QFile out(staging.StagingPath() + u'/' + name);
        const qint64 before = total;
        ReadOutcome outcome = ReadOutcome::WrongPassword;
        if (!encrypted) {
            OpenOutput(out);
            outcome = ReadEntry(za.get(), zip_uint64_t(i), nullptr, out, total, options);
        } else {
            bool fromCache = havePassword;
            while (outcome == ReadOutcome::WrongPassword) {
                QByteArray password;
                if (fromCache) {
                    password = lastPassword;
                    fromCache = false;
                } else {
                    const std::optional<QString> answer =
                        prompts.password ? prompts.password(name) : UnzipPassword(name);
                    if (cancelled())
                        return kUnzipCancelled;
                    if (!answer || answer->isEmpty())
                        break;  // given up
                    password = cp936::Encode(*answer);
                }
                total = before;
                OpenOutput(out);
                outcome = ReadEntry(za.get(), zip_uint64_t(i), password.constData(), out, total, options);
                if (outcome == ReadOutcome::Ok) {
                    lastPassword = password;
                    havePassword = true;
                }
            }
        }
        switch (outcome) {
            case ReadOutcome::Ok:
                ++extracted;
                break;
            // An entry given up would leave its channel missing from a week that looks complete: the
            // whole update fails and the week stays as it was.
            case ReadOutcome::WrongPassword:
                return kUnzipNoPassword;
            case ReadOutcome::BadData:
                return kUnzipDamaged;
            case ReadOutcome::TooLarge:
                return kUnzipTooLarge;
            case ReadOutcome::Cancelled:
                return kUnzipCancelled;
        }
        if (out.isOpen()) {
            out.close();
            if (out.error() != QFileDevice::NoError)
                throw UnzipError(int(out.error()), QStringLiteral("Cannot write ") + out.fileName());
        }
    }
    if (extracted == 0)
        return kUnzipNothing;

    if (targetExists && options.askBeforeReplace)
        AskBeforeReplacing(staging.StagingPath(), cleanTarget, prompts);
    const auto swapIn = [&] { return staging.SwapIn(); };
    if (cancelled() || !(options.commit ? options.commit(swapIn) : swapIn())) {
        if (cancelled() || staging.ErrorNumber() == 0)
            return kUnzipCancelled;
        throw UnzipError(staging.ErrorNumber(), staging.ErrorText());
    }
    return kUnzipOk;
}

}  // namespace weekfetch
