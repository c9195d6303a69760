// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ParallelRanges {

int threadsForValues(qint64 values)
{
    constexpr qint64 valuesPerThread = qint64(1) << 20;
    const qint64 byLength = values / valuesPerThread;
    const qint64 cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::clamp<qint64>(std::min(byLength, cores), 1, 8));
}

bool run(qint64 frames, int threads, const std::function<bool(qint64, qint64, bool)> &decodeRange)
{
    threads = int(std::clamp<qint64>(threads, 1, std::max<qint64>(frames, 1)));
    std::atomic<bool> ok = true;
    const auto range = [&](int index) {
        const qint64 first = frames * index / threads;
        const qint64 end = frames * (index + 1) / threads;
        if (!decodeRange(first, end - first, index == threads - 1))
            ok = false;
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    for (int index = 0; index < threads - 1; ++index)
        workers.emplace_back(range, index);
    range(threads - 1);
    for (std::thread &worker : workers)
        worker.join();
    return ok;
}

bool writeInOrder(qint64 pieces, int threads, const std::function<void(qint64, QByteArray &)> &encode,
                  const std::function<bool(const QByteArray &)> &write)
{
    if (pieces < 2) { // nothing to overlap, so no thread
        QByteArray bytes;
        if (pieces == 1)
            encode(0, bytes);
        return pieces == 0 || write(bytes);
    }
    threads = int(std::clamp<qint64>(threads, 1, pieces));
    // Worker k encodes pieces k, k + threads, ... into a ring of buffers that the caller
    // writes from in order. The threads start once and the buffers are reused, so their
    // pages are faulted in once; a piece waits for its buffer's last one to be written.
    const qint64 ringSize = 2 * qint64(threads);
    auto ring = std::vector<QByteArray>(size_t(ringSize));
    std::vector<qint64> held(size_t(ringSize), -1); // the piece each buffer holds, once encoded
    qint64 written = 0;
    bool failed = false;
    std::mutex mutex;
    std::condition_variable changed;
    const auto work = [&](int first) {
        for (qint64 piece = first; piece < pieces; piece += threads) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return failed || piece < written + ringSize; });
                if (failed)
                    return;
            }
            encode(piece, ring[size_t(piece % ringSize)]);
            {
                const std::lock_guard lock(mutex);
                held[size_t(piece % ringSize)] = piece;
            }
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers; // declared last: they are joined before what they use goes
    workers.reserve(size_t(threads));
    for (int first = 0; first < threads; ++first)
        workers.emplace_back(work, first);
    for (qint64 piece = 0; piece < pieces; ++piece) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return held[size_t(piece % ringSize)] == piece; });
        }
        const bool ok = write(ring[size_t(piece % ringSize)]);
        {
            const std::lock_guard lock(mutex);
            written = piece + 1;
            failed = !ok;
        }
        changed.notify_all();
        if (!ok)
            return false;
    }
    return true;
}

} // namespace ParallelRanges
