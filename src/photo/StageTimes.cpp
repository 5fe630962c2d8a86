/*
 * Sums the batch's time per stage in atomic counters that its threads share through addStageTime,
 * and writes the totals out as one line of text.
 */
#include "photo/StageTimes.h"

#include "photo/CheckedFile.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace {

std::array<std::atomic<long long>, size_t(Stage::Count)> spentNs{};

// Same order as Stage, whose values index both arrays; a new stage needs its name at the matching
// place.
const char *const stageNames[] = {"walk", "digest", "paint", "write", "sync"};

} // namespace

void addStageTime(Stage stage, std::chrono::nanoseconds spent)
{
    spentNs[size_t(stage)].fetch_add(spent.count(), std::memory_order_relaxed);
}

QString stageTimesLine()
{
    QString line;
    for (size_t s = 0; s < size_t(Stage::Count); ++s) {
        if (s)
            line += QLatin1Char(' ');
        // Nanoseconds become seconds with three decimals: 1234000000 is printed as 1.234.
        line += QLatin1String(stageNames[s]) + QLatin1Char(' ') +
                QString::number(spentNs[s].load(std::memory_order_relaxed) / 1e9, 'f', 3);
    }
    return line;
}

void writeStageTimes()
{
    const QString path = qEnvironmentVariable("CARTOFOLIO_STAGE_TIMES");
    if (path.isEmpty())
        return;
    // A benchmark's figures: a line that cannot be written is said.
    CheckedFile file;
    if (!file.open(path, CheckedFile::Mode::Append) || !file.write(stageTimesLine().toUtf8() + '\n'))
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
}
