/*
 * Supplies Chinese wording for Qt's standard buttons, from Qt's own catalogue when it can be
 * loaded and otherwise from a small built-in table.
 */
#include "window/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtChinese(QCoreApplication& app, const QString& folder) {
    // The application owns the translator, which must outlive this call to stay in use; on failure
    // it is deleted at once.
    auto* translator = new QTranslator(&app);
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), from) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QString StandardButtonCaption(QMessageBox::StandardButton button) {
    // The toolkit's own words for the buttons and what its Simplified Chinese translation makes
    // of them.
    struct Caption {
        QMessageBox::StandardButton button;
        const char* english;
        const char16_t* chinese;
    };
    static constexpr Caption kCaptions[] = {
        {QMessageBox::Ok, "OK", u"确定"},
        {QMessageBox::Cancel, "Cancel", u"取消"},
        {QMessageBox::Yes, "&Yes", u"是(&Y)"},
        {QMessageBox::No, "&No", u"否(&N)"},
    };
    for (const Caption& c : kCaptions) {
        if (c.button != button)
            continue;
        const QString translated = QCoreApplication::translate("QPlatformTheme", c.english);
        // translate() returns the source text when it finds no translation, so an unchanged
        // caption selects the built-in one. Buttons outside the table get an empty string.
        return translated != QLatin1String(c.english) ? translated : QString::fromUtf16(c.chinese);
    }
    return QString();
}
