#pragma once

#include "probe/source_probe.h"

#include <QDialog>
#include <QSet>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// The settings window ("设置"): the listings source with a test fetch, the channels of an XMLTV
// source to add to the channel tree, automatic refresh, starting with the desktop and the
// reminder options. It reads its keys of [system] afresh every time it is shown and writes them
// in one rewrite on OK.
//
// Wiring: open it with open() or exec() (modal to the main window); connect channelsChanged to
// the channel tree's rebuild and settingsApplied to re-reading the refresh settings.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `program` is the guide's executable, for the autostart entry.
    SettingsDialog(const QString& settingsPath, const QString& program, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Reads config.ini (and the autostart entry) into the controls. Done by every show.
    void Load();
    // Writes what the controls say; false (with the reason shown in the window) when something
    // could not be written or the address is not one the updater fetches.
    bool Apply();

    // The reminder keys of [system]: minutes before the programme, and how a reminder is given.
    static inline const QString kRemindLead = QStringLiteral("remindlead");        // 0..120
    static inline const QString kRemindKind = QStringLiteral("remindkind");        // 0 both, 1 pop-up, 2 notification
    static inline const QString kSnoozeMinutes = QStringLiteral("snoozeminutes");  // 稍后提醒, default 5

    // Tests shorten the fetch's limits and point the autostart entry elsewhere.
    SourceProbeOptions ProbeOptions;
    QString AutostartEntry;

    // Controls, named as their object names.
    QLineEdit* txtSource;
    QPushButton* cmdTest;
    QPushButton* cmdCancelTest;
    QLabel* lblTestResult;
    QLabel* lblLastUpdate;
    QLineEdit* txtFilter;
    QListWidget* lstGuideChannels;
    QComboBox* cboGroup;
    QLabel* lblChannelsHint;
    QComboBox* cboRefresh;
    QTimeEdit* tmeRefresh;
    QSpinBox* spnRefreshHours;
    QCheckBox* chkAutostart;
    QSpinBox* spnRemindLead;
    QComboBox* cboRemindKind;
    QSpinBox* spnSnooze;
    QPushButton* cmdExportIcs;
    QLabel* lblError;
    QDialogButtonBox* buttons;

signals:
    // Channels were added to section "1": the channel tree is to be rebuilt now.
    void channelsChanged();
    // The settings were written (source, refresh, autostart, reminders).
    void settingsApplied();
    // "导出日历…": the guide's reminders to be written as a calendar file.
    void exportCalendarRequested();

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cmdTest_Click();
    void ProbeFinished(const SourceProbeResult& result);
    void FillGuideChannels();
    void ApplyFilter();
    void UpdateRefreshControls();
    bool AddCheckedChannels(QString& error);
    QSet<QString> KnownChannelNames() const;

    QString m_settingsPath;
    QString m_program;
    SourceProbe m_probe;
    SourceProbeResult m_lastProbe;
};
