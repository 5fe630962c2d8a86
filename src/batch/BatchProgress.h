#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <cstdio>

// What a running batch shows on standard error. On a terminal, one line
// rewritten in place (photos done of total, percentage, photos per second,
// time left, cut to the terminal's width so that it never wraps) with the
// photos not written printed above it; elsewhere one plain line per
// photo; quietly, only the failures. Never a control character from a file
// name. Every call is thread-safe.
class BatchProgress
{
public:
    enum class Mode
    {
        LiveLine,
        LinePerPhoto,
        Quiet,
    };

    BatchProgress(Mode mode, int total, std::FILE *out = stderr);

    enum class End
    {
        Written,
        LeftAlone, // as planned or for want of a position: not an error
        Failed,
    };

    // One photo ended: label is its name, result its new name or, when not
    // written, how it ended and why. Quietly, only a failure is shown.
    void photoFinished(const QString &label, End end, const QString &result);
    // A line of its own (a warning, the interrupt notice).
    void message(const QString &line);
    // Redraws the live line, so that rate and time left move between photos.
    void refresh();
    // Ends the live line; later output starts on a line of its own.
    void finish();

    int finishedCount() const;

private:
    QString liveLine() const;
    void write(const QString &text);
    void drawLive();
    void clearLive();
    int terminalWidth() const;

    const Mode mode;
    const int total;
    std::FILE *const out;
    mutable QMutex mutex;
    QElapsedTimer clock;
    int finished = 0;
    bool liveShown = false;
};

// text with every control character (a newline in a file name, an escape
// sequence) shown as '?'.
QString printable(const QString &text);
