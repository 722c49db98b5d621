/*
 * Builds and runs a settings window over one settings file. The constructor only makes and wires
 * the controls; Load() fills them each time the program shows the window. Apply(), called by
 * accept(), compares the controls with the stored values, writes the differences, then updates the
 * autostart entry and adds the ticked channels, and the window closes only when all of that
 * succeeds. A test fetch runs beside this through m_probe: its result is kept in m_lastProbe,
 * which fills the channel list. Each row stores a position in that result, so the two have to be
 * replaced together.
 */
#include "window/settings_dialog.h"

#include "common/settings.h"
#include "common/update_reason.h"
#include "data/autostart.h"
#include "data/channels.h"
#include "data/refresh_policy.h"
#include "weekpack/pack.h"
#include "window/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kSystem = QStringLiteral("system");
const QString kSource = QStringLiteral("source");
// Load() offers this group even when the stored list has none of that name, so the group box
// starts with a usable choice.
const QString kDefaultGroup = QStringLiteral("XMLTV");
constexpr int kNameRole = Qt::UserRole;       // the channel's name as the guide lists it
constexpr int kIndexRole = Qt::UserRole + 1;  // its place in the probed guide

// Hands back the widget it was given with its concrete type, so a control can be created, named
// and assigned in one expression.
template <typename W>
W* Named(W* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

QLabel* PlainLabel(const char* objectName, const QString& accessibleName) {
    auto* label = Named(new QLabel, objectName, accessibleName);
    label->setTextFormat(Qt::PlainText);  // a server's or a file's text is never read as markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

bool IsWebAddress(const QString& text) {
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// A channel entry's name as the guide shows it and the import compares it.
QString EntryName(const QString& entry) {
    // Takes the second comma-separated field: "7, News ,x" gives "News". An entry without a comma
    // gives an empty name.
    return entry.section(u',', 1, 1).trimmed();
}

}  // namespace

// No stored value is read here, so a caller can still change ProbeOptions or AutostartEntry
// between construction and the first show. The controls start without a parent and become the
// dialog's own when the layouts are installed on it further down.
SettingsDialog::SettingsDialog(const QString& settingsPath, const QString& program, QWidget* parent)
    : QDialog(parent), AutostartEntry(AutostartEntryPath()), m_settingsPath(settingsPath), m_program(program) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("设置"));
    setAccessibleName(QStringLiteral("设置"));

    // Listings source.
    txtSource = Named(new QLineEdit, "txtSource", QStringLiteral("节目表地址"));
    txtSource->setPlaceholderText(
        QStringLiteral("留空则使用内置地址；可填 ZIP 压缩包或 XMLTV 节目单（.xml、.xml.gz）"));
    txtSource->setClearButtonEnabled(true);
    cmdTest = Named(new QPushButton(QStringLiteral("测试(&T)")), "cmdTest", QStringLiteral("测试节目表地址"));
    cmdCancelTest = Named(new QPushButton(QStringLiteral("停止测试(&S)")), "cmdCancelTest", QStringLiteral("停止测试"));
    cmdCancelTest->setEnabled(false);
    // An auto-default button becomes the dialog's default while it has the focus; with this off,
    // that role stays with the OK button.
    for (QPushButton* b : {cmdTest, cmdCancelTest})
        b->setAutoDefault(false);
    lblTestResult = PlainLabel("lblTestResult", QStringLiteral("测试结果"));
    lblLastUpdate = PlainLabel("lblLastUpdate", QStringLiteral("上次更新"));
    auto* sourceLabel = new QLabel(QStringLiteral("节目表地址(&U)："));
    sourceLabel->setBuddy(txtSource);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(txtSource, 1);
    sourceRow->addWidget(cmdTest);
    sourceRow->addWidget(cmdCancelTest);
    auto* sourceBox = Named(new QGroupBox(QStringLiteral("节目表来源")), "grpSource", QStringLiteral("节目表来源"));
    auto* sourceLayout = new QVBoxLayout(sourceBox);
    sourceLayout->addWidget(sourceLabel);
    sourceLayout->addLayout(sourceRow);
    sourceLayout->addWidget(lblTestResult);
    sourceLayout->addWidget(lblLastUpdate);

    // Channels of an XMLTV source.
    txtFilter = Named(new QLineEdit, "txtFilter", QStringLiteral("筛选频道"));
    txtFilter->setPlaceholderText(QStringLiteral("输入频道名称的一部分"));
    txtFilter->setClearButtonEnabled(true);
    lstGuideChannels = Named(new QListWidget, "lstGuideChannels", QStringLiteral("节目表中的频道"));
    lstGuideChannels->setMinimumHeight(150);
    cboGroup = Named(new QComboBox, "cboGroup", QStringLiteral("加入的分组"));
    // A group that does not exist yet can be typed in. NoInsert keeps the typed text out of the
    // drop-down list, but currentText() still returns it to AddCheckedChannels().
    cboGroup->setEditable(true);
    cboGroup->setInsertPolicy(QComboBox::NoInsert);
    lblChannelsHint = PlainLabel("lblChannelsHint", QStringLiteral("频道说明"));
    auto* filterLabel = new QLabel(QStringLiteral("筛选(&F)："));
    filterLabel->setBuddy(txtFilter);
    auto* groupLabel = new QLabel(QStringLiteral("加入分组(&G)："));
    groupLabel->setBuddy(cboGroup);
    auto* listLabel = new QLabel(QStringLiteral("勾选要加入频道列表的频道(&L)："));
    listLabel->setBuddy(lstGuideChannels);
    auto* channelsBox =
        Named(new QGroupBox(QStringLiteral("节目表中的频道")), "grpChannels", QStringLiteral("节目表中的频道"));
    auto* channelsLayout = new QVBoxLayout(channelsBox);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(txtFilter, 1);
    channelsLayout->addLayout(filterRow);
    channelsLayout->addWidget(listLabel);
    channelsLayout->addWidget(lstGuideChannels, 1);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(groupLabel);
    groupRow->addWidget(cboGroup, 1);
    channelsLayout->addLayout(groupRow);
    channelsLayout->addWidget(lblChannelsHint);

    // Automatic refresh.
    cboRefresh = Named(new QComboBox, "cboRefresh", QStringLiteral("自动更新"));
    // Each row carries its mode as data, and Load() and Apply() go by that data, so the order of
    // these rows is free.
    cboRefresh->addItem(QStringLiteral("从不"), int(RefreshMode::Never));
    cboRefresh->addItem(QStringLiteral("新的一周开始时（默认）"), int(RefreshMode::NewWeek));
    cboRefresh->addItem(QStringLiteral("每天定时"), int(RefreshMode::Daily));
    cboRefresh->addItem(QStringLiteral("每隔几小时"), int(RefreshMode::EveryHours));
    tmeRefresh = Named(new QTimeEdit, "tmeRefresh", QStringLiteral("每天更新的时间"));
    tmeRefresh->setDisplayFormat(QStringLiteral("HH:mm"));
    spnRefreshHours = Named(new QSpinBox, "spnRefreshHours", QStringLiteral("更新间隔（小时）"));
    spnRefreshHours->setRange(kMinRefreshHours, kMaxRefreshHours);
    spnRefreshHours->setSuffix(QStringLiteral(" 小时"));
    auto* refreshBox = Named(new QGroupBox(QStringLiteral("自动更新")), "grpRefresh", QStringLiteral("自动更新"));
    auto* refreshLayout = new QFormLayout(refreshBox);
    refreshLayout->addRow(QStringLiteral("自动更新(&R)："), cboRefresh);
    refreshLayout->addRow(QStringLiteral("每天的时间(&M)："), tmeRefresh);
    refreshLayout->addRow(QStringLiteral("间隔(&H)："), spnRefreshHours);

    // Start and reminders.
    chkAutostart = Named(new QCheckBox(QStringLiteral("随桌面启动(&A)")), "chkAutostart", QStringLiteral("随桌面启动"));
    chkAutostart->setToolTip(QStringLiteral("提醒只在节目表运行时才会响起"));
    spnRemindLead = Named(new QSpinBox, "spnRemindLead", QStringLiteral("提前提醒（分钟）"));
    spnRemindLead->setRange(0, 120);
    spnRemindLead->setSuffix(QStringLiteral(" 分钟"));
    // QSpinBox shows this text in place of the number at its minimum, so a lead of 0 reads as
    // "准时提醒".
    spnRemindLead->setSpecialValueText(QStringLiteral("准时提醒"));
    cboRemindKind = Named(new QComboBox, "cboRemindKind", QStringLiteral("提醒方式"));
    // These rows must stay in the order of their data, 0 to 2: Load() selects by row index while
    // Apply() saves the row's data, and the two agree only while they are equal.
    cboRemindKind->addItem(QStringLiteral("弹出窗口和桌面通知"), 0);
    cboRemindKind->addItem(QStringLiteral("只用弹出窗口"), 1);
    cboRemindKind->addItem(QStringLiteral("只用桌面通知"), 2);
    auto* startBox = Named(new QGroupBox(QStringLiteral("启动与提醒")), "grpStart", QStringLiteral("启动与提醒"));
    auto* startLayout = new QFormLayout(startBox);
    startLayout->addRow(chkAutostart);
    startLayout->addRow(QStringLiteral("提前提醒(&B)："), spnRemindLead);
    startLayout->addRow(QStringLiteral("提醒方式(&K)："), cboRemindKind);
    spnSnooze = Named(new QSpinBox, "spnSnooze", QStringLiteral("稍后提醒（分钟）"));
    spnSnooze->setRange(1, 120);
    spnSnooze->setSuffix(QStringLiteral(" 分钟"));
    startLayout->addRow(QStringLiteral("稍后提醒(&Z)："), spnSnooze);
    // The reminders as the guide holds them now (not yet saved): the reminder list writes them.
    cmdExportIcs = Named(new QPushButton(QStringLiteral("导出日历(&E)…")), "cmdExportIcs", QStringLiteral("导出日历"));
    cmdExportIcs->setAutoDefault(false);  // Return stays 确定's
    connect(cmdExportIcs, &QPushButton::clicked, this, &SettingsDialog::exportCalendarRequested);
    startLayout->addRow(cmdExportIcs);

    lblError = PlainLabel("lblError", QStringLiteral("错误"));
    lblError->setStyleSheet(QStringLiteral("color: #b00000"));
    lblError->hide();
    buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "buttons",
                    QStringLiteral("确定或取消"));
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    // The captions are set explicitly, so both buttons read in Chinese even when no Qt translation
    // is installed.
    Named(ok, "cmdOK", StandardButtonCaption(QMessageBox::Ok))->setText(StandardButtonCaption(QMessageBox::Ok));
    Named(cancel, "cmdCancel", StandardButtonCaption(QMessageBox::Cancel))
        ->setText(StandardButtonCaption(QMessageBox::Cancel));
    ok->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(refreshBox);
    right->addWidget(startBox);
    right->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(channelsBox, 3);
    middle->addLayout(right, 2);
    // Installing this layout on the dialog makes it the parent of the group boxes, and through
    // them of the controls inside, so they are deleted with the window.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sourceBox);
    layout->addLayout(middle, 1);
    layout->addWidget(lblError);
    layout->addWidget(buttons);

    // Tab goes top to bottom, left column before the right one.
    setTabOrder(txtSource, cmdTest);
    setTabOrder(cmdTest, cmdCancelTest);
    setTabOrder(cmdCancelTest, txtFilter);
    setTabOrder(txtFilter, lstGuideChannels);
    setTabOrder(lstGuideChannels, cboGroup);
    setTabOrder(cboGroup, cboRefresh);
    setTabOrder(cboRefresh, tmeRefresh);
    setTabOrder(tmeRefresh, spnRefreshHours);
    setTabOrder(spnRefreshHours, chkAutostart);
    setTabOrder(chkAutostart, spnRemindLead);
    setTabOrder(spnRemindLead, cboRemindKind);
    setTabOrder(cboRemindKind, spnSnooze);
    setTabOrder(spnSnooze, cmdExportIcs);
    setTabOrder(cmdExportIcs, ok);
    setTabOrder(ok, cancel);

    connect(cmdTest, &QPushButton::clicked, this, &SettingsDialog::cmdTest_Click);
    connect(cmdCancelTest, &QPushButton::clicked, &m_probe, &SourceProbe::Cancel);
    connect(&m_probe, &SourceProbe::Finished, this, &SettingsDialog::ProbeFinished);
    connect(txtFilter, &QLineEdit::textChanged, this, &SettingsDialog::ApplyFilter);
    connect(cboRefresh, &QComboBox::currentIndexChanged, this, &SettingsDialog::UpdateRefreshControls);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    resize(760, 560);
}

SettingsDialog::~SettingsDialog() = default;

// A spontaneous show comes from the window system, for instance when the window is restored after
// being minimised. Loading then would overwrite what the user has typed but not yet confirmed.
void SettingsDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        Load();
    QDialog::showEvent(event);
}

void SettingsDialog::Load() {
    // The values come back by position, so the v[0] to v[3] below must follow the order of the
    // keys in this list.
    const QStringList v =
        ReadSettingValues(kSystem, {kSource, kRemindLead, kRemindKind, kSnoozeMinutes}, QString(), m_settingsPath);
    txtSource->setText(v[0].trimmed());
    const std::optional<int> lead = ToWholeNumber(v[1]);
    // A missing, unreadable or out-of-range number falls back to the default: a stored lead of
    // "150" shows as 0, and a stored snooze of "0" shows as 5 further down. The limits repeat
    // those of the spin boxes, which would otherwise clamp 150 to 120.
    spnRemindLead->setValue(lead && *lead >= 0 && *lead <= 120 ? *lead : 0);
    const std::optional<int> kind = ToWholeNumber(v[2]);
    cboRemindKind->setCurrentIndex(kind && *kind >= 0 && *kind <= 2 ? *kind : 0);
    const std::optional<int> snooze = ToWholeNumber(v[3]);
    spnSnooze->setValue(snooze && *snooze >= 1 && *snooze <= 120 ? *snooze : 5);

    const RefreshSettings refresh = ReadRefreshSettings(m_settingsPath);
    cboRefresh->setCurrentIndex(cboRefresh->findData(int(refresh.mode)));
    tmeRefresh->setTime(refresh.dailyAt);
    spnRefreshHours->setValue(refresh.everyHours);
    // Called directly because setCurrentIndex sends no signal when the index stays the same, as
    // when the stored mode is already the selected one.
    UpdateRefreshControls();

    chkAutostart->setChecked(IsAutostartEnabled(AutostartEntry));

    cboGroup->clear();
    const QStringList groups = ReadSettingList(m_settingsPath, QStringLiteral("0"));
    for (const QString& g : groups)
        if (!g.trimmed().isEmpty())
            cboGroup->addItem(g);
    // Added only when missing, so a stored group of this name is not listed twice.
    if (cboGroup->findText(kDefaultGroup) < 0)
        cboGroup->addItem(kDefaultGroup);
    cboGroup->setCurrentIndex(cboGroup->findText(kDefaultGroup));

    const QString reason = LastUpdateFailureText(m_settingsPath);
    lblLastUpdate->setText(reason.isEmpty() ? QString() : QStringLiteral("上次更新失败：") + reason);
    lblLastUpdate->setVisible(!reason.isEmpty());
    lblError->hide();
    // With no test running, the old result and its rows are dropped, so ticks left from an earlier
    // showing cannot be added by the next OK. A running test keeps its message and is left to fill
    // the list when it finishes.
    if (!m_probe.IsRunning()) {
        lblTestResult->setText(QStringLiteral("点“测试”下载一次节目表地址，看看里面有什么（不会改动本周的节目）。"));
        m_lastProbe = SourceProbeResult();
        FillGuideChannels();
    }
}

// Only the control that belongs to the chosen mode is enabled. The other keeps its value, and
// Apply() still includes it when it compares and writes.
void SettingsDialog::UpdateRefreshControls() {
    const auto mode = RefreshMode(cboRefresh->currentData().toInt());
    tmeRefresh->setEnabled(mode == RefreshMode::Daily);
    spnRefreshHours->setEnabled(mode == RefreshMode::EveryHours);
}

// Tests the address as typed, before anything is saved. cmdTest stays disabled until
// ProbeFinished(), and keyPressEvent() checks that too, so Return cannot start a second test over
// a running one.
void SettingsDialog::cmdTest_Click() {
    const QString address = txtSource->text().trimmed();
    if (address.isEmpty()) {
        lblTestResult->setText(QStringLiteral("请先填写节目表地址（留空时使用内置地址，无需测试）。"));
        return;
    }
    lblTestResult->setText(QStringLiteral("正在测试：") + address + QStringLiteral(" ……"));
    cmdTest->setEnabled(false);
    cmdCancelTest->setEnabled(true);
    // The stop button has to be enabled first, since a disabled widget does not take the focus.
    // ProbeFinished() hands the focus back.
    cmdCancelTest->setFocus();
    m_probe.Start(address, ProbeOptions);
}

void SettingsDialog::ProbeFinished(const SourceProbeResult& result) {
    // Read before the button is disabled, because disabling a focused widget takes its focus away.
    // The focus moves to cmdTest only if it was still here, so a user who has moved on to another
    // control is not interrupted.
    const bool focusWasHere = cmdCancelTest->hasFocus();
    cmdTest->setEnabled(true);
    cmdCancelTest->setEnabled(false);
    if (focusWasHere)
        cmdTest->setFocus();
    // A stopped test leaves m_lastProbe and the list as they were, ticks included. Any other
    // failure goes on below and replaces both, which empties the list.
    if (result.failure.reason == FetchReason::Cancelled) {
        lblTestResult->setText(QStringLiteral("测试已停止。"));
        return;
    }
    lblTestResult->setText(ProbeSummaryText(result));
    m_lastProbe = result;
    FillGuideChannels();
}

// Reads the channel section afresh on each call, so channels added since the last test count as
// known.
QSet<QString> SettingsDialog::KnownChannelNames() const {
    QSet<QString> known;
    for (const QString& entry : ReadSettingList(m_settingsPath, QStringLiteral("1")))
        known.insert(EntryName(entry));
    return known;
}

// Rebuilds the rows from m_lastProbe, which discards earlier ticks. A failed test, or a source
// that names no channels, leaves the list empty with only a hint below it.
void SettingsDialog::FillGuideChannels() {
    lstGuideChannels->clear();
    const QList<listings::WeekChannel>& channels = m_lastProbe.guideChannels.channels;
    if (!m_lastProbe.ok() || channels.isEmpty()) {
        lblChannelsHint->setText(m_lastProbe.ok() && m_lastProbe.kind == listings::GuideFormat::Zip
                                     ? QStringLiteral("ZIP 压缩包里的频道文件按频道列表中的名称查找。")
                                     : QStringLiteral("测试一个 XMLTV 节目单地址后，这里列出它的频道。"));
        return;
    }
    const QSet<QString> known = KnownChannelNames();
    int missing = 0;
    // The row's name is fileName without its last four characters, "News.txt" giving "News", so
    // fileName must have at least four. It is this name that is compared with the known ones.
    for (int i = 0; i < channels.size(); ++i) {
        // The name the import writes: the listing file's own name, which the lookup finds.
        const QString name = channels[i].fileName.chopped(4);
        auto* item = new QListWidgetItem(lstGuideChannels);
        item->setData(kNameRole, name);
        item->setData(kIndexRole, i);
        if (known.contains(name)) {
            item->setText(name + QStringLiteral("（已在频道列表中）"));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);  // shown, but not to be picked
            // Ticked for display only: without ItemIsEnabled the user cannot change it, and
            // AddCheckedChannels() passes over it.
            item->setCheckState(Qt::Checked);
        } else {
            item->setText(name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            ++missing;
        }
    }
    // With 120 channels of which 45 are already known, this reports 120 and 75.
    lblChannelsHint->setText(QStringLiteral("共 %1 个频道，其中 %2 个不在频道列表中。勾选后按“确定”加入所选分组。")
                                 .arg(channels.size())
                                 .arg(missing));
    ApplyFilter();
}

// Filtering only hides rows. A ticked row that is hidden keeps its tick and is still added on OK.
void SettingsDialog::ApplyFilter() {
    const QString filter = txtFilter->text().trimmed();
    for (int i = 0; i < lstGuideChannels->count(); ++i) {
        QListWidgetItem* item = lstGuideChannels->item(i);
        // Matches the stored name, not the visible text, so typing part of the "already in the
        // list" suffix does not bring up those rows.
        item->setHidden(!filter.isEmpty() && !item->data(kNameRole).toString().contains(filter, Qt::CaseInsensitive));
    }
    // The keyboard's place is on a row that can be seen and picked, so Space ticks what is shown.
    const QListWidgetItem* current = lstGuideChannels->currentItem();
    if (current && !current->isHidden() && (current->flags() & Qt::ItemIsEnabled))
        return;
    // Picks the first row that is both visible and enabled. When there is none, the current row
    // stays where it was.
    for (int i = 0; i < lstGuideChannels->count(); ++i) {
        QListWidgetItem* item = lstGuideChannels->item(i);
        if (!item->isHidden() && (item->flags() & Qt::ItemIsEnabled)) {
            lstGuideChannels->setCurrentItem(item);
            return;
        }
    }
}

// Returns true with nothing ticked, before the group name is looked at, so an empty group box
// blocks OK only when there are channels to add. Each false return comes with `error` filled in,
// which is what Apply() goes by.
bool SettingsDialog::AddCheckedChannels(QString& error) {
    listings::WeekGuide chosen;
    for (int i = 0; i < lstGuideChannels->count(); ++i) {
        const QListWidgetItem* item = lstGuideChannels->item(i);
        // The enabled test keeps out channels that are already known, since their rows are ticked
        // as well. The stored index then fetches the full channel record from m_lastProbe.
        if ((item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked)
            chosen.channels.append(m_lastProbe.guideChannels.channels.value(item->data(kIndexRole).toInt()));
    }
    if (chosen.channels.isEmpty())
        return true;
    const QString group = cboGroup->currentText().trimmed();
    if (group.isEmpty() || group.contains(u'\n')) {
        error = QStringLiteral("请填写要加入的分组名称。");
        return false;
    }
    weekpack::ChannelsAdded added;
    QString why;
    if (!weekpack::AddGuideChannels(chosen, m_settingsPath, group, added, why)) {
        error = QStringLiteral("无法加入频道：") + why;
        return false;
    }
    // The import can succeed without adding a channel, and then the tree need not be rebuilt.
    if (added.added > 0)
        emit channelsChanged();
    return true;
}

// The steps run in order, settings file, autostart entry, channels, and each runs only while
// `error` is empty. A bad address therefore stops everything before the first write, but a later
// failure does not undo the steps before it.
bool SettingsDialog::Apply() {
    lblError->hide();
    QString error;
    const QString source = txtSource->text().trimmed();
    if (!source.isEmpty() && !IsWebAddress(source))
        error = ReasonText(FetchFailure::Of(FetchReason::BadAddress));
    // Keys the user never set stay out of config.ini while they hold their defaults; a key
    // written with the value it has keeps its bytes anyway.
    QList<SettingWrite> writes;
    // Compares with the stored text, not with what Load() showed: a stored lead of "150" was shown
    // as 0, differs from "0" here and is replaced by it.
    const auto change = [&](const QString& key, const QString& value, const QString& def) {
        if (ReadSetting(kSystem, key, def, m_settingsPath).trimmed() != value)
            writes.append({kSystem, key, value});
    };
    change(kSource, source, QString());
    change(kRemindLead, QString::number(spnRemindLead->value()), QStringLiteral("0"));
    change(kRemindKind, QString::number(cboRemindKind->currentData().toInt()), QStringLiteral("0"));
    change(kSnoozeMinutes, QString::number(spnSnooze->value()), QStringLiteral("5"));
    RefreshSettings refresh;
    refresh.mode = RefreshMode(cboRefresh->currentData().toInt());
    refresh.dailyAt = tmeRefresh->time();
    refresh.everyHours = spnRefreshHours->value();
    // The refresh settings are compared as a whole, so a change in one of them queues the writes
    // for the group.
    if (refresh != ReadRefreshSettings(m_settingsPath))
        writes += RefreshSettingWrites(refresh);
    if (error.isEmpty() && !writes.isEmpty() && !WriteSettings(m_settingsPath, writes))
        error = QStringLiteral("无法写入设置文件 ") + m_settingsPath;
    // The box is compared with the entry's actual state, so the entry is touched only when the two
    // differ.
    if (error.isEmpty() && chkAutostart->isChecked() != IsAutostartEnabled(AutostartEntry) &&
        !SetAutostart(chkAutostart->isChecked(), m_program, AutostartEntry))
        error = QStringLiteral("无法写入自动启动项 ") + AutostartEntry;
    if (error.isEmpty())
        AddCheckedChannels(error);
    if (!error.isEmpty()) {
        lblError->setText(error);
        lblError->show();
        return false;
    }
    // Sent after every successful pass, even when no value differed, and after channelsChanged
    // when channels were added.
    emit settingsApplied();
    return true;
}

// When Apply() fails the window stays open with the reason shown, and a running test carries on.
void SettingsDialog::accept() {
    if (!Apply())
        return;
    m_probe.Cancel();
    QDialog::accept();
}

// Escape, the cancel button and the window's close button all end here. Edits are not saved, and
// the next show loads the stored values over them.
void SettingsDialog::reject() {
    // Closing the window stops a test that is still running.
    m_probe.Cancel();
    QDialog::reject();
}

// Single-line edits pass Return on to the dialog, whose default handling would press OK. With an
// empty address box that still happens, as there is nothing to test.
void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    // Return in the address box tests what it holds, and in the filter box it only filters:
    // neither closes the window with what was half typed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (txtSource->hasFocus() && !txtSource->text().trimmed().isEmpty()) {
            if (cmdTest->isEnabled())
                cmdTest_Click();
            return;
        }
        if (txtFilter->hasFocus() || lstGuideChannels->hasFocus())
            return;
    }
    QDialog::keyPressEvent(event);
}
