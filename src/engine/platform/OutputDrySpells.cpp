// SPDX-License-Identifier: GPL-3.0-or-later
// The underflow notices of an output that left a silence.
#include "engine/platform/OutputDrySpells.h"

#include <algorithm>
#include <cmath>

namespace {
// How long after a write's arrival answers that do not show a dry spell settle it: a server
// catches up on a stall within that, and answers on its line again.
constexpr double settleSeconds = 0.2;
// Longer than a server that is merely busy takes to answer the question put after a write: the
// write was held up on its way, by a stall of the server or of this process.
constexpr double heldUpSeconds = 0.05;
// A question put this soon after a write went to the server with it: libpulse puts one as it
// hands the write over.
constexpr double alongsideSeconds = 0.0002;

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
        if (const std::optional<bool> dry = ranDryAt(waiting[i], false))
            drySpells += *dry;
        else
            waiting[kept++] = waiting[i];
    }
    waitingCount = kept;
    return drySpells;
}

int OutputDrySpells::noteUnderflow(std::int64_t at) noexcept
{
    if (const std::optional<bool> dry = ranDryAt(at, false))
        return *dry ? 1 : 0;
    // Room for it: the oldest waiting is judged on what is in hand.
    int drySpells = 0;
    if (waitingCount == waiting.size()) {
        drySpells = *ranDryAt(waiting[0], true) ? 1 : 0;
        std::copy(waiting.begin() + 1, waiting.end(), waiting.begin());
        --waitingCount;
    }
    waiting[waitingCount++] = at;
    return drySpells;
}

void OutputDrySpells::forget() noexcept
{
    writeCount = 0;
    answerCount = 0;
    waitingCount = 0;
}

std::optional<bool> OutputDrySpells::ranDryAt(std::int64_t at, bool now) const noexcept
{
    // The first write past `at`; the oldest in hand stands for one older still. None: the
    // writer stands still while the server plays on into nothing.
    std::size_t w = 0;
    while (w < writeCount && oldest(writes, writeCount, nextWrite, w).endByte <= at)
        ++w;
    if (w == writeCount)
        return now ? std::optional<bool>(true) : std::nullopt;
    const double sentAt = oldest(writes, writeCount, nextWrite, w).sentAt;
    // It arrived once the last question put before it was answered.
    std::size_t a = 0;
    while (a < answerCount && oldest(answers, answerCount, nextAnswer, a).askedAt < sentAt)
        ++a;
    if (a < answerCount) {
        const Snapshot &alongside = oldest(answers, answerCount, nextAnswer, a);
        if (alongside.askedAt - sentAt <= alongsideSeconds)
            return alongside.playing > at;
    }
    double arrivedBy = sentAt;
    if (a > 0)
        arrivedBy = std::max(arrivedBy, oldest(answers, answerCount, nextAnswer, a - 1).answeredAt);
    // It arrived before the first question put after it was answered. When that took long, the
    // write waited with it (in this process while it stood still, in the server's connection
    // while it was frozen) and arrived only as the server took the question.
    if (a < answerCount) {
        const double answeredAfter = oldest(answers, answerCount, nextAnswer, a).answeredAt;
        if (answeredAfter - arrivedBy > heldUpSeconds)
            arrivedBy = answeredAfter;
    }
    // Every answer lies on the line the server plays on at real time, or behind it while the
    // server catches up after a stall: run on to then, forward or back, the furthest is where
    // it played at the least. Answers further than a second away are left out, lest the clocks
    // drift apart.
    double playing = -1.0;
    for (std::size_t i = 0; i < answerCount; ++i) {
        const Snapshot &answer = oldest(answers, answerCount, nextAnswer, i);
        if (std::abs(arrivedBy - answer.answeredAt) <= 1.0)
            playing = std::max(playing, double(answer.playing) + (arrivedBy - answer.answeredAt) * answer.bytesPerSecond);
    }
    if (playing > double(at))
        return true;
    // Not shown yet: a later answer, once the server is back on its line, may show it. Answers
    // from well after the write arrived that do not show it settle it.
    const bool settled = a < answerCount
                         && oldest(answers, answerCount, nextAnswer, answerCount - 1).answeredAt - arrivedBy >= settleSeconds;
    return settled || now ? std::optional<bool>(false) : std::nullopt;
}
