#pragma once

#include "data/now_playing.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

class DetailsStore;
class QTreeView;

// "正在播出": one row per channel given (the channel tree's or the favourites'), with the programme
// on air, how far it has run, and the one after it. Tick follows the clock and touches only what
// changed; a tick on another day reads the listings again. Double-click or Return on a row
// chooses it; its menu (right button, Menu key, Shift+F10) offers "加入提醒" for the next programme.
class NowPlayingView : public QWidget {
    Q_OBJECT
public:
    explicit NowPlayingView(QWidget* parent = nullptr);
    ~NowPlayingView() override;

    enum Column { ChannelColumn, OnAirColumn, ProgressColumn, NextColumn, ColumnCount };

    // Reads the week for these channels and shows them at `now`. `details` (optional, kept by
    // the caller) adds end times.
    void SetChannels(const QString& weekFolder, QDate monday, const QList<NowPlayingChannel>& channels,
                     const QDateTime& now, DetailsStore* details = nullptr);
    void Tick(const QDateTime& now);

    const NowPlaying& Data() const { return m_data; }
    QTreeView* Table() const { return m_table; }
    // A cell's text as shown (the progress as "45%", or "" when unknown).
    QString CellText(int row, int column) const;
    // The rows the last tick repainted (every row after a build), for tests that look.
    const QList<int>& LastChangedRows() const { return m_lastChanged; }

signals:
    // A row was chosen: the channel's index and name, and the line on air ("" when none).
    void RowChosen(int channel, const QString& name, const QString& line);
    // "加入提醒" for a row's next programme: its ReminderRecord.
    void ReminderRequested(const QString& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;
    class ProgressDelegate;
    void ShowMenu(const QPoint& globalPos);

    NowPlaying m_data;
    Model* m_model;
    QTreeView* m_table;
    QList<int> m_lastChanged;
    // What the last build read, so that a new day reads it again.
    QString m_weekFolder;
    QDate m_monday;
    QList<NowPlayingChannel> m_channels;
    DetailsStore* m_details = nullptr;
};
