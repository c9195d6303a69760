// SPDX-License-Identifier: GPL-3.0-or-later
// The underflow notices of an output that left a silence.
#include "engine/platform/OutputDrySpells.h"

#include <algorithm>
#include <utility>

void OutputDrySpells::ask(std::int64_t writtenTo) noexcept
{
    if (!mayAsk())
        return;
    asked[askedCount % asked.size()] = writtenTo;
    ++askedCount;
}

int OutputDrySpells::answer(std::optional<Snapshot> snapshot) noexcept
{
    if (answeredCount == askedCount)
        return 0;
    const std::uint64_t which = answeredCount++;
    const std::optional<double> before = std::exchange(lastAnsweredAt, snapshot ? std::optional<double>(snapshot->answeredAt) : std::nullopt);
    if (which < firstCurrent || !snapshot)
        return 0;
    // The writes before the question arrived once it was put and the one before it answered.
    const double arrivedBy = std::max(snapshot->askedAt, before.value_or(snapshot->askedAt));
    const auto playedSince = std::int64_t(std::max(0.0, snapshot->answeredAt - arrivedBy) * snapshot->bytesPerSecond);
    const Played played{asked[which % asked.size()], snapshot->playing - playedSince};
    answered[nextAnswered] = played;
    nextAnswered = (nextAnswered + 1) % answered.size();
    answeredKept = std::min(answeredKept + 1, answered.size());
    int drySpells = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waitingCount; ++i) {
        if (waiting[i] < played.writtenTo)
            drySpells += played.leastPlaying > waiting[i];
        else
            waiting[kept++] = waiting[i];
    }
    waitingCount = kept;
    return drySpells;
}

int OutputDrySpells::noteUnderflow(std::int64_t at) noexcept
{
    // The oldest snapshot in hand taken after a write past `at` judges it.
    for (std::size_t n = answeredKept; n > 0; --n) {
        const Played &played = answered[(nextAnswered + answered.size() - n) % answered.size()];
        if (played.writtenTo > at)
            return played.leastPlaying > at ? 1 : 0;
    }
    if (waitingCount < waiting.size()) {
        waiting[waitingCount++] = at;
        return 0;
    }
    // So many notices and no write past any of them: the writer stands still, and the server
    // plays on into nothing.
    return 1;
}

void OutputDrySpells::forget() noexcept
{
    firstCurrent = askedCount;
    answeredKept = 0;
    waitingCount = 0;
}
