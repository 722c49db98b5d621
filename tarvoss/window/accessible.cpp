#include "window/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

class AccessibleOption : public QAccessibleWidget {
public:
    explicit AccessibleOption(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text();
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && button()->isEnabled())
            button()->click();  // as a click: the pair's handler runs
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* GuideRoles(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("OptionPushButton"))
        return new AccessibleOption(static_cast<QAbstractButton*>(object));
    // The main window: a plain widget to Qt, which would call it a filler.
    if (className == QLatin1String("frmMain"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(GuideRoles);
        return true;
    }();
    Q_UNUSED(installed);
}

OptionPushButton* OptionPushButton::Create(const QString& caption, QWidget* parent) {
    auto* b = new OptionPushButton;
    b->setParent(parent);
    b->setText(caption);
    b->setAccessibleName(caption);
    return b;
}

void SetPanelAccessibleText(QLabel* panel, const QString& purpose, const QString& text) {
    // Ends of long lines are cut as the panel cuts them; the name is for hearing, not for reading.
    const QString name = text.isEmpty() ? purpose : purpose + QStringLiteral("：") + text.left(200);
    if (panel->accessibleName() != name)
        panel->setAccessibleName(name);  // sends the name's change to assistive technology
}
