#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The reminder pop-up: a borderless, topmost panel that slides up at the bottom-right corner of
// the screen. There is only ever one; ShowTS creates it when it does not exist.
class frmTS : public QWidget {
    Q_OBJECT
public:
    explicit frmTS(QWidget* parent = nullptr);
    ~frmTS() override;

    QLabel* Label1 = nullptr;  // "我知道了", closes the window
    QLabel* Label2 = nullptr;  // the message
    QTimer* Timer1 = nullptr;  // the slide, 10 ms

    void Timer1_Timer();
};

// The one pop-up, or nullptr when none is open.
frmTS* TSWindow();

// The pop-up's message for a ReminderRecord.
QString TSMessage(const QString& record);

// Shows the record in the pop-up, creating it below the screen's bottom-right corner when needed.
void ShowTS(const QString& record);
