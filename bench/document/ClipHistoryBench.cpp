// SPDX-License-Identifier: GPL-3.0-or-later
// The single-track history's memory: 增益 applied 30 times to a 10-minute stereo clip at
// 44.1 kHz through the document, as the gain dialog applies it, with the resident memory after
// each application (per step on stderr, every tenth as counters), and the time of one undo.
// The budget is the default, a quarter of physical memory, unless ZENTRIQ_HISTORY_BUDGET_MIB
// sets another.
#include "../ProcessMemory.h"
#include "audio/VectorState.h"
#include "document/ClipDocument.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QUndoStack>

#include <cmath>
#include <cstdio>

namespace {

constexpr int rate = 44100;
constexpr qsizetype frames = qsizetype(10) * 60 * rate;
constexpr int applications = 30;

SampleLists tenMinutesStereo()
{
    SampleLists lists{QList<float>(frames), QList<float>(2 * frames)};
    for (qsizetype i = 0; i < frames; ++i) {
        const float left = float(0.5 * std::sin(0.01 * double(i)));
        const float right = float(0.4 * std::sin(0.013 * double(i)));
        lists.stereo[2 * i] = left;
        lists.stereo[2 * i + 1] = right;
        lists.mono[i] = (left + right) * 0.5f;
    }
    return lists;
}

// As EffectDialog::apply: the gain runs on copies of the lists, which then replace them.
void applyGain(ClipDocument &clip, float factor)
{
    SampleLists lists = clip.lists();
    clearUpperVectorState();
    EffectProcessing::applyGain(lists, factor);
    clip.replace(std::move(lists), QStringLiteral("增益"));
}

void setBudgetFromEnvironment(ClipDocument &clip)
{
    bool ok = false;
    const qint64 mib = qEnvironmentVariableIntValue("ZENTRIQ_HISTORY_BUDGET_MIB", &ok);
    if (ok)
        clip.setHistoryBudget(mib << 20);
}

// A 3 dB gain each time, so no two steps hold the same values.
constexpr float threeDb = 1.4125376f;

void gainThirtyTimes(benchmark::State &state)
{
    for (auto _ : state) {
        ClipDocument clip;
        setBudgetFromEnvironment(clip);
        clip.load(tenMinutesStereo(), rate);
        const double loaded = processMemoryMiB("VmRSS");
        state.counters["rss_loaded_mib"] = loaded;
        QElapsedTimer clock;
        qint64 slowest = 0;
        for (int step = 1; step <= applications; ++step) {
            clock.start();
            applyGain(clip, step % 2 ? threeDb : 1.0f / threeDb);
            slowest = std::max(slowest, clock.elapsed());
            const double rss = processMemoryMiB("VmRSS");
            std::fprintf(stderr, "after %2d: resident %7.0f MiB, history %7.0f MiB in %2d steps\n", step, rss,
                         double(clip.historyBytes()) / (1 << 20), clip.undoStack()->count());
            if (step % 10 == 0)
                state.counters["rss_after_" + std::to_string(step) + "_mib"] = rss;
        }
        state.counters["steps_kept"] = clip.undoStack()->count();
        state.counters["history_mib"] = double(clip.historyBytes()) / (1 << 20);
        state.counters["slowest_apply_ms"] = double(slowest);
        state.counters["peak_rss_mib"] = processMemoryMiB("VmHWM");
    }
}
BENCHMARK(gainThirtyTimes)->Unit(benchmark::kSecond)->Iterations(1);

// One undo of the newest gain step (and, untimed, its redo) after thirty applications.
void undoOneGain(benchmark::State &state)
{
    ClipDocument clip;
    setBudgetFromEnvironment(clip);
    clip.load(tenMinutesStereo(), rate);
    for (int step = 1; step <= applications; ++step)
        applyGain(clip, step % 2 ? threeDb : 1.0f / threeDb);
    for (auto _ : state) {
        clip.undo();
        state.PauseTiming();
        clip.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(undoOneGain)->Unit(benchmark::kMicrosecond)->Iterations(10000);

} // namespace
