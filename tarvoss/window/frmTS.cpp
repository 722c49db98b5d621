#include "window/frmTS.h"

#include "data/reminder_schedule.h"
#include "window/guide_style.h"
#include "window/lifetime.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBitmap>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace {
frmTS* g_ts = nullptr;

constexpr QRgb kWhite = 0xFFFFFFFF;

// Twips to pixels, rounding towards minus infinity so a window dragged past the left or top
// edge keeps moving in even steps.
int TwipsToPx(int twips) {
    return twips >= 0 ? twips / 15 : -((-twips + 14) / 15);
}

// The close button: a label that shows a border while pressed and clicks on a left-button
// release inside itself.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        m_pressed = true;
        setFrameStyle(QFrame::Box | QFrame::Plain);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        setFrameStyle(QFrame::NoFrame);
        const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        m_pressed = false;
        e->accept();
        if (click && onClick)
            onClick();
    }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }

private:
    bool m_pressed = false;
};

// The pop-up as assistive technology sees it: an alert whose description is the message, with
// its line breaks and without the empty lines between its parts.
class TSAccessible : public QAccessibleWidget {
public:
    explicit TSAccessible(frmTS* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) {
            QString message = static_cast<const frmTS*>(widget())->Label2->text();
            message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            message.replace(QRegularExpression(QStringLiteral("\n{2,}")), QStringLiteral("\n"));
            return message.trimmed();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* TSAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("frmTS") && object && object->isWidgetType())
        return new TSAccessible(static_cast<frmTS*>(object));
    return nullptr;
}

// Tells assistive technology that the pop-up came up or now says something else.
void AnnounceTS(frmTS* ts) {
    QAccessibleEvent changed(ts, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(ts, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// The message: plain text that wraps at the label's width, at a blank where it can and anywhere
// in a run that has none (a programme name in Latin letters or digits), so nothing is lost past
// the right edge; what does not fit below is cut off.
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The label holds a few lines; a record of megabytes is not laid out whole to show them.
        constexpr qsizetype kMaxDrawn = 4096;
        const QString shown = text().size() > kMaxDrawn ? text().left(kMaxDrawn) : text();
        p.setClipRect(contentsRect());
        p.drawText(QRectF(contentsRect()), shown, option);
    }
};
}  // namespace

QImage TSPicture() {
    QImage img(244, 158, QImage::Format_RGB32);
    img.fill(kWhite);
    QPainter p(&img);
    // No antialiasing: every pixel outside the panel stays exactly white for the mask.
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fill(0, 1, 0, 156);
    fill.setColorAt(0, QColor(255, 253, 222));
    fill.setColorAt(1, QColor(252, 238, 178));
    p.setBrush(fill);
    p.setPen(QPen(QColor(206, 176, 96), 1));
    p.drawRoundedRect(QRect(1, 1, 241, 155), 12, 12);
    p.setPen(QPen(QColor(236, 214, 150), 1));
    p.drawLine(14, 120, 229, 120);
    return img;
}

frmTS::frmTS(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_picture(TSPicture()) {
    g_ts = this;
    NotePopupOpen(true);
    static const bool accessible = [] {
        QAccessible::installFactory(TSAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("frmTS"));
    setWindowTitle(QStringLiteral("提示"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Shown without taking the focus from the program in use; a click on it moves there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::ClickFocus);
    setFixedSize(Px(WidthTwips), Px(HeightTwips));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);  // the title-bar text colour of the usual schemes
    setPalette(pal);
    setAutoFillBackground(true);

    // The colour key: exactly white pixels are neither drawn nor hit, so the corners let clicks
    // through to the window underneath.
    QImage keyed(width(), height(), QImage::Format_RGB32);
    keyed.fill(kWhite);
    QPainter(&keyed).drawImage(0, 0, m_picture);
    setMask(QBitmap::fromImage(keyed.createMaskFromColor(kWhite, Qt::MaskInColor)));

    Label2 = new MessageLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(Px(240), Px(240), Px(3135), Px(1575));
    Label2->setFont(SongtiFont(9, true));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setAttribute(Qt::WA_TransparentForMouseEvents);  // presses on it start a drag
    QPalette blue = Label2->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label2->setPalette(blue);

    auto* close = new ClickLabel(QStringLiteral("我知道了"), this);
    Label1 = close;
    Label1->setTextFormat(Qt::PlainText);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(SongtiFont(9, true));
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(red);
    Label1->setAlignment(Qt::AlignCenter);
    // Sized with its pressed border, so the border never squeezes the text.
    Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label1->adjustSize();
    Label1->setFrameStyle(QFrame::NoFrame);
    Label1->move(Px(1440), Px(1920));
    close->onClick = [this] { this->close(); };

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        ScreenWidth = screen->geometry().width() * 15;
        ScreenHeight = screen->geometry().height() * 15;
    }
    Top = ScreenHeight;
    Left = ScreenWidth - WidthTwips;
    Place();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &frmTS::Timer1_Timer);
    Timer1->start();
}

frmTS::~frmTS() {
    if (g_ts == this) {
        g_ts = nullptr;
        NotePopupOpen(false);
    }
    EndProgramIfNoWindowLeft();
}

void frmTS::Place() {
    QPoint origin;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        origin = screen->geometry().topLeft();
    move(origin + QPoint(TwipsToPx(Left), TwipsToPx(Top)));
}

void frmTS::Timer1_Timer() {
    Top -= 50;
    if (Top < ScreenHeight - HeightTwips - 300)
        Timer1->stop();
    Place();
}

void frmTS::paintEvent(QPaintEvent*) {
    QPainter(this).drawImage(0, 0, m_picture);
}

void frmTS::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    m_dragX = at.x() * 15;
    m_dragY = at.y() * 15;
    e->accept();
}

void frmTS::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (e->buttons() != Qt::LeftButton)
        return;
    // Relative to where this window was last placed, which is where the pointer was measured.
    const QPoint at = e->position().toPoint();
    Left += at.x() * 15 - m_dragX;
    Top += at.y() * 15 - m_dragY;
    Place();
}

void frmTS::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            e->accept();
            close();
            break;
        default:
            QWidget::keyPressEvent(e);
    }
}

void frmTS::closeEvent(QCloseEvent* e) {
    // Gone for ShowTS at once; the widget itself goes when the event loop deletes it.
    if (g_ts == this) {
        g_ts = nullptr;
        NotePopupOpen(false);
    }
    Timer1->stop();
    e->accept();
}

frmTS* TSWindow() {
    return g_ts;
}

QString TSMessage(const QString& record, int minutesToStart) {
    // On the date's line: the label has no room for a line more.
    QString message = TSMessage(record);
    const QString startsIn = StartsInText(minutesToStart);
    if (!startsIn.isEmpty()) {
        const qsizetype end = message.indexOf(u'\r');
        message.insert(end < 0 ? message.size() : end, QStringLiteral("  ") + startsIn);
    }
    return message;
}

QString TSMessage(const QString& record) {
    if (record.isEmpty())
        return QString();
    const QStringList f = record.split(u',');
    const QString breaks = QStringLiteral("\r\n\r\n");
    QString message = QStringLiteral("提醒日期  ") + f.at(0) + breaks;
    if (f.size() >= 2)
        message += QStringLiteral("提醒节目  ") + f.at(1) + breaks;
    if (f.size() >= 3)
        message += QStringLiteral("电 视 台  ") + f.at(2);
    return message;
}

void ShowTSText(const QString& message) {
    frmTS* ts = g_ts ? g_ts : new frmTS;
    ts->Label2->setText(message);
    ts->show();
    ts->raise();
    AnnounceTS(ts);
}

void ShowTS(const QString& record) {
    ShowTSText(TSMessage(record));
}

void ShowTS(const QString& record, int minutesToStart) {
    ShowTSText(TSMessage(record, minutesToStart));
}
