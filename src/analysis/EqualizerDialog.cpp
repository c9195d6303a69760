// SPDX-License-Identifier: GPL-3.0-or-later
// Equaliser dialog: band graph, preview through the engine, offline run on Apply.
#include "analysis/EqualizerDialog.h"

#include "analysis/EqualizerPreviewFilter.h"
#include "analysis/ParametricEQWidget.h"
#include "audio/AudioProcessor.h"
#include "audio/DecodedAudio.h"
#include "audio/VectorState.h"
#include "engine/AudioEngine.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {
// Centre frequencies that onReset puts back, one per band and indexed by band, so the array needs
// an entry for every band of the widget.
const float DEFAULT_FREQS[ParametricEQWidget::bandCount] = {80.0f, 250.0f, 1000.0f, 4000.0f, 12000.0f};
// A Q of 1 for every band after a reset.
const float DEFAULT_QS[ParametricEQWidget::bandCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
} // namespace

EqualizerDialog::EqualizerDialog(AudioProcessor *processor, AudioEngine *engine, QWidget *parent)
    : QDialog(parent)
    , processor(processor)
    , engine(engine)
{
    // The curve, the preview and Apply all act at the clip's rate.
    if (processor && processor->sampleRate > 0)
        sampleRate = processor->sampleRate;
    // The filter's crossfade and warm-up lengths come from this rate, so it is built only after
    // the clip's rate has replaced the default.
    previewFilter = std::make_unique<EqualizerPreviewFilter>(sampleRate);
    setWindowTitle(tr("参数均衡器 (Parametric EQ)"));
    setMinimumSize(700, 380);
    // The page keeps its buffer unchanged while the dialog works on a copy of it.
    setWindowModality(Qt::WindowModal);
    // setupUI must come before the lines below, since both the audio hand-off and
    // updateBiquadCoeffs go through eqWidget.
    setupUI();
    if (processor) {
        // These copies are the dry audio. Apply and the preview both start from them, so a preview
        // never hears the EQ stacked on already equalised samples.
        drySamples = processor->samples;
        dryStereo = processor->stereoSamples;
        eqWidget->setAudioData(drySamples, sampleRate);
    }
    // Publishes the starting bands, so the filter already holds them when a preview's reset puts
    // the latest set in force.
    updateBiquadCoeffs();
}

// Only a running preview needs undoing. Stopping it halts the engine and removes the callback,
// which captures this, before the filter it calls is destroyed with the dialog.
EqualizerDialog::~EqualizerDialog()
{
    if (!previewing)
        return;
    stopPreview();
    if (processor && !drySamples.isEmpty())
        restoreDry();
}

// Writes the dry copies back as mono at the dialog's rate. processor is dereferenced without a
// test, so callers check it first.
void EqualizerDialog::restoreDry()
{
    processor->samples = drySamples;
    processor->stereoSamples = dryStereo;
    processor->sampleRate = sampleRate;
    processor->channels = 1;
}

void EqualizerDialog::setupUI()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);
    eqWidget = new ParametricEQWidget(this);
    eqWidget->setMinimumHeight(260);
    layout->addWidget(eqWidget, 1);
    connect(eqWidget, &ParametricEQWidget::bandChanged, this, &EqualizerDialog::onBandChanged);
    // A bypass change publishes a new set, an empty one when bypassed, just as a band edit does.
    connect(eqWidget, &ParametricEQWidget::bypassedChanged, this, [this] { updateBiquadCoeffs(); });

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    const auto addButton = [&](const QString &text, const char *style) {
        auto *button = new QPushButton(text, this);
        button->setFixedWidth(80);
        button->setStyleSheet(QString::fromLatin1(style));
        buttons->addWidget(button);
        return button;
    };
    QPushButton *reset = addButton(tr("重置"), "QPushButton { background: #444; color: #ccc; border: 1px solid #666; "
                                               "border-radius: 4px; padding: 6px; }QPushButton:hover { background: #555; }");
    previewButton = addButton(tr("试听"), "QPushButton { background: #1565c0; color: #fff; border: none; "
                                          "border-radius: 4px; padding: 6px; }QPushButton:hover { background: #1976d2; }");
    QPushButton *apply = addButton(tr("应用"), "QPushButton { background: #2e7d32; color: #fff; border: none; "
                                               "border-radius: 4px; padding: 6px; }QPushButton:hover { background: #388e3c; }");
    QPushButton *cancel = addButton(tr("取消"), "QPushButton { background: #555; color: #ccc; border: 1px solid #666; "
                                                "border-radius: 4px; padding: 6px; }QPushButton:hover { background: #666; }");
    // Checkable, so its toggled(bool) both starts and stops the preview through onPreview.
    previewButton->setCheckable(true);
    // Enter must not apply behind the user's back.
    for (QPushButton *button : {reset, previewButton, apply, cancel})
        button->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &EqualizerDialog::onReset);
    connect(previewButton, &QPushButton::toggled, this, &EqualizerDialog::onPreview);
    connect(apply, &QPushButton::clicked, this, &EqualizerDialog::onApply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
}

void EqualizerDialog::onBandChanged(int)
{
    updateBiquadCoeffs();
}

void EqualizerDialog::updateBiquadCoeffs()
{
    // A default Settings has every band disabled. A bypassed EQ, or a band for which sectionFor
    // gives nothing, therefore passes the audio unchanged.
    EqualizerPreviewFilter::Settings settings;
    if (!eqWidget->isBypassed()) {
        for (int i = 0; i < ParametricEQWidget::bandCount; ++i) {
            if (const auto section = ParametricEQWidget::sectionFor(eqWidget->band(i), float(sampleRate))) {
                settings.sections[std::size_t(i)] = *section;
                settings.enabled[std::size_t(i)] = true;
            }
        }
    }
    // publish never blocks, so calling it on every drag step costs the stream thread no wait.
    previewFilter->publish(settings);
    // What the preview queued with the old settings is made again with the new ones.
    if (previewing && engine)
        engine->rewriteQueuedPlayback();
}

// The offline counterpart of the preview. Each band's frequency is limited against the target's
// own rate before the processor applies all bands at once. When bypassed, the target is left as it
// is.
void EqualizerDialog::applyBands(AudioProcessor &target) const
{
    if (eqWidget->isBypassed())
        return;
    std::array<float, ParametricEQWidget::bandCount> frequencies{};
    std::array<float, ParametricEQWidget::bandCount> gains{};
    std::array<float, ParametricEQWidget::bandCount> qs{};
    std::array<int, ParametricEQWidget::bandCount> types{};
    bool enabled[ParametricEQWidget::bandCount] = {};
    for (int i = 0; i < ParametricEQWidget::bandCount; ++i) {
        const ParametricEQWidget::EQBand b = eqWidget->band(i);
        frequencies[std::size_t(i)] = ParametricEQWidget::limitedFrequency(b.frequency, float(target.sampleRate));
        gains[std::size_t(i)] = b.gainDb;
        qs[std::size_t(i)] = b.q;
        types[std::size_t(i)] = int(b.type);
        enabled[i] = b.enabled;
    }
    target.applyParametricEQ(frequencies.data(), gains.data(), qs.data(), types.data(), enabled,
                             ParametricEQWidget::bandCount);
}

void EqualizerDialog::applyEQ()
{
    if (!processor)
        return;
    // Starting from the dry copies makes Apply independent of whatever the processor held before.
    restoreDry();
    clearUpperVectorState();
    // Mono clips keep the restored dry mono buffer with the bands applied to it. A bypassed EQ
    // leaves it dry, because applyBands then changes nothing.
    if (dryStereo.isEmpty() || eqWidget->isBypassed()) {
        applyBands(*processor);
        return;
    }
    // Both channels are equalised, so what is exported is what plays; what plays is their
    // mean, as after a load.
    AudioProcessor stereo;
    stereo.samples = dryStereo;
    stereo.sampleRate = sampleRate;
    stereo.channels = 2;
    applyBands(stereo);
    // The buffer holds interleaved pairs: 2000 floats give 1000 frames. The mono buffer is rebuilt
    // as the mean of each pair.
    const qsizetype frames = stereo.samples.size() / 2;
    processor->samples = uninitialisedFloats(frames);
    mixFramesToMono(stereo.samples.constData(), processor->samples.data(), frames, 2);
    processor->stereoSamples = std::move(stereo.samples);
}

void EqualizerDialog::stopPreview()
{
    // The callback is cleared after playback stops, so no further chunk reaches the filter.
    if (engine) {
        engine->stopPlayback();
        engine->setPlaybackProcessCallback({});
    }
    previewing = false;
}

void EqualizerDialog::onApply()
{
    // The preview is stopped before applyEQ replaces the processor's buffers that playback may
    // still be reading.
    if (previewing)
        stopPreview();
    applyEQ();
    accept();
}

void EqualizerDialog::onPreview(bool checked)
{
    // Without an engine or dry audio there is nothing to play.
    if (!engine || drySamples.isEmpty())
        return;
    if (!checked) {
        stopPreview();
        return;
    }
    // previewing is set before the bands are published, and the reset below happens before the
    // callbacks are installed, as the filter requires. Together they put the latest set in force
    // from frame 0 without a crossfade.
    previewing = true;
    updateBiquadCoeffs();
    // No callback of ours runs now, so the filter may start over from here.
    previewFilter->reset({drySamples.constData(), std::size_t(drySamples.size())});
    // Removed again by stopPreview, which the destructor runs while previewing.
    engine->setPlaybackProcessCallback([this](float *samples, int count) { processAudioChunk(samples, count); },
                                       [this](int frame) { previewFilter->rewindTo(frame); });
    // Plays the dry mono copy from frame 0 at the clip's rate, the same frames the filter was
    // reset to. The engine's rewind callback passes its frame index straight to rewindTo.
    engine->startPlayback(drySamples.constData(), int(drySamples.size()), sampleRate, 0);
}

void EqualizerDialog::processAudioChunk(float *samples, int count) noexcept
{
    // Runs on the stream thread, where the filter never blocks or allocates.
    previewFilter->process(samples, count);
}

void EqualizerDialog::onReset()
{
    // Every band goes back to an enabled, white bell at its default frequency and 0 dB.
    for (int i = 0; i < ParametricEQWidget::bandCount; ++i)
        eqWidget->setBand(i, {true, DEFAULT_FREQS[i], 0.0f, DEFAULT_QS[i], ParametricEQWidget::Bell, Qt::white});
    eqWidget->update();
    // Published explicitly, so a running preview follows the reset bands.
    updateBiquadCoeffs();
}
