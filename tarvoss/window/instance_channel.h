#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// How a second start reaches the guide that already runs from the same program directory: the
// running guide listens on a local socket named after its directory, the second start asks it
// to show its window and ends. Guides of different program directories stay apart.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket for `programDir`: in the user's private runtime folder (PrivateRuntimeFolders(),
    // the first whose path is short enough), named after a hash of the directory's canonical
    // path. Empty when there is none; Listen and AskToShow then say so on standard error.
    static QString Address(const QString& programDir);

    // Only the copy that holds the instance lock listens, so a socket still there is one a
    // crashed copy left behind and is taken over. False when the socket cannot be made.
    bool Listen(const QString& programDir);

    // The second start: asks the running guide to show its window. Gives up after about
    // `timeoutMs` (a guide that is still starting, stopped or hung), whether or not it was heard.
    static bool AskToShow(const QString& programDir, int timeoutMs = 700);

signals:
    void ShowRequested();

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};
