/*
 * Shows one programme as plain text, in a view that can stand in any parent and in a dialog
 * wrapped around such a view. Show clears everything first and then fills the parts it has text
 * for; parts left empty stay hidden, so nothing of the previous programme remains. ShowProgramme
 * fills the view before it brings the dialog up, and can be called again while the dialog is open.
 */
#include "window/details_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* objectName, const QString& accessibleName) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(objectName));
    l->setAccessibleName(accessibleName);
    l->setTextFormat(Qt::PlainText);  // text from the guide's files, never markup
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must come after the interaction flags, because setting those makes QLabel choose a focus
    // policy of its own, which would take the label out of the Tab order.
    l->setFocusPolicy(Qt::StrongFocus);
    return l;
}

// A hidden label takes no room in the layout and is no Tab stop, so empty parts leave no gap.
void SetShown(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QString FlagsText(const ProgrammeDetails& d) {
    QStringList flags;
    if (d.isNew)
        flags << QStringLiteral("新节目");
    if (d.premiere)
        flags << QStringLiteral("首播");
    if (d.previouslyShown)
        flags << QStringLiteral("重播");
    if (!d.rating.isEmpty())
        flags << QStringLiteral("分级：%1").arg(d.rating);
    if (!d.starRating.isEmpty())
        flags << QStringLiteral("评分：%1").arg(d.starRating);
    return flags.join(QStringLiteral("　"));
}

}  // namespace

DetailsView::DetailsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DetailsView"));
    setAccessibleName(QStringLiteral("节目详情"));
    timeLabel = MakeLabel(this, "lblDetailsTime", QStringLiteral("播出时间"));
    titleLabel = MakeLabel(this, "lblDetailsTitle", QStringLiteral("节目名称"));
    QFont big = titleLabel->font();
    big.setBold(true);
    // A 10 point font becomes 12.5 points.
    big.setPointSizeF(big.pointSizeF() * 1.25);
    titleLabel->setFont(big);
    subTitleLabel = MakeLabel(this, "lblDetailsSubTitle", QStringLiteral("副标题"));
    episodeLabel = MakeLabel(this, "lblDetailsEpisode", QStringLiteral("集数"));
    categoriesLabel = MakeLabel(this, "lblDetailsCategories", QStringLiteral("类别"));
    flagsLabel = MakeLabel(this, "lblDetailsFlags", QStringLiteral("节目标记"));
    descriptionText = new QPlainTextEdit(this);
    descriptionText->setObjectName(QStringLiteral("txtDetailsDescription"));
    descriptionText->setAccessibleName(QStringLiteral("节目简介"));
    descriptionText->setReadOnly(true);
    descriptionText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the next control, so the keyboard does not get stuck in the description.
    descriptionText->setTabChangesFocus(true);

    auto* layout = new QVBoxLayout(this);
    // This order, not the order of creation, sets the positions: the title stands above the time.
    for (QWidget* w : {static_cast<QWidget*>(titleLabel), static_cast<QWidget*>(timeLabel),
                       static_cast<QWidget*>(subTitleLabel), static_cast<QWidget*>(episodeLabel),
                       static_cast<QWidget*>(categoriesLabel), static_cast<QWidget*>(flagsLabel)})
        layout->addWidget(w);
    // The stretch gives spare height to the description.
    layout->addWidget(descriptionText, 1);
    Clear();
}

void DetailsView::Clear() {
    for (QLabel* l : {timeLabel, titleLabel, subTitleLabel, episodeLabel, categoriesLabel, flagsLabel})
        SetShown(l, QString());
    descriptionText->clear();
    descriptionText->setVisible(false);
}

// The title is the one from the details if there is one; otherwise a line without a start time
// appears whole, and a line with one shows its own title.
void DetailsView::Show(const ProgrammeInfo& info) {
    // Needed before the early return below: a line without details would otherwise keep the last
    // programme's description and flags.
    Clear();
    const std::optional<ProgrammeDetails>& d = info.details;
    QString time = TimeRangeText(info);
    // For 5 March the time text gets "3月5日 " in front. Without a valid date it stays bare, and an
    // empty time gets no date, so its label stays hidden.
    if (info.date.isValid() && !time.isEmpty())
        time = QStringLiteral("%1月%2日 %3").arg(info.date.month()).arg(info.date.day()).arg(time);
    SetShown(timeLabel, time);
    // A line that is no programme (a heading, a note) is shown as it is.
    SetShown(titleLabel, d && !d->title.isEmpty() ? d->title : info.start.isEmpty() ? info.line : info.title);
    if (!d)
        return;
    SetShown(subTitleLabel, d->subTitle);
    SetShown(episodeLabel, EpisodeText(d->episodeNs, d->episodeOnscreen));
    // Two categories read "类别：新闻、体育"; with none, even the caption is dropped, so the label is
    // hidden.
    SetShown(categoriesLabel, d->categories.isEmpty()
                                  ? QString()
                                  : QStringLiteral("类别：%1").arg(d->categories.join(QStringLiteral("、"))));
    SetShown(flagsLabel, FlagsText(*d));
    descriptionText->setPlainText(d->description);
    descriptionText->setVisible(!d->description.isEmpty());
}

DetailsWindow::DetailsWindow(QWidget* parent) : QDialog(parent), m_view(new DetailsView(this)) {
    setObjectName(QStringLiteral("frmDetails"));
    setWindowTitle(QStringLiteral("节目详情"));
    setAccessibleName(QStringLiteral("节目详情"));
    setModal(false);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("cmdDetailsClose"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    // As the default button it is pressed by Return, so the key that opened the window can also
    // close it.
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // Set only at construction, so a size the user gives the window lasts from one programme to
    // the next.
    resize(420, 320);
}

void DetailsWindow::ShowProgramme(const ProgrammeInfo& info) {
    m_view->Show(info);
    // An empty title in `info` gives the plain caption; otherwise the title from the details is
    // preferred to the one in the line.
    setWindowTitle(info.title.isEmpty()
                       ? QStringLiteral("节目详情")
                       : QStringLiteral("节目详情 - %1")
                             .arg(info.details && !info.details->title.isEmpty() ? info.details->title : info.title));
    show();
    // show() does nothing for a window that is already visible, so raising and activating bring it
    // forward from behind others.
    raise();
    activateWindow();
    // Puts the focus back on the button at each call, wherever it was left in the view.
    m_close->setFocus();
}
