/*
 * Reports a batch's progress on a stream, for threads that finish photos and for the one that
 * redraws the live line. The public calls take the mutex and then use private helpers, which
 * expect it held: QMutex is not recursive, so a helper that locked it again would deadlock.
 * liveShown records that an unfinished line is on the terminal, so that other output erases it
 * first and finish() ends it only when there is one.
 */
#include "batch/BatchProgress.h"

#include "processing/PhotoProcessor.h"

#include <QLocale>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

BatchProgress::BatchProgress(Mode mode, int total, std::FILE *out) : mode(mode), total(total), out(out)
{
    clock.start();
}

QString printable(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return result;
}

void BatchProgress::photoFinished(const QString &label, End end, const QString &result)
{
    QMutexLocker locker(&mutex);
    ++finished;
    const bool written = end == End::Written;
    const QString line = written ? printable(label) + QStringLiteral(" → ") + printable(result)
                                 : printable(label) + QStringLiteral(": ") + printable(result);
    switch (mode) {
    case Mode::LiveLine:
        if (!written) {
            clearLive();
            write(line + QLatin1Char('\n'));
        }
        // Drawn for a written photo too, whose only trace in this mode is the new count.
        drawLive();
        break;
    case Mode::LinePerPhoto:
        write(QStringLiteral("[%1/%2] ").arg(finished).arg(total) + line + QLatin1Char('\n'));
        break;
    case Mode::Quiet:
        if (end == End::Failed)
            write(line + QLatin1Char('\n'));
        break;
    }
}

void BatchProgress::message(const QString &line)
{
    QMutexLocker locker(&mutex);
    clearLive();
    write(printable(line) + QLatin1Char('\n'));
    // Until a photo has finished, the line is left for the next refresh to draw.
    if (mode == Mode::LiveLine && finished > 0)
        drawLive();
}

void BatchProgress::refresh()
{
    QMutexLocker locker(&mutex);
    if (mode == Mode::LiveLine)
        drawLive();
}

void BatchProgress::finish()
{
    QMutexLocker locker(&mutex);
    if (liveShown)
        write(QStringLiteral("\n"));
    liveShown = false;
}

int BatchProgress::finishedCount() const
{
    QMutexLocker locker(&mutex);
    return finished;
}

QString BatchProgress::liveLine() const
{
    const double seconds = clock.elapsed() / 1000.0;
    const double rate = seconds > 0.0 ? finished / seconds : 0.0;
    // An empty batch shows 100 and avoids dividing by zero. Integer division rounds down, so 199
    // of 200 shows 99.
    const int percent = total > 0 ? finished * 100 / total : 100;
    QString line = QStringLiteral("%1/%2 fotos (%3%)").arg(finished).arg(total).arg(percent);
    const QLocale spanish(QLocale::Spanish);
    line += QStringLiteral(" · %1 fotos/s").arg(spanish.toString(rate, 'f', 1));
    // With 30 of 120 photos done in 60 s the rate is 0.5, so 90 / 0.5 = 180 s are left, passed on
    // as 180000 ms.
    if (finished > 0 && finished < total && rate > 0.0)
        line +=
            QStringLiteral(" · quedan ") + formatBatchDuration(qint64((total - finished) / rate * 1000.0));
    return line;
}

void BatchProgress::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

int BatchProgress::terminalWidth() const
{
    // Asked anew at each drawing, so a resized window is followed; COLUMNS and then 80 serve when
    // the stream reports no width.
    winsize size{};
    if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

void BatchProgress::drawLive()
{
    // Carriage return and erase-line: the only control characters, and only
    // on a terminal. One column short of the width: a line that fills the
    // last column wraps on some terminals.
    QString line = liveLine();
    const int room = std::max(terminalWidth() - 1, 1);
    if (line.size() > room)
        line.truncate(room);
    write(QStringLiteral("\r\x1b[K") + line);
    liveShown = true;
}

void BatchProgress::clearLive()
{
    if (liveShown)
        write(QStringLiteral("\r\x1b[K"));
    liveShown = false;
}
