#pragma once

#include <QImage>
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

    static constexpr int WidthTwips = 3675;   // 245 px
    static constexpr int HeightTwips = 2385;  // 159 px

    QLabel* Label1 = nullptr;  // "我知道了", closes the window
    QLabel* Label2 = nullptr;  // the message
    QTimer* Timer1 = nullptr;  // the slide, 10 ms

    // The window's place on the primary screen in twips; kept whole so 50-twip steps add up.
    int Left = 0;
    int Top = 0;
    int ScreenWidth = 0;  // the primary screen, taskbar included, in twips
    int ScreenHeight = 0;

    void Timer1_Timer();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Place();

    QImage m_picture;
    int m_dragX = 0;  // the drag origin, twips relative to the window
    int m_dragY = 0;
};

// The pale-yellow rounded panel, 244 × 158: pure white on its outermost pixels and outside the
// rounded corners, which the window's mask cuts away.
QImage TSPicture();

// The one pop-up, or nullptr when none is open.
frmTS* TSWindow();

// The pop-up's message for a ReminderRecord; with a start still ahead, "N 分钟后开始" after the
// date.
QString TSMessage(const QString& record);
QString TSMessage(const QString& record, int minutesToStart);

// Shows the record in the pop-up, creating it below the screen's bottom-right corner when needed.
// The pop-up takes no focus from the program in use; once the user moves to it, Escape or Return
// closes it as "我知道了" does. Assistive technology hears it as an alert with the message.
void ShowTS(const QString& record);
void ShowTS(const QString& record, int minutesToStart);
// The same pop-up with a message of its own (the digest of missed reminders).
void ShowTSText(const QString& message);
