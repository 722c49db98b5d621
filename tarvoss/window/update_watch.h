#pragma once

#include <QObject>
#include <QString>

struct GuideSetup;
class QTimer;

// The update of this week's listings: the request in config.ini, the updater started (or one of
// an earlier run watched) and its answer awaited once a second (timDownLoad). No widgets: it
// tells what it sees by signals.
class UpdateWatch : public QObject {
    Q_OBJECT
public:
    // The updater is weekfetch.dll in the program directory unless SetUpdaterFile says otherwise.
    UpdateWatch(const GuideSetup& setup, QObject* parent);

    void SetUpdaterFile(const QString& path) { m_updaterFile = path; }
    const QString& UpdaterFile() const { return m_updaterFile; }
    // The updater watched (ours, or one from an earlier run), 0 for none; the request's token.
    qint64 UpdaterProcess() const { return m_updaterProcess; }
    bool UpdaterIsOurs() const { return m_updaterIsOurs; }
    int UpdaterRounds() const { return m_updaterRounds; }
    const QString& UpdateId() const { return m_updateId; }

    // A new request, unless an updater of ours is at work already (then that one is watched on).
    void DownLoadTV();
    // An updater of this program directory at work that the guide did not start.
    qint64 OtherUpdater() const;
    void timDownLoad_Timer();
    void Stop();

signals:
    void StatusText(const QString& text);  // "正在更新!", "更新成功!", "更新失败!"
    void WeekArrived();                    // after "更新成功!"

private:
    void StartUpdater();

    const GuideSetup& m_setup;
    QString m_updaterFile;
    qint64 m_updaterProcess = 0;
    bool m_updaterIsOurs = true;
    int m_updaterRounds = 0;
    QString m_updateId;
    QTimer* timDownLoad = nullptr;
};
