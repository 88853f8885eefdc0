#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <csignal>
#include <sys/types.h>

// A server program started by a test on 127.0.0.1: it prints "PORT n" once it listens
// (or the test gives the port and waits until it answers), and is stopped by its PID.
class LocalServer
{
public:
    LocalServer() = default;
    LocalServer(const LocalServer&) = delete;
    ~LocalServer() { stop(); }

    // Starts program and waits for its "PORT n" line. Returns false (and says why) when
    // it ended or said nothing in a minute.
    bool startPrintingPort(const QString& program, const QStringList& arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(60000);
        while (!out.contains('\n') && !deadline.hasExpired()) {
            if (m_process.state() != QProcess::Running)
                break;
            m_process.waitForReadyRead(1000);
            out += m_process.readAllStandardOutput();
        }
        const qsizetype at = out.indexOf("PORT ");
        if (at < 0) {
            qWarning("%s said: %s %s", qPrintable(program), out.constData(),
                     m_process.readAllStandardError().constData());
            return false;
        }
        m_port = out.mid(at + 5, out.indexOf('\n', at) - at - 5).trimmed().toInt();
        return m_port > 0;
    }

    // Starts program, which listens on port once ready: waits until connecting works.
    template <typename Ready>
    bool startThenWait(const QString& program, const QStringList& arguments, int port, Ready ready)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return false;
        m_port = port;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (m_process.state() != QProcess::Running) {
                qWarning("%s ended: %s", qPrintable(program), m_process.readAll().constData());
                return false;
            }
            if (ready())
                return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }

    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray output() { return m_process.readAll(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(30000);
        }
    }

private:
    QProcess m_process;
    int m_port = 0;
};
