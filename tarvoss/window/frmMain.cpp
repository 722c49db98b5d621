#include "window/frmMain.h"

#include "window/daytabs.h"
#include "window/desktop.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "window/program_icon.h"
#include "common/settings.h"
#include "common/week.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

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

namespace {
// Han characters drawn with Simplified Chinese shapes whatever the locale says.
const QStringList kChineseFamilies = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
const QStringList kDefaultFamilies = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")};

void Place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QPushButton* OptionButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setFont(SongtiFont(11.25));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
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
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

frmMain::frmMain(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ProgramDir(programDir),
      UpdaterFile(programDir + QStringLiteral("/weekfetch.dll")) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vindla"));
    setWindowIcon(ProgramIcon());
    setFont(DefaultGuideFont());
    setFixedSize(Px(12960), Px(9615));
    BuildControls();
    ConnectHandlers();
    InstallKeyboard();
    StartSplash();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls() {
    timDownLoad = new QTimer(this);
    timDownLoad->setObjectName(QStringLiteral("timDownLoad"));
    timDownLoad->setInterval(1000);

    timTime = new QTimer(this);
    timTime->setObjectName(QStringLiteral("timTime"));
    timTime->setInterval(59000);

    SB = new QStatusBar(this);
    SB->setObjectName(QStringLiteral("SB"));
    SB->setSizeGripEnabled(false);
    Place(SB, 0, 9240, 12960, 375);
    const int panelWidths[2] = {2880, 5000};
    for (int i = 0; i < 2; ++i) {
        SBPanel[i] = new QLabel(SB);
        SBPanel[i]->setObjectName(QStringLiteral("SBPanel%1").arg(i + 1));
        SBPanel[i]->setFixedWidth(Px(panelWidths[i]));
        SBPanel[i]->setFrameShape(QFrame::Panel);
        SBPanel[i]->setFrameShadow(QFrame::Sunken);
        SBPanel[i]->setTextFormat(Qt::PlainText);  // channel names and programme lines are text, not markup
        SB->addWidget(SBPanel[i]);
    }

    Frame2 = new QWidget(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Place(Frame2, 9480, 960, 3255, 375);
    opt1[0] = OptionButton(QStringLiteral("opt1(0)"), QStringLiteral("提醒"), Frame2);
    Place(opt1[0], 0, 0, 855, 375);
    cmdHide = new QPushButton(QStringLiteral("隐藏"), Frame2);
    cmdHide->setObjectName(QStringLiteral("cmdHide"));
    Place(cmdHide, 1200, 0, 855, 375);
    opt1[1] = OptionButton(QStringLiteral("opt1(1)"), QStringLiteral("搜索"), Frame2);
    Place(opt1[1], 2400, 0, 855, 375);
    opt1Group = new QButtonGroup(this);
    opt1Group->addButton(opt1[0], 0);
    opt1Group->addButton(opt1[1], 1);

    Frame1 = new QWidget(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Place(Frame1, 240, 960, 2055, 375);
    opt[0] = OptionButton(QStringLiteral("opt(0)"), QStringLiteral("所有"), Frame1);
    Place(opt[0], 0, 0, 855, 375);
    opt[1] = OptionButton(QStringLiteral("opt(1)"), QStringLiteral("收藏"), Frame1);
    Place(opt[1], 1200, 0, 855, 375);
    optGroup = new QButtonGroup(this);
    optGroup->addButton(opt[0], 0);
    optGroup->addButton(opt[1], 1);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Place(Picture1, 12120, 9480, 375, 615);
    Picture1->hide();

    lstTV = new ListBox(false, this);
    lstTV->setObjectName(QStringLiteral("lstTV"));
    Place(lstTV, 2640, 1440, 6495, 7620);
    lstTV->SetDragSource(true);

    TabStrip1 = new QWidget(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    Place(TabStrip1, 2520, 960, 6735, 8295);
    TabBar = new DayTabs(TabStrip1);
    TabBar->setObjectName(QStringLiteral("TabStrip1Tabs"));
    TabBar->setFont(SongtiFont(11.25));
    TabBar->setExpanding(false);
    TabBar->setUsesScrollButtons(false);
    TabBar->setDrawBase(false);
    TabBar->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 4px; min-width: 40px; }"));
    TabBar->addTab(QStringLiteral("本周"));
    for (int d = 0; d < 7; ++d)
        TabBar->addTab(::DayNames().at(d));
    TabBar->setGeometry(0, 0, TabStrip1->width(), TabBar->sizeHint().height());
    auto* page = new QFrame(TabStrip1);
    page->setFrameShape(QFrame::StyledPanel);
    page->setGeometry(0, TabBar->height() - 1, TabStrip1->width(), TabStrip1->height() - TabBar->height() + 1);
    page->lower();

    TVList = new ChannelTree(this);
    TVList->setObjectName(QStringLiteral("TVList"));
    Place(TVList, 120, 1320, 2295, 7815);

    lstSC = new ListBox(false, this);
    lstSC->setObjectName(QStringLiteral("lstSC"));
    Place(lstSC, 120, 1320, 2295, 7800);

    webads = new QWidget(this);
    webads->setObjectName(QStringLiteral("webads"));
    Place(webads, 0, 0, 13560, 900);
    desktop().PrepareWebViewHost(webads);

    lstTX = new ListBox(true, this);
    lstTX->setObjectName(QStringLiteral("lstTX"));
    Place(lstTX, 9360, 1320, 3495, 7800);
    lstTX->SetDropTarget(true);

    lstSL = new ListBox(false, this);
    lstSL->setObjectName(QStringLiteral("lstSL"));
    Place(lstSL, 9360, 1320, 3495, 7260);

    txtSL = new QLineEdit(this);
    txtSL->setObjectName(QStringLiteral("txtSL"));
    Place(txtSL, 9360, 8640, 2415, 390);

    cmdSL = new QPushButton(QStringLiteral("搜索节目"), this);
    cmdSL->setObjectName(QStringLiteral("cmdSL"));
    cmdSL->setAutoDefault(false);
    Place(cmdSL, 12000, 8640, 855, 375);

    // A control higher in the layout table lies above the ones below it.
    const QList<QWidget*> topToBottom = {SB,    Frame2, Frame1, Picture1, lstTV, TabStrip1, TVList,
                                         lstSC, webads, lstTX,  lstSL,    txtSL, cmdSL};
    for (auto it = topToBottom.crbegin(); it != topToBottom.crend(); ++it)
        (*it)->raise();
}

void frmMain::ConnectHandlers() {
    connect(cmdHide, &QPushButton::clicked, this, &frmMain::cmdHide_Click);
    connect(TabBar, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
    // A click on the tab that is already selected is a click too (it may rebuild for a new channel).
    connect(TabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == TabBar->currentIndex())
            TabStrip1_Click();
    });
    connect(optGroup, &QButtonGroup::idClicked, this, &frmMain::opt_Click);
    connect(opt1Group, &QButtonGroup::idClicked, this, &frmMain::opt1_Click);
    connect(TVList, &ChannelTree::MouseUp, this, &frmMain::TVList_MouseUp);
    connect(lstSC, &ListBox::Click, this, &frmMain::lstSC_Click);
    connect(lstSC, &ListBox::MouseUp, this, &frmMain::lstSC_MouseUp);
    connect(cmdSL, &QPushButton::clicked, this, &frmMain::cmdSL_Click);
    connect(lstSL, &ListBox::DblClick, this, &frmMain::lstSL_DblClick);
    connect(lstSL, &ListBox::MouseUp, this, &frmMain::lstSL_MouseUp);
    connect(lstTV, &ListBox::MouseUp, this, &frmMain::lstTV_MouseUp);
    connect(lstTX, &ListBox::DragDrop, this, &frmMain::lstTX_DragDrop);
    connect(lstTX, &ListBox::MouseUp, this, &frmMain::lstTX_MouseUp);
    connect(lstTX, &ListBox::DblClick, this, &frmMain::lstTX_DblClick);
    connect(timTime, &QTimer::timeout, this, &frmMain::timTime_Timer);
    connect(timDownLoad, &QTimer::timeout, this, &frmMain::timDownLoad_Timer);
}

void frmMain::StartSplash() {
    SplashProcess = desktop().StartProgram(ProgramDir + QStringLiteral("/orrinsplash.dll"));
}

void frmMain::EndSplash() {
    if (SplashProcess)
        desktop().EndProgram(SplashProcess);
    SplashProcess = 0;
}

void frmMain::Form_Load() {
    if (m_loaded)
        return;
    m_loaded = true;
    const QDate today = desktop().Now().date();
    SettingsPath = ProgramDir + QStringLiteral("/config.ini");  // 1
    DayNames = ::DayNames();                                    // 2
    CurrentTab = CurrentTabFor(today);                          // 3
    ShownChannel = -1;                                          // 4
    QDir().mkpath(KvetFolder(ProgramDir));                      // 5
    WeekStart = WeekStartFor(today);                            // 6
    WeekFolder = WeekFolderFor(ProgramDir, WeekStart);          // 7
    FillChannelTree();                                          // 8
    LoadFavourites();                                           // 9
    LoadReminders();                                            // 10
    AddTrayIcon();                                              // 11
    opt1[0]->setChecked(true);                                  // 12
    opt1_Click(0);
    {                                        // 13: not a click;
        const QSignalBlocker block(TabBar);  // step 15 builds
        TabBar->setCurrentIndex(CurrentTab - 1);
    }
    RestoreViewMode();                   // 14
    RefreshTvList();                     // 15
    if (!QFileInfo::exists(WeekFolder))  // 16
        DownLoadTV();
    EndSplash();  // 17
    // 18: once the window is up, so that the browser engine's start never delays it.
    QTimer::singleShot(0, this, &frmMain::LoadAdvertisement);
    TxAlarm.Begin(desktop().Now());
    timTime->start();
}

void frmMain::LoadAdvertisement() {
    if (m_unloaded || webView)
        return;
    webView = desktop().CreateWebView(webads, QUrl(AdvertisementAddress()));
    if (webView) {
        webView->setGeometry(0, 0, webads->width(), webads->height());
        webView->show();
    }
}

void frmMain::Form_Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    RemoveTrayIcon();
    if (m_loaded)
        WriteSet();
    timTime->stop();
    timDownLoad->stop();
    hide();
    NoteMainWindowUnloaded();
    EndProgramIfNoWindowLeft();
}

void frmMain::closeEvent(QCloseEvent* e) {
    // The window has no close button: a close comes from the platform (log-off, a window
    // manager's close) and unloads the window as the exit command does.
    if (!ConfirmClose()) {
        e->ignore();
        return;
    }
    Form_Unload();
    e->accept();
}

void frmMain::cmdHide_Click() {
    HideMainWindow();
}

void frmMain::WriteSet() {
    QList<SettingWrite> writes;
    const auto list = [&writes](const QString& section, const ListBox* box) {
        writes.append({section, QStringLiteral("num"), QString::number(box->ListCount())});
        for (int i = 0; i < box->ListCount(); ++i)
            writes.append({section, QString::number(i), box->List(i)});
    };
    list(QStringLiteral("sc"), lstSC);
    list(QStringLiteral("tx"), lstTX);
    writes.append({QStringLiteral("system"), QStringLiteral("sc"),
                   opt[0]->isChecked() ? QStringLiteral("0") : QStringLiteral("1")});
    WriteSettings(SettingsPath, writes);
}

void frmMain::SetPanel(int panel, const QString& text) {
    // A programme line of megabytes would take the panel seconds to lay out; it shows a few
    // dozen characters anyway.
    if (panel >= 1 && panel <= 2)
        SBPanel[panel - 1]->setText(text.size() > ListBox::kMaxDrawnChars ? text.left(ListBox::kMaxDrawnChars) : text);
}

QString frmMain::PanelText(int panel) const {
    return panel >= 1 && panel <= 2 ? SBPanel[panel - 1]->text() : QString();
}

int frmMain::SelectedTab() const {
    return TabBar->currentIndex() + 1;
}

void frmMain::SelectTab(int tab) {
    if (tab < 1 || tab > 8)
        return;
    if (TabBar->currentIndex() == tab - 1)
        TabStrip1_Click();
    else
        TabBar->setCurrentIndex(tab - 1);
}
