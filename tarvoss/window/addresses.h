#pragma once

#include <QString>

// The guide's settings of the build: where the weekly archive and the advertisement page are.
QString ArchiveAddress();
// Tests point the guide at their own archive server; an empty address restores the built-in one.
void SetArchiveAddressForTests(const QString& address);
QString AdvertisementAddress();
