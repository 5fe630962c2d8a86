/*
 * Turns SIGINT and SIGTERM into one Qt signal per byte read from a pipe: the handler writes, the
 * socket notifier wakes the event loop, and readPipe drains and counts.
 */
#include "batch/InterruptSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Made once and never closed: a handler running late must never write into
// a descriptor number reused for something else.
int signalPipe[2] = {-1, -1};

extern "C" void onInterrupt(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

InterruptSignals::InterruptSignals()
{
    // If the pipe cannot be made, no handler is installed and both signals keep the action they
    // had.
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InterruptSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void InterruptSignals::readPipe()
{
    char bytes[64];
    ssize_t n;
    // The non-blocking read ends the loop with -1 once the pipe is empty; a blocking one would
    // stall the event loop.
    while ((n = read(signalPipe[0], bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit interrupted(++received);
    }
}
