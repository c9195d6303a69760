// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time spectrum analyser: feed, rings, spectra, peak hold, RMS and painting.
#include "analysis/FrequencyAnalyzerWidget.h"

#include "analysis/PlotPainting.h"
#include "audio/Fft.h"
#include "audio/dsp/HannWindow.h"

#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// The number of samples moved from a loaded buffer into the rings per feed tick.
constexpr int feedBlock = 1024;
// About two seconds of updates: time for the smoothed curve to reach the last samples' own.
constexpr int updatesToSettle = 60;

// Returns the smallest power of two not below value: 1000 gives 1024, 1024 stays, and anything up
// to 1 gives 1.
int nextPowerOfTwo(int value)
{
    int size = 1;
    while (size < value)
        size *= 2;
    return size;
}

} // namespace

// Both rings start as zeros, but filledCount keeps them unused until fftSize samples arrive. The
// feed timer's interval is replaced once audio with a rate is set.
FrequencyAnalyzerWidget::FrequencyAnalyzerWidget(QWidget *parent)
    : QWidget(parent)
    , fft(std::make_unique<Fft>(fftSize))
    , ringLeft(ringSize, 0.0f)
    , ringRight(ringSize, 0.0f)
{
    setMinimumSize(300, 150);
    setAttribute(Qt::WA_MouseTracking);
    buildWindow();
    updateTimer = new QTimer(this);
    updateTimer->setInterval(33);
    connect(updateTimer, &QTimer::timeout, this, &FrequencyAnalyzerWidget::updateTick);
    feedTimer = new QTimer(this);
    feedTimer->setInterval(23);
    connect(feedTimer, &QTimer::timeout, this, &FrequencyAnalyzerWidget::feedTick);
}

FrequencyAnalyzerWidget::~FrequencyAnalyzerWidget() = default;

// Every visible change goes through here: version counts the changes, and update schedules a
// repaint.
void FrequencyAnalyzerWidget::changed()
{
    ++version;
    update();
}

// ---------------------------------------------------------------- input

void FrequencyAnalyzerWidget::setAudioData(const QList<float> &samples, int rate)
{
    // The buffers are replaced under the same mutex that feedTick, the live-frame calls and
    // updateRealtimeSpectrum take.
    QMutexLocker lock(&mutex);
    audioLeft = samples;
    audioRight.clear();
    stereo = false;
    resetForNewAudio(rate);
}

void FrequencyAnalyzerWidget::setAudioDataStereo(const QList<float> &left, const QList<float> &right, int rate)
{
    QMutexLocker lock(&mutex);
    audioLeft = left;
    audioRight = right;
    stereo = true;
    resetForNewAudio(rate);
}

// Its callers hold the mutex. A new buffer drops all spectra and restarts feeding from sample 0.
// The feed interval is 1024 samples' worth of time: 23 ms at 44100 Hz, 21 ms at 48000 Hz.
void FrequencyAnalyzerWidget::resetForNewAudio(int rate)
{
    sampleRate = rate;
    binCount = fftSize / 2 + 1;
    rebuildBinFrequencies();
    forgetSpectra();
    playing = true;
    // 1024 samples per tick: about real time at the buffer's own rate.
    feedTimer->setInterval(int(1024000.0 / rate));
    feedTimer->start();
    updateTimer->start();
    changed();
}

// The ring contents stay; an empty count keeps them out of use until refilled.
void FrequencyAnalyzerWidget::forgetSpectra()
{
    // Clearing the smoothed lists makes the next update seed both the smoothed and the peak curves
    // from a fresh spectrum. paintEvent shows the empty state until then.
    smoothedLeft.clear();
    smoothedRight.clear();
    peakLeft.clear();
    peakRight.clear();
    historyLeft.clear();
    historyRight.clear();
    // A filled count of 0 means fftSize new samples must arrive before the next spectrum or level
    // is computed.
    writeIndex = filledCount = 0;
    playPosition = 0;
    rmsLeftDb = rmsRightDb = -100.0f;
}

void FrequencyAnalyzerWidget::clearAudioData()
{
    QMutexLocker lock(&mutex);
    audioLeft.clear();
    audioRight.clear();
    forgetSpectra();
    // Both timers stop. The update timer restarts only when live frames arrive or new audio is
    // set.
    playing = false;
    feedTimer->stop();
    updateTimer->stop();
    changed();
}

// Callers hold the mutex. The write index wraps around the ring, and the filled count saturates at
// ringSize.
void FrequencyAnalyzerWidget::writeRings(const float *left, const float *right, int count)
{
    for (int i = 0; i < count; ++i) {
        ringLeft[std::size_t(writeIndex)] = left[i];
        ringRight[std::size_t(writeIndex)] = right[i];
        writeIndex = (writeIndex + 1) % ringSize;
    }
    filledCount = std::min(filledCount + count, ringSize);
}

void FrequencyAnalyzerWidget::processAudioFrame(const float *samples, int count)
{
    if (!samples || count <= 0)
        return;
    QMutexLocker lock(&mutex);
    // Mono frames go to both rings, so the right level and spectrum match the left.
    writeRings(samples, samples, count);
    // Resetting the count keeps the update timer from stopping while live frames keep coming.
    updatesWithoutFrames = 0;
    if (!updateTimer->isActive())
        updateTimer->start();
}

void FrequencyAnalyzerWidget::processAudioFrameStereo(const float *left, const float *right, int count)
{
    if (!left || !right || count <= 0)
        return;
    QMutexLocker lock(&mutex);
    // Once stereo frames arrive, the widget stays in stereo mode until new audio is set.
    stereo = true;
    writeRings(left, right, count);
    updatesWithoutFrames = 0;
    if (!updateTimer->isActive())
        updateTimer->start();
}

void FrequencyAnalyzerWidget::feedTick()
{
    QMutexLocker lock(&mutex);
    if (!playing)
        return;
    // Feeds the loaded buffer in a loop. With 3000 samples the ticks take 1024, 1024, then 952,
    // and the next tick starts again at 0.
    const int length = int(audioLeft.size());
    if (length == 0) {
        playPosition = 0;
        return;
    }
    if (playPosition >= length)
        playPosition = 0;
    const int start = playPosition;
    const int count = std::min(length - start, feedBlock);
    for (int i = 0; i < count; ++i) {
        const int at = start + i;
        ringLeft[std::size_t(writeIndex)] = audioLeft[at];
        // The right ring repeats the left sample when the buffer is mono or the right list is
        // shorter.
        ringRight[std::size_t(writeIndex)] = stereo && at < audioRight.size() ? audioRight[at] : audioLeft[at];
        writeIndex = (writeIndex + 1) % ringSize;
    }
    filledCount = std::min(filledCount + count, ringSize);
    playPosition = start + count;
}

// ---------------------------------------------------------------- settings

void FrequencyAnalyzerWidget::setFFTSize(int size)
{
    // Clamped to 256..65536 and rounded up to a power of two: 1000 gives 1024, 100 gives 256,
    // 100000 gives 65536.
    fftSize = nextPowerOfTwo(std::min(std::max(size, 256), 65536));
    fft = std::make_unique<Fft>(fftSize);
    binCount = fftSize / 2 + 1;
    buildWindow();
    rebuildBinFrequencies();
    // The averaging history holds spectra of the old bin count. The smoothed and peak curves
    // reseed by themselves when their size differs.
    historyLeft.clear();
    historyRight.clear();
}

void FrequencyAnalyzerWidget::setWindowType(WindowType type)
{
    windowType = type;
    buildWindow();
}

void FrequencyAnalyzerWidget::setOverlapRatio(float ratio)
{
    // Capped at 0.875, so the hop in computeSpectrumFromData stays at least an eighth of the
    // transform.
    overlapRatio = std::clamp(ratio, 0.0f, 0.875f);
}

void FrequencyAnalyzerWidget::setDecibelRange(float minimumDb, float maximumDb)
{
    minDb = minimumDb;
    maxDb = maximumDb;
    changed();
}

void FrequencyAnalyzerWidget::setFrequencyRange(float lowHz, float highHz)
{
    minFrequency = std::max(lowHz, 1.0f);
    // The top is capped at half the sample rate, where the bins end. The bottom never goes under 1
    // Hz, which keeps the logarithm of the axis finite.
    maxFrequency = std::min(highHz, float(sampleRate / 2));
    changed();
}

void FrequencyAnalyzerWidget::setAveragingCount(int count)
{
    // Zero or a negative count becomes 1, which turns averaging off.
    averagingCount = count <= 0 ? 1 : count;
    historyLeft.clear();
    historyRight.clear();
}

void FrequencyAnalyzerWidget::setSmoothing(float weight)
{
    // At most 0.95, so each update still moves the curve at least 5% of the way toward the new
    // spectrum.
    smoothing = std::clamp(weight, 0.0f, 0.95f);
}

void FrequencyAnalyzerWidget::setChannelMode(ChannelMode mode)
{
    channelMode = mode;
    changed();
}

void FrequencyAnalyzerWidget::buildWindow()
{
    const std::size_t n = std::size_t(fftSize);
    window.resize(n, 0.0f);
    // Hann comes from the shared helper, in its symmetric shape. The other windows use n - 1 as
    // the denominator, so their first and last values are equal.
    if (windowType == Hann) {
        window = hannWindow(n, HannShape::Symmetric);
        return;
    }
    const double d = double(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * double(i) / d;
        switch (windowType) {
        case Rectangular:
            window[i] = 1.0f;
            break;
        case Hamming:
            window[i] = float(0.54 - 0.46 * std::cos(phase));
            break;
        case Blackman:
            window[i] = float(0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
            break;
        default:
            return;
        }
    }
}

void FrequencyAnalyzerWidget::rebuildBinFrequencies()
{
    // Bin i lies at rate * i / fftSize: at 48000 Hz with 4096 points, bin 1 is about 11.7 Hz. The
    // last bin is the Nyquist frequency.
    binFrequencies.resize(binCount);
    for (int i = 0; i < binCount; ++i)
        binFrequencies[i] = float(sampleRate) * float(i) / float(fftSize);
}

// ---------------------------------------------------------------- mappings

float FrequencyAnalyzerWidget::freqToX(float f, const QRect &r) const
{
    // A logarithmic axis: from 20 Hz to 20000 Hz, 632 Hz sits about halfway. Frequencies below the
    // minimum land on the left edge.
    const float span = std::log10(maxFrequency) - std::log10(minFrequency);
    return float(r.left()) + float(r.width()) * (std::log10(std::max(f, minFrequency)) - std::log10(minFrequency)) / span;
}

float FrequencyAnalyzerWidget::xToFreq(int x, const QRect &r) const
{
    const float span = std::log10(maxFrequency) - std::log10(minFrequency);
    return std::pow(10.0f, std::log10(minFrequency) + float(x - r.left()) / float(r.width()) * span);
}

float FrequencyAnalyzerWidget::dbToY(float db, const QRect &r) const
{
    // minDb maps to the bottom and maxDb to the top. With -100..0 dB, -50 dB is the middle row.
    return float(r.top()) + float(r.height()) * (1.0f - (db - minDb) / (maxDb - minDb));
}

float FrequencyAnalyzerWidget::yToDb(int y, const QRect &r) const
{
    return minDb + (maxDb - minDb) * (1.0f - float(y - r.top()) / float(r.height()));
}

float FrequencyAnalyzerWidget::dbFromMagnitude(float magnitude)
{
    // The floor of 1e-10 gives -200 dB for silence instead of minus infinity.
    return 20.0f * std::log10(std::max(magnitude, 1e-10f));
}

float FrequencyAnalyzerWidget::magnitudeFromDb(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// ---------------------------------------------------------------- spectra

void FrequencyAnalyzerWidget::computeFFT(const float *input, std::vector<std::complex<float>> &out) const
{
    // A full complex transform of the real input, done in place in the forward direction.
    out.resize(std::size_t(fftSize));
    for (int i = 0; i < fftSize; ++i)
        out[std::size_t(i)] = {input[i], 0.0f};
    fft->transform(out.data(), false);
}

void FrequencyAnalyzerWidget::computeSpectrumFromBuffer(const float *block, int count, QList<float> &out)
{
    const int n = fftSize;
    // Fewer samples than one transform give an empty spectrum, which callers treat as nothing to
    // show.
    if (count < n) {
        out.clear();
        return;
    }
    binCount = n / 2 + 1;
    std::vector<float> windowed(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        windowed[std::size_t(i)] = block[i] * window[std::size_t(i)];
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(binCount));
    // Scaling by n / 2 makes a unit-amplitude sine on a bin centre read 0 dB with the rectangular
    // window. Other windows read lower by their average value: about 6 dB for Hann.
    fft->forward(windowed.data(), bins.data());
    out.resize(binCount);
    const float half = float(n / 2);
    for (int i = 0; i < binCount; ++i)
        out[i] = 20.0f * std::log10(std::max(std::abs(bins[std::size_t(i)]) / half, 1e-10f));
}

void FrequencyAnalyzerWidget::computeSpectrumFromData(const QList<float> &data, QList<float> &out)
{
    if (data.isEmpty()) {
        out.clear();
        return;
    }
    const int n = fftSize;
    const int hop = std::max(1, int((1.0f - overlapRatio) * float(n)));
    // Only whole frames are used. 10000 samples with n 4096 and overlap 0.5 (hop 2048) give (10000
    // - 4096) / 2048 + 1 = 3 frames. Data shorter than n gives none, and every bin then reads -200
    // dB.
    const int frames = data.size() >= n ? int((data.size() - n) / hop) + 1 : 0;
    binCount = n / 2 + 1;
    std::vector<double> sums(static_cast<std::size_t>(binCount), 0.0);
    std::vector<float> windowed(static_cast<std::size_t>(n));
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(binCount));
    const float half = float(n / 2);
    for (int k = 0; k < frames; ++k) {
        const float *frame = data.constData() + qsizetype(k) * hop;
        for (int i = 0; i < n; ++i)
            windowed[std::size_t(i)] = frame[i] * window[std::size_t(i)];
        fft->forward(windowed.data(), bins.data());
        for (int i = 0; i < binCount; ++i)
            sums[std::size_t(i)] += std::abs(bins[std::size_t(i)]) / half;
    }
    out.resize(binCount);
    // Magnitudes are averaged linearly over the frames before conversion to dB, not averaged in
    // dB.
    for (int i = 0; i < binCount; ++i)
        out[i] = 20.0f * std::log10(std::max(float(sums[std::size_t(i)] / std::max(frames, 1)), 1e-10f));
}

void FrequencyAnalyzerWidget::copyNewest(const std::vector<float> &ring, std::vector<float> &out) const
{
    out.resize(std::size_t(fftSize));
    // The start of the newest fftSize samples, oldest first. Adding ringSize keeps the remainder
    // non-negative as long as fftSize does not exceed ringSize.
    const int first = (writeIndex - fftSize + ringSize) % ringSize;
    for (int i = 0; i < fftSize; ++i)
        out[std::size_t(i)] = ring[std::size_t((first + i) % ringSize)];
}

// Driven by the 33 ms timer. While a buffer is being fed, playing stays true and the timer never
// stops. With live frames only, about 60 ticks pass without a frame before it does.
void FrequencyAnalyzerWidget::updateTick()
{
    // Once the samples stop coming and the curve has settled on the last of them, updates
    // would only redraw the same picture: the timer waits for the next frame.
    if (!playing && ++updatesWithoutFrames >= updatesToSettle)
        updateTimer->stop();
    // Read without the mutex as a quick exit; updateRealtimeSpectrum checks again under it.
    if (filledCount < fftSize)
        return;
    updateRealtimeSpectrum();
    changed();
}

void FrequencyAnalyzerWidget::updateRealtimeSpectrum()
{
    QMutexLocker lock(&mutex);
    if (filledCount < fftSize)
        return;
    // fftSize may have changed since the last update, so the bin table is rebuilt when its length
    // differs.
    binCount = fftSize / 2 + 1;
    if (binFrequencies.size() != binCount)
        rebuildBinFrequencies();

    std::vector<float> block;
    QList<float> specLeft;
    QList<float> specRight;
    // Only the newest fftSize samples of each ring are analysed, and the right ring only in
    // stereo.
    copyNewest(ringLeft, block);
    computeSpectrumFromBuffer(block.data(), fftSize, specLeft);
    if (stereo) {
        copyNewest(ringRight, block);
        computeSpectrumFromBuffer(block.data(), fftSize, specRight);
    }

    // A moving mean in dB over the last averagingCount spectra. With a count of 4, each bin
    // becomes the mean of its four latest values.
    const auto average = [this](std::deque<QList<float>> &history, QList<float> &spectrum) {
        if (averagingCount <= 1)
            return;
        history.push_back(spectrum);
        if (int(history.size()) > averagingCount)
            history.pop_front();
        for (int i = 0; i < spectrum.size(); ++i) {
            float sum = 0.0f;
            for (const QList<float> &past : history)
                sum += past[i];
            spectrum[i] = sum / float(history.size());
        }
    };
    // Exponential smoothing: with smoothing 0.8, a bin moves a fifth of the way to the new value
    // each update. A size mismatch, as after a reset or a new transform size, reseeds both the
    // smoothed and the peak lists.
    const auto smooth = [this](QList<float> &smoothed, QList<float> &peaks, const QList<float> &spectrum) {
        if (smoothed.size() != binCount) {
            smoothed = spectrum;
            peaks = spectrum;
            return;
        }
        for (int i = 0; i < binCount; ++i)
            smoothed[i] = smoothing * smoothed[i] + (1.0f - smoothing) * spectrum[i];
    };
    average(historyLeft, specLeft);
    if (stereo)
        average(historyRight, specRight);
    smooth(smoothedLeft, peakLeft, specLeft);
    if (stereo)
        smooth(smoothedRight, peakRight, specRight);

    // The spectrum advances by one transform length per update, whatever the timer does.
    const float dt = float(fftSize) / float(sampleRate);
    // 4096 points at 48000 Hz give a dt of about 0.085 s per update.
    updatePeakHold(peakLeft, smoothedLeft, dt);
    if (stereo)
        updatePeakHold(peakRight, smoothedRight, dt);
    updateRms();
}

// Peaks follow a rising curve at once and fall by peakHoldDecay per second of dt, never below the
// current value. With hold off, the lists are left untouched.
void FrequencyAnalyzerWidget::updatePeakHold(QList<float> &peaks, const QList<float> &current, float dt) const
{
    if (!peakHoldEnabled)
        return;
    // A size change, as after a new transform size, restarts the peaks from the current curve.
    if (peaks.size() != current.size()) {
        peaks = current;
        return;
    }
    for (int i = 0; i < peaks.size(); ++i) {
        if (current[i] >= peaks[i]) {
            peaks[i] = current[i];
        } else {
            peaks[i] -= peakHoldDecay * dt;
            if (current[i] > peaks[i])
                peaks[i] = current[i];
        }
    }
}

void FrequencyAnalyzerWidget::updateRms()
{
    if (filledCount < fftSize)
        return;
    // The RMS of the same newest fftSize samples the spectrum used. A full-scale sine reads about
    // -3 dB and silence -200 dB. In mono both rings hold the same samples, so both levels match.
    const auto levelOf = [this](const std::vector<float> &ring) {
        const int first = (writeIndex - fftSize + ringSize) % ringSize;
        double sum = 0.0;
        for (int i = 0; i < fftSize; ++i) {
            const float x = ring[std::size_t((first + i) % ringSize)];
            sum += double(x * x);
        }
        const float rms = float(std::sqrt(sum / fftSize));
        return 20.0f * std::log10(std::max(rms, 1e-10f));
    };
    rmsLeftDb = levelOf(ringLeft);
    rmsRightDb = levelOf(ringRight);
}

// ---------------------------------------------------------------- painting

QRect FrequencyAnalyzerWidget::plotRect() const
{
    // Leaves 55 px on the left for the dB labels, 20 px above for the title, and room below for
    // the frequency labels.
    return QRect(QPoint(55, 20), QPoint(width() - 11, height() - 31));
}

void FrequencyAnalyzerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), backgroundColor);
    const QRect plot = plotRect();
    // No spectrum has been computed since the last reset or clear.
    if (smoothedLeft.isEmpty()) {
        drawEmptyState(painter);
        return;
    }
    drawGrid(painter, plot);

    const bool hasRight = stereo && !smoothedRight.isEmpty();
    if (channelMode == Split && stereo) {
        // Each half gets its own rectangle, with a small gap on either side of the divider line
        // drawn at plot.top() + h.
        const int h = plot.height() / 2;
        const QRect upper(QPoint(plot.left(), plot.top()), QPoint(plot.right(), plot.top() + h - 3));
        const QRect lower(QPoint(plot.left(), plot.top() + h + 2), QPoint(plot.right(), plot.top() + 2 * h - 1));
        drawCurve(painter, upper, smoothedLeft, spectrumColorL, true);
        if (peakHoldEnabled)
            drawPeakCurve(painter, upper, peakLeft);
        // In stereo before a right spectrum exists, the lower half stays empty.
        if (!smoothedRight.isEmpty()) {
            drawCurve(painter, lower, smoothedRight, spectrumColorR, true);
            if (peakHoldEnabled)
                drawPeakCurve(painter, lower, peakRight);
        }
        painter.setPen(QPen(gridColor, 1.0));
        painter.drawLine(plot.left(), plot.top() + h, plot.right(), plot.top() + h);
        painter.setPen(textColor);
        painter.setFont(sizedFont(painter, 8));
        painter.drawText(upper.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("L"));
        painter.drawText(lower.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("R"));
    } else if (channelMode == Overlay && hasRight) {
        // The right curve is drawn first and unfilled, so the filled left curve lands on top of
        // it.
        drawCurve(painter, plot, smoothedRight, spectrumColorR, false);
        if (peakHoldEnabled)
            drawPeakCurve(painter, plot, peakRight);
        drawCurve(painter, plot, smoothedLeft, spectrumColorL, true);
        if (peakHoldEnabled)
            drawPeakCurve(painter, plot, peakLeft);
    } else {
        // Mono, or overlay without a right curve, shows the left channel alone.
        drawCurve(painter, plot, smoothedLeft, spectrumColorL, true);
        if (peakHoldEnabled)
            drawPeakCurve(painter, plot, peakLeft);
    }

    drawFreqLabels(painter, plot);
    drawDbLabels(painter, plot);
    // The level bars would need 12 px right of the plot, which this layout keeps for the
    // equaliser grid's alignment: the levels are computed and readable, not drawn.
    if (mouseInside)
        drawCursor(painter, plot);
    drawTitle(painter, plot);
}

void FrequencyAnalyzerWidget::drawEmptyState(QPainter &painter) const
{
    painter.setPen(textColor);
    painter.setFont(sizedFont(painter, 11));
    painter.drawText(rect(), Qt::AlignCenter, tr("暂无音频数据\n请加载音频文件或开始录音"));
}

void FrequencyAnalyzerWidget::drawGrid(QPainter &painter, const QRect &r) const
{
    painter.setPen(QPen(gridColor, 1.0, Qt::DotLine));
    // Horizontal lines every 10 dB, counted up from minDb.
    for (float db = minDb; db <= maxDb; db += 10.0f) {
        const float y = dbToY(db, r);
        if (y >= float(r.top()) && y <= float(r.bottom()))
            painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    for (const float f : {20.0f, 30.0f, 50.0f, 100.0f, 200.0f, 300.0f, 500.0f, 1000.0f, 2000.0f, 3000.0f, 5000.0f,
                          10000.0f, 20000.0f}) {
        if (f < minFrequency || f > maxFrequency)
            continue;
        const float x = freqToX(f, r);
        if (x >= float(r.left()) && x <= float(r.right()))
            painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    painter.setPen(QPen(gridColor, 1.0));
    painter.drawRect(r);
}

QPainterPath FrequencyAnalyzerWidget::curvePath(const QRect &r, const QList<float> &values) const
{
    // Where several bins fall on one pixel column the curve keeps their highest level: a
    // path that zigzags up and down within one column costs the stroker hundreds of times
    // more, and the fill below covers the rest of the column anyway.
    QPolygonF points;
    // Only the bins present in both lists: a changed transform size shortens one first.
    const int count = int(std::min(values.size(), binFrequencies.size()));
    // Walks the bins in frequency order. Bins outside the frequency range are skipped, so x only
    // grows and equal columns are always neighbours.
    for (int i = 0; i < count; ++i) {
        const float f = binFrequencies[i];
        if (f < minFrequency || f > maxFrequency)
            continue;
        const int x = int(freqToX(f, r));
        const int y = std::clamp(int(dbToY(values[i], r)), r.top(), r.bottom());
        // Screen y grows downward, so the smaller y is the louder bin in that column.
        if (!points.isEmpty() && int(points.last().x()) == x)
            points.last().setY(std::min(points.last().y(), double(y)));
        else
            points.append(QPointF(x, y));
    }
    QPainterPath path;
    path.addPolygon(points);
    return path;
}

void FrequencyAnalyzerWidget::drawCurve(QPainter &painter, const QRect &r, const QList<float> &values,
                                        const QColor &color, bool fill) const
{
    const QPainterPath path = curvePath(r, values);
    if (path.isEmpty())
        return;
    // The fill is given the x positions of both ends of the frequency range to close the area
    // under the curve.
    if (fill)
        fillUnderCurve(painter, path, r, int(freqToX(maxFrequency, r)), int(freqToX(minFrequency, r)), color, 80, 5);
    strokePolyline(painter, path, QPen(color, 1.5));
}

void FrequencyAnalyzerWidget::drawPeakCurve(QPainter &painter, const QRect &r, const QList<float> &values) const
{
    QColor color = peakColor;
    color.setAlpha(160);
    painter.setPen(QPen(color, 1.0, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curvePath(r, values));
}

void FrequencyAnalyzerWidget::drawFreqLabels(QPainter &painter, const QRect &r) const
{
    painter.setPen(textColor);
    painter.setFont(sizedFont(painter, 7));
    for (const float f : {20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f}) {
        if (f < minFrequency || f > maxFrequency)
            continue;
        const int x = int(freqToX(f, r));
        if (x < r.left() || x > r.right())
            continue;
        // Labels from 1000 Hz up read in kHz, with one decimal below 10 kHz: 2000 gives 2.0k,
        // 10000 gives 10k.
        const QString text = f < 1000.0f ? QString::number(int(f))
                                         : QStringLiteral("%1k").arg(double(f) / 1000.0, 0, 'f', f < 10000.0f ? 1 : 0);
        painter.drawText(QRect(QPoint(x - 20, r.bottom() + 4), QPoint(x + 19, r.bottom() + 19)), Qt::AlignCenter, text);
    }
}

void FrequencyAnalyzerWidget::drawDbLabels(QPainter &painter, const QRect &r) const
{
    painter.setPen(textColor);
    painter.setFont(sizedFont(painter, 7));
    for (float db = minDb; db <= maxDb; db += 10.0f) {
        const int y = int(dbToY(db, r));
        if (y < r.top() || y > r.bottom())
            continue;
        // Right-aligned in the 55 px margin to the left of the plot.
        painter.drawText(QRect(QPoint(2, y - 8), QPoint(51, y + 7)), Qt::AlignRight,
                         QStringLiteral("%1dB").arg(int(db)));
    }
}

void FrequencyAnalyzerWidget::drawCursor(QPainter &painter, const QRect &r) const
{
    if (!r.contains(mousePosition))
        return;
    const int x = mousePosition.x();
    const int y = mousePosition.y();
    const float f = xToFreq(x, r);
    const float d = yToDb(y, r);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1.0, Qt::DotLine));
    painter.drawLine(r.left(), y, r.right(), y);
    painter.drawLine(x, r.top(), x, r.bottom());
    // The frequency and level under the pointer come from the inverse mappings, in Hz below 1 kHz
    // and in kHz above.
    const QString text = f < 1000.0f ? QStringLiteral("%1 Hz  %2 dB").arg(double(f), 0, 'f', 0).arg(double(d), 0, 'f', 1)
                                     : QStringLiteral("%1 kHz  %2 dB")
                                           .arg(double(f) / 1000.0, 0, 'f', 2)
                                           .arg(double(d), 0, 'f', 1);
    const int advance = painter.fontMetrics().horizontalAdvance(text);
    QRect box(QPoint(x + 10, y - 20), QPoint(x + advance + 25, y - 1));
    // Near the widget's right edge, the box moves to the left of the pointer.
    if (box.right() >= width() - 4)
        box = QRect(QPoint(x - advance - 25, y - 20), QPoint(x - 10, y - 1));
    painter.setPen(QColor(100, 100, 120));
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void FrequencyAnalyzerWidget::drawTitle(QPainter &painter, const QRect &r) const
{
    painter.setPen(textColor);
    painter.setFont(sizedFont(painter, 8, 700));
    painter.drawText(QRect(QPoint(r.left(), 2), QPoint(r.right(), 17)), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Frequency Analyzer"));
}

// ---------------------------------------------------------------- mouse

void FrequencyAnalyzerWidget::mouseMoveEvent(QMouseEvent *event)
{
    mousePosition = event->position().toPoint();
    mouseInside = true;
    const QRect plot = plotRect();
    // Only positions inside the plot emit a frequency and a level.
    if (plot.contains(mousePosition))
        emit frequencySelected(xToFreq(mousePosition.x(), plot), yToDb(mousePosition.y(), plot));
    // Repaints even outside the plot, where drawCursor draws nothing.
    changed();
    QWidget::mouseMoveEvent(event);
}

void FrequencyAnalyzerWidget::leaveEvent(QEvent *event)
{
    // Hides the cursor until the pointer returns.
    mouseInside = false;
    changed();
    QWidget::leaveEvent(event);
}

void FrequencyAnalyzerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Repaints, since the plot rectangle and every mapping follow the widget's size.
    changed();
}
