#pragma once

#include <QMessageBox>
#include <QString>

class QCoreApplication;

// Installs Qt's own Simplified Chinese translation, which the standard dialog buttons and the
// text box's menu use, from `folder` (Qt's translations folder when empty). False when it is not
// there; the guide then names its buttons itself (StandardButtonCaption).
bool InstallQtChinese(QCoreApplication& app, const QString& folder = QString());

// A standard button's caption as the Chinese platform shows it: Qt's translation when one is
// loaded, the same words from here when none is.
QString StandardButtonCaption(QMessageBox::StandardButton button);
