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
#include <sys/statvfs.h>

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

// Unpacks one entry into `out`. `used` is what the staging folder takes so far; the entry's bytes
// count on top of it against the cap as they come.
ReadOutcome ReadEntry(zip_t* za, zip_uint64_t index, const char* password, QFile& out, qint64 used,
                      const UnzipOptions& options) {
    zip_file_t* zf = password ? zip_fopen_index_encrypted(za, index, 0, password) : zip_fopen_index(za, index, 0);
    if (!zf) {
        const int err = zip_error_code_zip(zip_get_error(za));
        zip_error_clear(za);
        return err == ZIP_ER_WRONGPASSWD || err == ZIP_ER_NOPASSWD ? ReadOutcome::WrongPassword : ReadOutcome::BadData;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zf, &zip_fclose);
    char buffer[64 * 1024];
    qint64 total = used;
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

// What a written file takes on disk: its blocks, at least its size.
qint64 DiskUse(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return std::max<qint64>(st.st_size, qint64(st.st_blocks) * 512);
}

// The space left to an ordinary user where `folder` is; -1 when unknown.
qint64 FreeSpace(const QString& folder) {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// Kept free beyond the week itself, so the swap's own folders and config.ini still fit.
constexpr qint64 kFreeReserve = 4 * 1024 * 1024;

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

namespace {

// One run of the extraction: the archive, the staging folder it fills, and what it has used.
class Extraction {
public:
    Extraction(zip_t* za, listings::WeekSwap& staging, const UnzipPrompts& prompts, const UnzipOptions& options)
        : m_za(za), m_staging(staging), m_prompts(prompts), m_options(options) {}

    bool Cancelled() const { return m_options.cancelled && m_options.cancelled(); }

    // Refuses at once an archive whose plain files say they need more than the cap or than the
    // disk has; the sizes they say are checked again as the bytes come.
    int CheckDeclaredSize(const QString& folder) const {
        qint64 declared = 0;
        const zip_int64_t count = zip_get_num_entries(m_za, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (!IsPlainFileEntry(m_za, zip_uint64_t(i)) || zip_stat_index(m_za, zip_uint64_t(i), 0, &st) != 0 ||
                !(st.valid & ZIP_STAT_SIZE))
                continue;
            declared += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(1) << 50));
        }
        if (declared > m_options.maxTotalBytes)
            return kUnzipTooLarge;
        CheckFreeSpace(folder, declared);
        return kUnzipOk;
    }

    // Unpacks every entry into the staging folder: kUnzipOk, or why not.
    int ExtractAll() {
        const zip_int64_t count = zip_get_num_entries(m_za, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (Cancelled())
                return kUnzipCancelled;
            const int result = ExtractEntry(zip_uint64_t(i));
            if (result != kUnzipOk)
                return result;
        }
        return m_extracted == 0 ? kUnzipNothing : kUnzipOk;
    }

    static void CheckFreeSpace(const QString& folder, qint64 needed) {
        const qint64 free = FreeSpace(folder);
        if (free >= 0 && free < needed + kFreeReserve)
            throw UnzipError(ENOSPC, QStringLiteral("Not enough free space in %1: %2 MB needed, %3 MB free")
                                         .arg(folder)
                                         .arg((needed + kFreeReserve + 999999) / 1000000)
                                         .arg(free / 1000000));
    }

private:
    int ExtractEntry(zip_uint64_t index) {
        const QString name = EntryFileName(EntryName(m_za, index));
        if (name.isEmpty() || !IsPlainFileEntry(m_za, index))
            return kUnzipOk;
        zip_stat_t st;
        if (zip_stat_index(m_za, index, 0, &st) != 0)
            return kUnzipDamaged;
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;

        QFile out(m_staging.StagingPath() + u'/' + name);
        // A name the archive holds twice replaces the earlier file: its room is freed.
        m_used -= DiskUse(out.fileName());
        ReadOutcome outcome = ReadOutcome::WrongPassword;
        if (!encrypted) {
            OpenOutput(out);
            outcome = ReadEntry(m_za, index, nullptr, out, m_used, m_options);
        } else {
            outcome = ReadEncrypted(index, name, out);
        }
        switch (outcome) {
            case ReadOutcome::Ok:
                ++m_extracted;
                break;
            // An entry given up would leave its channel missing from a week that looks complete: the
            // whole update fails and the week stays as it was.
            case ReadOutcome::WrongPassword:
                return Cancelled() ? kUnzipCancelled : kUnzipNoPassword;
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
        // The staging folder's whole size counts, blocks included: many small files take far
        // more room than their bytes.
        m_used += DiskUse(out.fileName());
        return m_used > m_options.maxTotalBytes ? kUnzipTooLarge : kUnzipOk;
    }

    // The remembered password first, then the user's answers until one fits or they give up.
    ReadOutcome ReadEncrypted(zip_uint64_t index, const QString& name, QFile& out) {
        ReadOutcome outcome = ReadOutcome::WrongPassword;
        bool fromCache = m_havePassword;
        while (outcome == ReadOutcome::WrongPassword) {
            QByteArray password;
            if (fromCache) {
                password = m_lastPassword;
                fromCache = false;
            } else {
                const std::optional<QString> answer =
                    m_prompts.password ? m_prompts.password(name) : UnzipPassword(name);
                if (Cancelled() || !answer || answer->isEmpty())
                    return ReadOutcome::WrongPassword;  // given up
                password = cp936::Encode(*answer);
            }
            OpenOutput(out);
            outcome = ReadEntry(m_za, index, password.constData(), out, m_used, m_options);
            if (outcome == ReadOutcome::Ok) {
                m_lastPassword = password;
                m_havePassword = true;
            }
        }
        return outcome;
    }

    zip_t* m_za;
    listings::WeekSwap& m_staging;
    const UnzipPrompts& m_prompts;
    const UnzipOptions& m_options;
    qint64 m_used = 0;  // what the staging folder's files take on disk
    int m_extracted = 0;
    QByteArray m_lastPassword;  // tried first on the next encrypted entry, before asking again
    bool m_havePassword = false;
};

}  // namespace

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
    Extraction extraction(za.get(), staging, prompts, options);
    if (const int declared = extraction.CheckDeclaredSize(targetInfo.absolutePath()); declared != kUnzipOk)
        return declared;
    if (const int result = extraction.ExtractAll(); result != kUnzipOk)
        return result;

    if (targetExists && options.askBeforeReplace)
        AskBeforeReplacing(staging.StagingPath(), cleanTarget, prompts);
    // The swap itself needs little room (links), but never the last of it.
    Extraction::CheckFreeSpace(targetInfo.absolutePath(), 0);
    const auto swapIn = [&] { return staging.SwapIn(); };
    if (extraction.Cancelled() || !(options.commit ? options.commit(swapIn) : swapIn())) {
        if (extraction.Cancelled() || staging.ErrorNumber() == 0)
            return kUnzipCancelled;
        throw UnzipError(staging.ErrorNumber(), staging.ErrorText());
    }
    return kUnzipOk;
}

}  // namespace weekfetch
