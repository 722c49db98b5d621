/*
 * Builds the fonts, icon and option buttons of the guide's window and turns twip layout figures
 * into pixel geometry. Each function stands alone, except that OptionButton takes its font from
 * SongtiFont.
 */
#include "window/guide_style.h"

#include "window/accessible.h"
#include "window/program_icon.h"

#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace {
// Han characters drawn with Simplified Chinese shapes whatever the locale says.
const QStringList kChineseFamilies = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
const QStringList kDefaultFamilies = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")};
}  // namespace

QFont DefaultGuideFont() {
    QFont f;
    f.setFamilies(kDefaultFamilies);
    f.setPointSizeF(9);
    return f;
}

QFont SongtiFont(double pointSize, bool bold) {
    QFont f;
    f.setFamilies(kChineseFamilies);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

QIcon ProgramIcon() {
    QIcon icon;
    // One pixmap per size lets QIcon pick a near match instead of scaling a single image.
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

void Place(QWidget* w, int left, int top, int width, int height) {
    // Each value is truncated by itself, so edges can differ by a pixel: left 25 and width 20 end
    // at 1 + 1 = 2, while Px(45) is 3.
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QPushButton* OptionButton(const QString& name, const QString& caption, QWidget* parent) {
    QPushButton* b = OptionPushButton::Create(caption, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setFont(SongtiFont(11.25));
    // Without ClickFocus, a mouse click leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
