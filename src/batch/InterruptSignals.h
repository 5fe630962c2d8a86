#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM turned into a signal of the event loop. The handler only
// writes a byte to a pipe, the one thing a signal handler may safely do; the
// pipe is read on the thread that made this object. Every further signal is
// reported too, and can do no more harm than the first.
class InterruptSignals : public QObject
{
    Q_OBJECT

public:
    InterruptSignals();

    // How many interrupts have been read so far.
    int count() const { return received; }

signals:
    void interrupted(int count);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
    int received = 0;
};
