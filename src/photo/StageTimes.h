#pragma once

#include <QString>

#include <chrono>

// Time the batch spends in each of its costly stages, summed over threads,
// for the benchmark's breakdown. Counting costs two clock reads a stage and
// is always on; nothing is printed unless CARTOFOLIO_STAGE_TIMES names a
// file, to which the batch command appends one line when it ends.
enum class Stage
{
    Walk,
    Digest,
    Paint,
    Write,
    Sync,
    Count
};

void addStageTime(Stage stage, std::chrono::nanoseconds spent);

// "walk 1.234 digest 0.456 ..." in seconds.
QString stageTimesLine();

// Appends stageTimesLine() to the file CARTOFOLIO_STAGE_TIMES names, if any.
void writeStageTimes();

// Adds the time from its making to its end to stage.
class StageTimer
{
public:
    explicit StageTimer(Stage stage) : stage(stage), start(std::chrono::steady_clock::now()) {}
    ~StageTimer() { addStageTime(stage, std::chrono::steady_clock::now() - start); }
    StageTimer(const StageTimer &) = delete;
    StageTimer &operator=(const StageTimer &) = delete;

private:
    Stage stage;
    std::chrono::steady_clock::time_point start;
};
