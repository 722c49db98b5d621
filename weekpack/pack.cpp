/*
 * Turns a converted week into either a ZIP archive with one entry per channel or new channel
 * entries in a settings file. The two functions share no state; each takes the guide read-only and
 * returns false with a text in error when it fails. Both gather their work first and write at the
 * end, the archive in zip_close and the settings in a single WriteSettings call, so an earlier
 * failure leaves the output file as it was.
 */
#include "weekpack/pack.h"

#include "common/cp936.h"
#include "common/settings.h"

#include <QFile>
#include <QSet>

#include <zip.h>

#include <sys/stat.h>

#include <ctime>

namespace weekpack {

namespace {
// Cap on the num value of both lists; as entries count from 0, the highest key written here is
// 32766.
constexpr int kMaxCount = 32767;

QString ZipErrorText(zip_t* za) {
    return QString::fromLocal8Bit(zip_strerror(za));
}
}  // namespace

bool WriteWeekZip(const listings::WeekGuide& guide, const QString& path, QString& error) {
    int code = 0;
    // ZIP_TRUNCATE ignores the contents of an existing archive, but the file on disk is not
    // replaced before zip_close.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return false;
    }
    // libzip reads the buffers at zip_close: they live until then.
    QList<QByteArray> bodies;
    bodies.reserve(guide.channels.size());
    const time_t now = std::time(nullptr);
    for (int i = 0; i < guide.channels.size(); ++i) {
        bodies.append(guide.ListingBytes(i));
        const QByteArray& body = bodies.last();
        // The final 0 leaves the bytes owned by bodies, so libzip does not free them.
        zip_source_t* src = zip_source_buffer(za, body.constData(), zip_uint64_t(body.size()), 0);
        // Declared as the legacy code page, libzip stores the bytes as given and sets no UTF-8 flag.
        const QByteArray name = cp936::Encode(guide.channels[i].fileName);
        const zip_int64_t index = src ? zip_file_add(za, name.constData(), src, ZIP_FL_ENC_CP437) : -1;
        // A successful zip_file_add takes over the source; after a failure it is still ours to
        // free. A name already in the archive also fails here, as overwriting is not requested.
        if (index < 0) {
            if (src)
                zip_source_free(src);
            // The text is taken before zip_discard, which frees the handle it comes from.
            error = QStringLiteral("cannot add %1: %2").arg(guide.channels[i].fileName, ZipErrorText(za));
            zip_discard(za);
            return false;
        }
        // The Unix mode sits in the upper 16 bits: 0100644 is 0x81A4 and becomes 0x81A40000, a
        // regular file.
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFREG | 0644) << 16);
        zip_file_set_mtime(za, zip_uint64_t(index), now, 0);
    }
    if (zip_close(za) != 0) {
        error = QStringLiteral("cannot write %1: %2").arg(path, ZipErrorText(za));
        // A failed zip_close leaves the handle open, so it still has to be discarded.
        zip_discard(za);
        return false;
    }
    return true;
}

bool AddGuideChannels(const listings::WeekGuide& guide, const QString& configPath, const QString& group,
                      ChannelsAdded& result, QString& error) {
    result = ChannelsAdded();
    const QString groupsSection = QStringLiteral("0");
    const QString channelsSection = QStringLiteral("1");
    const QString num = QStringLiteral("num");
    const int groupCount = ToCount(ReadSetting(groupsSection, num, QStringLiteral("0"), configPath));
    const int channelCount = ToCount(ReadSetting(channelsSection, num, QStringLiteral("0"), configPath));

    // One key list serves both sections: with 2 groups and 5 channels it holds 0 to 4, and the
    // groups take the first two.
    QStringList keys;
    for (int i = 0; i < std::max(groupCount, channelCount); ++i)
        keys.append(QString::number(i));
    const QStringList groups = ReadSettingValues(groupsSection, keys.mid(0, groupCount), QString(), configPath);
    const QStringList channels = ReadSettingValues(channelsSection, keys.mid(0, channelCount), QString(), configPath);

    // The guide shows a channel by the field after the group number, up to the next comma.
    QSet<QString> known;
    for (const QString& entry : channels)
        known.insert(entry.section(u',', 1, 1).trimmed());

    QList<SettingWrite> writes;
    // The position in the list doubles as the group number; the comparison is exact, including
    // letter case.
    int groupIndex = int(groups.indexOf(group));
    if (groupIndex < 0) {
        if (groupCount >= kMaxCount) {
            error = QStringLiteral("section [0] of %1 holds no more groups").arg(configPath);
            return false;
        }
        groupIndex = groupCount;
        writes.append({groupsSection, QString::number(groupIndex), group});
        writes.append({groupsSection, num, QString::number(groupCount + 1)});
        result.groupCreated = true;
    }
    int next = channelCount;
    for (const listings::WeekChannel& channel : guide.channels) {
        // The name the guide's lookup takes to the channel's own listing file; it holds no comma,
        // so the guide reads it back whole.
        const QString& name = channel.listedName;
        // Tested before the limit, so a listed name counts as known even when the list is full.
        if (known.contains(name)) {
            ++result.known;
            continue;
        }
        if (next >= kMaxCount) {
            ++result.skipped;
            continue;
        }
        // Remembered at once, so a name that occurs twice in the guide is added only once.
        known.insert(name);
        // With 10 channels listed and group 2, the first new one becomes key 10 with the value
        // "2," and its name.
        writes.append({channelsSection, QString::number(next++), QString::number(groupIndex) + u',' + name});
        ++result.added;
    }
    // Also drops a queued new group, so no empty group is created when every channel is known or
    // skipped.
    if (result.added == 0) {
        result.groupCreated = false;
        return true;  // nothing to add: config.ini is left as it is
    }
    writes.append({channelsSection, num, QString::number(next)});
    if (!WriteSettings(configPath, writes)) {
        error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    return true;
}

}  // namespace weekpack
