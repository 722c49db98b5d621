#pragma once

// A private X server for tests that run the built programs in real windows.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

class Xvfb {
public:
    // `screen` as Xvfb takes it (WxHxDEPTH); `extra` are further server options.
    explicit Xvfb(const QString& screen = QStringLiteral("1280x1024x24"), const QStringList& extra = {}) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // Xvfb picks a free display and writes its number to the descriptor we give it.
        m_server.setChildProcessModifier([fds] {
            ::dup2(fds[1], 3);
            ::close(fds[0]);
        });
        m_server.start(QStringLiteral("Xvfb"),
                       QStringList{QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                                   QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                           extra);
        ::close(fds[1]);
        QByteArray number;
        char c;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        for (int i = 0; i < 1000 && !number.endsWith('\n'); ++i) {
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n == 1)
                number.append(c);
            else if (n == 0)
                break;
            else
                QThread::msleep(10);
        }
        ::close(fds[0]);
        if (number.trimmed().isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~Xvfb() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

    // An environment for a child program on this display, with a fixed language.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // Runs a command on this display and returns its standard output.
    QString Run(const QString& program, const QStringList& args, int timeoutMs = 10000) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    QProcess m_server;
    QString m_display;
};

// Waits until `condition` holds, serving events meanwhile; false when `timeoutMs` passed first.
// What the X server reports can change between two looks (windows come and go while a program
// starts), so the answer is the look that succeeded, never a second look taken afterwards.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}
