// SPDX-License-Identifier: GPL-3.0-or-later
// The underflow notices of an output that left a silence.
#include "engine/platform/OutputDrySpells.h"

#include <algorithm>
#include <cmath>

namespace {
// The i-th oldest of the `count` entries of a ring whose next entry goes to `next`.
template <typename Ring>
const typename Ring::value_type &oldest(const Ring &ring, std::size_t count, std::size_t next, std::size_t i) noexcept
{
    return ring[(next + ring.size() - count + i) % ring.size()];
}
} // namespace

void OutputDrySpells::noteWrite(std::int64_t endByte, double sentAt) noexcept
{
    if (writeCount > 0 && endByte <= oldest(writes, writeCount, nextWrite, writeCount - 1).endByte)
        return;
    writes[nextWrite] = {endByte, sentAt};
    nextWrite = (nextWrite + 1) % writes.size();
    writeCount = std::min(writeCount + 1, writes.size());
}

int OutputDrySpells::answer(const Snapshot &snapshot) noexcept
{
    answers[nextAnswer] = snapshot;
    nextAnswer = (nextAnswer + 1) % answers.size();
    answerCount = std::min(answerCount + 1, answers.size());
    int drySpells = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waitingCount; ++i) {
        if (const std::optional<bool> dry = ranDryAt(waiting[i]))
            drySpells += *dry;
        else
            waiting[kept++] = waiting[i];
    }
    waitingCount = kept;
    return drySpells;
}

int OutputDrySpells::noteUnderflow(std::int64_t at) noexcept
{
    if (const std::optional<bool> dry = ranDryAt(at))
        return *dry ? 1 : 0;
    if (waitingCount < waiting.size()) {
        waiting[waitingCount++] = at;
        return 0;
    }
    // So many notices and no answer to judge any of them: the server plays on into nothing.
    return 1;
}

void OutputDrySpells::forget() noexcept
{
    writeCount = 0;
    answerCount = 0;
    waitingCount = 0;
}

std::optional<bool> OutputDrySpells::ranDryAt(std::int64_t at) const noexcept
{
    // The first write past `at`; the oldest in hand stands for one older still.
    std::size_t w = 0;
    while (w < writeCount && oldest(writes, writeCount, nextWrite, w).endByte <= at)
        ++w;
    if (w == writeCount)
        return std::nullopt;
    const double sentAt = oldest(writes, writeCount, nextWrite, w).sentAt;
    // The first answer to a question put after it, and the last put before.
    std::size_t a = 0;
    while (a < answerCount && oldest(answers, answerCount, nextAnswer, a).askedAt < sentAt)
        ++a;
    if (a == answerCount)
        return std::nullopt;
    double arrivedBy = sentAt;
    if (a > 0)
        arrivedBy = std::max(arrivedBy, oldest(answers, answerCount, nextAnswer, a - 1).answeredAt);
    // Where the server played by then, by each answer taken on at real time: those before it
    // run forward, those after it back. Answers taken further than a second away are left out,
    // lest the clocks drift apart.
    double playing = -1.0;
    for (std::size_t i = 0; i < answerCount; ++i) {
        const Snapshot &answer = oldest(answers, answerCount, nextAnswer, i);
        if (std::abs(arrivedBy - answer.answeredAt) <= 1.0)
            playing = std::max(playing, double(answer.playing) + (arrivedBy - answer.answeredAt) * answer.bytesPerSecond);
    }
    return playing > double(at);
}
