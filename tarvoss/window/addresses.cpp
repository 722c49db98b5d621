/*
 * Supplies the two addresses, each fixed by a macro that the build may predefine; the archive's
 * can also be replaced at run time through one shared string, read afresh on each call.
 */
#include "window/addresses.h"

#ifndef TARVOSS_ARCHIVE_URL
#define TARVOSS_ARCHIVE_URL "http://tv.vindla.net/download/zizerozi.zip"
#endif
#ifndef TARVOSS_ADS_URL
#define TARVOSS_ADS_URL "http://tv.vindla.net/ads/tarvoss_ads.htm"
#endif

namespace {
QString& ArchiveAddressOverride() {
    static QString address;
    return address;
}
}  // namespace

QString ArchiveAddress() {
    const QString& test = ArchiveAddressOverride();
    return test.isEmpty() ? QStringLiteral(TARVOSS_ARCHIVE_URL) : test;
}
void SetArchiveAddressForTests(const QString& address) {
    ArchiveAddressOverride() = address;
}
QString AdvertisementAddress() {
    return QStringLiteral(TARVOSS_ADS_URL);
}
