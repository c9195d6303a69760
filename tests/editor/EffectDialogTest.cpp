// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's effect dialogs: preview, apply and cancel on both lists, the document held
// while a dialog is open, each effect against its formula, noise reduction's failures, and
// tempo detection off the GUI thread.
#include "AudioEditorPageProbe.h"
#include "ShownPage.h"

#include "editor/EffectDialog.h"

#include <QApplication>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The status the page must show after each edit it refuses while an effect dialog is open;
// stillShown compares against it after every attempt.
const QString heldText = QStringLiteral("错误：效果对话框打开中，请先应用或取消");

// Only visible EffectDialog top-level widgets count, so an empty result after settle() means every
// effect dialog has closed. Other dialogs, such as tempo detection, are left out.
QList<EffectDialog *> openDialogs()
{
    QList<EffectDialog *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<EffectDialog *>(widget); dialog && dialog->isVisible())
            found << dialog;
    return found;
}

// Finds dialogs that are not EffectDialog, such as tempo detection, by exact window title. Returns
// the first visible match, or null when none is shown.
QDialog *openDialogTitled(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

// Clicks the first child button whose text matches exactly. A missing button records a non-fatal
// failure, so the test keeps running and reports the later checks too.
void click(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Lets closed dialogs delete themselves.
void settle()
{
    // Delivers pending events first, so closes and their deleteLater calls are queued. Deferred
    // deletes are then sent explicitly, because a bare processEvents call outside an event loop
    // does not run them.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns the first double spin box inside the group box with this exact title. The result is null
// when no group has that title or the group holds no spin box.
QDoubleSpinBox *spinInGroup(QWidget *dialog, const QString &title)
{
    for (QGroupBox *group : dialog->findChildren<QGroupBox *>())
        if (group->title() == title)
            return group->findChild<QDoubleSpinBox *>();
    return nullptr;
}

// A unit-amplitude sine at hz for one frame index. For example, frame 0 always gives 0, and hz
// 1000 at rate 44100 completes one cycle every 44.1 frames.
double sine(double hz, qsizetype frame, int rate)
{
    return std::sin(2.0 * std::numbers::pi * hz * double(frame) / rate);
}

// Two different tones under seeded noise, left and right.
QList<float> stereoFixture(qsizetype frames, int rate, float noise = 0.1f)
{
    // Asks for 2*frames noise values so that each channel of each frame gets its own value, with
    // seed 17 and level `noise`.
    const QList<float> hiss = seededNoise(2 * frames, noise, 17);
    QList<float> pairs(2 * frames);
    for (qsizetype i = 0; i < frames; ++i) {
        // The left channel gets 440 Hz at 0.4 and the right gets 660 Hz at 0.3. Because the
        // channels differ, their mean differs from either one, so an effect that skips the stereo
        // list or a channel is detected.
        pairs[2 * i] = float(0.4 * sine(440.0, i, rate)) + hiss[2 * i];
        pairs[2 * i + 1] = float(0.3 * sine(660.0, i, rate)) + hiss[2 * i + 1];
    }
    return pairs;
}

// Checks that mono[i] is the average of frame i's left and right values, within 1e-6. The size
// check runs first, so stereo[2*i+1] stays in range.
bool monoIsMeanOfChannels(const QList<float> &mono, const QList<float> &stereo)
{
    if (stereo.size() != 2 * mono.size())
        return false;
    for (qsizetype i = 0; i < mono.size(); ++i)
        if (std::fabs((stereo[2 * i] + stereo[2 * i + 1]) * 0.5f - mono[i]) > 1e-6f)
            return false;
    return true;
}

// Amplitude of the hz component over [from, to) by least squares against a sine and a cosine.
double toneAmplitude(const QList<float> &values, qsizetype from, qsizetype to, double hz, int rate)
{
    double s = 0.0, c = 0.0;
    for (qsizetype i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * double(i) / rate;
        s += values[i] * std::sin(phase);
        c += values[i] * std::cos(phase);
    }
    // For A·sin(phase+φ), the sine sum is about N·A·cosφ/2 and the cosine sum about N·A·sinφ/2, so
    // 2·hypot/N gives A whatever φ is. For example, a 0.5 tone over 88200 frames returns about
    // 0.5. The estimate is best when the range spans many whole cycles.
    return 2.0 * std::hypot(s, c) / double(to - from);
}

// Root mean square over [from, to). Callers always pass a non-empty range.
double rms(const QList<float> &values, qsizetype from, qsizetype to)
{
    double sum = 0.0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(values[i]) * values[i];
    return std::sqrt(sum / double(to - from));
}

// One row per dialog run. Its fields are the title the opened window must have, the page slot that
// opens it, the expected undo text, whether the fixture is loaded stereo, and whether the dialog
// has a preview button.
struct DialogCase
{
    const char *title;
    void (AudioEditorPage::*open)();
    const char *undoLabel;
    bool stereo;
    bool preview;
    // Moves a control away from a setting that would leave the audio as it is.
    std::function<void(QDialog *)> set;
};

// Channel conversion, reverb and exciter appear twice, once with a mono and once with a stereo
// fixture. Rows with a null `set` rely on the dialog's defaults, which the apply test requires to
// change the audio, except for channel conversion.
const DialogCase dialogCases[] = {
    {"增益调整", &AudioEditorPage::showGainDialog, "增益", true, true,
     [](QDialog *d) { d->findChild<QDoubleSpinBox *>()->setValue(6.0); }},
    {"中置声道提取", &AudioEditorPage::showCenterExtractionDialog, "中置声道提取", true, true,
     [](QDialog *d) { spinInGroup(d, QStringLiteral("侧置声道强度"))->setValue(0.5); }},
    {"降噪", &AudioEditorPage::showNoiseReductionDialog, "降噪", true, false,
     [](QDialog *d) { d->findChild<QSlider *>()->setValue(100); }},
    {"声道转换", &AudioEditorPage::showChannelConvertDialog, "声道转换", true, false, nullptr},
    {"声道转换", &AudioEditorPage::showChannelConvertDialog, "声道转换", false, false, nullptr},
    {"混响", &AudioEditorPage::showReverbDialog, "混响", false, true, nullptr},
    {"混响", &AudioEditorPage::showReverbDialog, "混响", true, true, nullptr},
    {"延迟", &AudioEditorPage::showDelayDialog, "延迟", true, true, nullptr},
    {"激励器", &AudioEditorPage::showExciterDialog, "激励器", false, true, nullptr},
    {"激励器", &AudioEditorPage::showExciterDialog, "激励器", true, true, nullptr},
    {"立体声宽度", &AudioEditorPage::showImagerDialog, "立体声宽度", true, true,
     [](QDialog *d) { d->findChild<QDial *>()->setValue(150); }},
};

// Adds the stereo flag to the title, so the duplicate rows give different SCOPED_TRACE labels.
std::string caseName(const DialogCase &c)
{
    return std::string(c.title) + (c.stereo ? " (stereo)" : " (mono)");
}

// Each test gets a fresh page, shown and focused. Any dialog still open at the end is rejected and
// deleted before the page goes away.
class EffectDialogs : public ::testing::Test
{
protected:
    // At 16000 Hz the three-second fixture holds 48000 frames, which keeps the loops over every
    // case short.
    static constexpr int rate = 16000;

    void SetUp() override
    {
        ASSERT_TRUE(showPage(page));
        // Focus on the page lets the key clicks sent to it reach its shortcuts.
        page.setFocus();
    }

    void TearDown() override
    {
        // A failed ASSERT can leave a dialog open, so it is rejected here. settle() then deletes
        // it while the page still exists.
        for (EffectDialog *dialog : openDialogs())
            dialog->reject();
        settle();
    }

    void loadFixture(bool stereo)
    {
        // Three seconds of interleaved pairs: 96000 values for 48000 frames.
        const QList<float> pairs = stereoFixture(3 * rate, rate);
        // A mono load takes the first 3*rate values of the interleaved list as they stand, so its
        // samples alternate between the two tones.
        ASSERT_TRUE(stereo ? page.loadStereoAudioSamples(pairs, rate) : page.loadAudioSamples(pairs.mid(0, 3 * rate), rate));
    }

    // Opens the case's dialog on its fixture (with a noise selection where it needs one).
    QDialog *open(const DialogCase &c)
    {
        // Each call reloads the fixture, so every case and every closing way starts from the same
        // audio with an empty undo stack.
        loadFixture(c.stereo);
        // Noise reduction learns its noise from a selection, so one is dragged before the dialog
        // opens.
        if (c.open == &AudioEditorPage::showNoiseReductionDialog)
            dragSelection(page, 12, 300);
        (page.*c.open)();
        // Returns null unless exactly one effect dialog opened and its title matches the row, so a
        // wrong slot fails the caller's ASSERT_NE.
        const QList<EffectDialog *> dialogs = openDialogs();
        if (dialogs.size() != 1 || dialogs.front()->windowTitle() != QString::fromUtf8(c.title))
            return nullptr;
        // The setting is applied before the dialog is returned, so any later preview or apply
        // already uses it.
        if (c.set)
            c.set(dialogs.front());
        return dialogs.front();
    }

    // Opens a dialog on the loaded audio; null when none opened.
    QDialog *launch(void (AudioEditorPage::*open)())
    {
        (page.*open)();
        // value(0) gives null when no dialog opened, for example when the page refused.
        return openDialogs().value(0);
    }

    void apply(QDialog *dialog)
    {
        // The dialog deletes itself after applying, so it must not be used after settle().
        click(dialog, QStringLiteral("应用"));
        settle();
    }

    AudioEditorPage page;
};

TEST_F(EffectDialogs, CancelEscapeAndWindowCloseRestoreBothListsWithoutAStep)
{
    enum class Way { CancelButton, Escape, WindowClose };
    // Each dialog is checked with three closing ways; the trace shows the way as 0, 1 or 2 in enum
    // order.
    for (const DialogCase &c : dialogCases) {
        for (Way way : {Way::CancelButton, Way::Escape, Way::WindowClose}) {
            SCOPED_TRACE(caseName(c) + " closed by way " + std::to_string(int(way)));
            QDialog *dialog = open(c);
            ASSERT_NE(dialog, nullptr);
            // The snapshot is taken after opening but before previewing, so the restore checks
            // compare against the audio before any preview.
            const QList<float> mono = page.document().samples();
            const QList<float> stereo = page.document().stereoSamples();
            if (c.preview) {
                click(dialog, QStringLiteral("预览"));
                // The preview must change at least one list; otherwise the restore checks below
                // would pass even if closing restored nothing.
                EXPECT_FALSE(sameBits(page.document().samples(), mono) && sameBits(page.document().stereoSamples(), stereo));
            }
            switch (way) {
            case Way::CancelButton:
                click(dialog, QStringLiteral("取消"));
                break;
            case Way::Escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case Way::WindowClose:
                dialog->close();
                break;
            }
            settle();
            EXPECT_TRUE(openDialogs().isEmpty());
            EXPECT_TRUE(sameBits(page.document().samples(), mono));
            EXPECT_TRUE(sameBits(page.document().stereoSamples(), stereo));
            // A closed dialog records no undo step.
            EXPECT_EQ(page.document().undoStack()->count(), 0);
            // The flag is false after each load here, so a cancelled channel conversion must not
            // have set it.
            EXPECT_FALSE(page.document().isMono());
        }
    }
}

TEST_F(EffectDialogs, ApplyIsOneStepOnBothListsThatUndoesAndRedoesBitExactly)
{
    for (const DialogCase &c : dialogCases) {
        SCOPED_TRACE(caseName(c));
        // Gives channel conversion a known starting flag to flip; undo must later bring this value
        // back.
        page.document().setMono(!c.stereo);
        QDialog *dialog = open(c);
        ASSERT_NE(dialog, nullptr);
        const QList<float> mono = page.document().samples();
        const QList<float> stereo = page.document().stereoSamples();

        QList<float> previewMono, previewStereo;
        if (c.preview) {
            // Every preview starts again from the opening lists.
            click(dialog, QStringLiteral("预览"));
            previewMono = page.document().samples();
            previewStereo = page.document().stereoSamples();
            click(dialog, QStringLiteral("预览"));
            EXPECT_TRUE(sameBits(page.document().samples(), previewMono));
            EXPECT_TRUE(sameBits(page.document().stereoSamples(), previewStereo));
            EXPECT_EQ(page.document().undoStack()->count(), 0);
        }
        // The one button that applies: "应用", or the conversion's own; the dialog may be gone once it returns.
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() != QStringLiteral("预览") && button->text() != QStringLiteral("取消")) {
                button->click();
                break;
            }
        settle();
        EXPECT_TRUE(openDialogs().isEmpty());

        // ASSERT stops this case here, because undo and redo mean nothing without exactly one
        // step.
        ASSERT_EQ(page.document().undoStack()->count(), 1);
        EXPECT_EQ(page.document().undoStack()->undoText(), QString::fromUtf8(c.undoLabel));
        const QList<float> afterMono = page.document().samples();
        const QList<float> afterStereo = page.document().stereoSamples();
        // Applying must give exactly the bits the last preview showed.
        if (c.preview) {
            EXPECT_TRUE(sameBits(afterMono, previewMono));
            EXPECT_TRUE(sameBits(afterStereo, previewStereo));
        }
        // Channel conversion only flips the mono flag. The mono list keeps its bits, and the
        // stereo list is not checked here.
        if (c.open == &AudioEditorPage::showChannelConvertDialog) {
            EXPECT_EQ(page.document().isMono(), c.stereo);
            EXPECT_TRUE(sameBits(afterMono, mono));
        } else {
            // Every other effect must change the mono list. A stereo clip must also change its
            // pairs and keep mono as their mean, and a mono clip must keep the stereo list empty.
            EXPECT_FALSE(sameBits(afterMono, mono));
            if (c.stereo) {
                EXPECT_FALSE(sameBits(afterStereo, stereo)) << "the stereo list kept the unprocessed audio";
                EXPECT_TRUE(monoIsMeanOfChannels(afterMono, afterStereo));
            } else {
                EXPECT_TRUE(afterStereo.isEmpty());
            }
        }

        // Stepping with false must restore both lists and the flag bit for bit; stepping with true
        // must bring back the applied result.
        page.stepHistory(false);
        EXPECT_TRUE(sameBits(page.document().samples(), mono));
        EXPECT_TRUE(sameBits(page.document().stereoSamples(), stereo));
        EXPECT_EQ(page.document().isMono(), !c.stereo) << "undo restores the mono flag";
        page.stepHistory(true);
        EXPECT_TRUE(sameBits(page.document().samples(), afterMono));
        EXPECT_TRUE(sameBits(page.document().stereoSamples(), afterStereo));
        if (c.open == &AudioEditorPage::showChannelConvertDialog) {
            EXPECT_EQ(page.document().isMono(), c.stereo);
        }
    }
}

TEST_F(EffectDialogs, AnOpenDialogHoldsTheDocumentUntilItCloses)
{
    loadFixture(true);
    QDialog *dialog = launch(&AudioEditorPage::showGainDialog);
    ASSERT_NE(dialog, nullptr);
    // A -6 dB preview puts processed audio on screen, and that audio must then stay exactly as it
    // is through every refused action below.
    dialog->findChild<QDoubleSpinBox *>()->setValue(-6.0);
    click(dialog, QStringLiteral("预览"));
    const QList<float> shownMono = page.document().samples();
    const QList<float> shownStereo = page.document().stereoSamples();

    // Checked after each attempt: the previewed lists are unchanged, no undo step was added, and
    // the status shows the held text.
    const auto stillShown = [&] {
        EXPECT_TRUE(sameBits(page.document().samples(), shownMono));
        EXPECT_TRUE(sameBits(page.document().stereoSamples(), shownStereo));
        EXPECT_EQ(page.document().undoStack()->count(), 0);
        EXPECT_EQ(AudioEditorPageProbe::status(page), heldText);
    };
    // The preview's refresh dropped the selection; a new one may be made meanwhile.
    dragSelection(page, 100, 300);
    // Making the selection is allowed while held; only the Delete that follows must be refused.
    ASSERT_TRUE(AudioEditorPageProbe::waveform1(page)->hasSelection());
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_Delete);
    stillShown();
    QTest::keyClick(&page, Qt::Key_Z, Qt::ControlModifier);
    stillShown();
    page.stepHistory(true);
    stillShown();
    // Loading new audio must be refused and report false.
    EXPECT_FALSE(page.loadAudioSamples(seededNoise(100, 0.5f, 1), rate));
    stillShown();
    // Recording must not start.
    page.onRecordClicked();
    EXPECT_FALSE(AudioEditorPageProbe::isRecording(page));
    stillShown();
    SpectrumAnalyzerWidget *spectrum = AudioEditorPageProbe::spectrum1(page);
    // A spectral erase over the whole box is sent straight from the analyser and must be refused
    // too.
    emit spectrum->eraseRequested(SpectralBox{0.0, 1.0, 0.0f, 20000.0f}, {ClipChannel::Mono}, 1.0f);
    stillShown();
    // A second effect dialog must not open while this one is open.
    page.showReverbDialog();
    EXPECT_EQ(openDialogs().size(), 1);
    stillShown();

    // Tempo detection only reads a copy, so it still opens.
    page.showTempoDetectionDialog();
    QDialog *tempo = openDialogTitled(QStringLiteral("音频速度检测 (BPM)"));
    ASSERT_NE(tempo, nullptr);
    tempo->close();

    // Once the dialog is cancelled and deleted, the same drag and Delete must record one step.
    click(dialog, QStringLiteral("取消"));
    settle();
    dragSelection(page, 100, 300);
    QTest::keyClick(&page, Qt::Key_Delete);
    EXPECT_EQ(page.document().undoStack()->count(), 1) << "the page edits again once the dialog is gone";
    // Waits for the pool work started by the tempo dialog, so none of it outlives the page.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(EffectDialogs, OpeningIsRefusedWhileThereIsNothingToProcess)
{
    // SetUp loads no audio, so every slot must refuse, open no dialog and report the no-data
    // status.
    for (const DialogCase &c : dialogCases) {
        SCOPED_TRACE(caseName(c));
        (page.*c.open)();
        EXPECT_TRUE(openDialogs().isEmpty());
        EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("没有音频数据"));
    }
    page.loadAudioSamples(seededNoise(rate, 0.5f, 2), rate);
    // One second of mono audio is loaded; the width effect still refuses, with its own stereo-only
    // status.
    page.showImagerDialog();
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("立体声宽度效果需要立体声音频"));

    // Noise reduction without a selection explains itself in a box.
    QString boxTitle;
    // The message box is modal and runs its own loop inside showNoiseReductionDialog. This
    // zero-delay timer fires inside that loop, records the title and accepts the box, so the call
    // can return.
    QTimer::singleShot(0, [&boxTitle] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                boxTitle = box->windowTitle();
                box->accept();
            }
    });
    page.showNoiseReductionDialog();
    EXPECT_EQ(boxTitle, QStringLiteral("降噪"));
    EXPECT_TRUE(openDialogs().isEmpty());
}

// ---------------------------------------------------------------- each effect

TEST_F(EffectDialogs, GainPreviewsDoNotAddUpAndApplyScalesBothLists)
{
    loadFixture(true);
    const QList<float> mono = page.document().samples();
    const QList<float> stereo = page.document().stereoSamples();
    QDialog *dialog = launch(&AudioEditorPage::showGainDialog);
    ASSERT_NE(dialog, nullptr);
    auto *gain = dialog->findChild<QDoubleSpinBox *>();
    // A +6 dB preview followed by a -6 dB preview: the applied result must be -6 dB from the
    // original, not the sum of the two.
    gain->setValue(6.0);
    click(dialog, QStringLiteral("预览"));
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("预览增益: 6.0 dB"));
    gain->setValue(-6.0);
    click(dialog, QStringLiteral("预览"));
    apply(dialog);
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("已应用增益: -6.0 dB"));

    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501.
    const double factor = std::pow(10.0, -0.3);
    const auto scaled = [factor](const QList<float> &out, const QList<float> &in) {
        if (out.size() != in.size())
            return false;
        for (qsizetype i = 0; i < in.size(); ++i)
            if (std::fabs(out[i] - in[i] * factor) > 2.5e-7 * std::fabs(in[i] * factor) + 1e-12)
                return false;
        return true;
    };
    EXPECT_TRUE(scaled(page.document().samples(), mono));
    EXPECT_TRUE(scaled(page.document().stereoSamples(), stereo));
}

TEST_F(EffectDialogs, AHistoryPastItsBudgetSaysOncePerClipThatOlderStepsAreGone)
{
    const QString notice = QStringLiteral("撤销历史超出内存上限，较早的步骤已无法撤销");
    const QString applied = QStringLiteral("已应用增益: 6.0 dB");
    for (int clip = 0; clip < 2; ++clip) {
        SCOPED_TRACE(clip);
        loadFixture(true);
        // Room for the lists before one step, not two.
        const qint64 lists = (page.document().samples().size() + page.document().stereoSamples().size()) * 4;
        page.document().setHistoryBudget(lists * 3 / 2);
        // The first apply fits within the budget. The second goes past it, drops the older step
        // and adds the notice. The third drops again without repeating the notice. Reloading for
        // the next clip makes the notice due again.
        const QString expected[] = {applied, applied + QStringLiteral("；") + notice, applied};
        for (const QString &status : expected) {
            QDialog *dialog = launch(&AudioEditorPage::showGainDialog);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QDoubleSpinBox *>()->setValue(6.0);
            apply(dialog);
            EXPECT_EQ(AudioEditorPageProbe::status(page), status);
        }
        // After trimming, only the newest step remains.
        EXPECT_EQ(page.document().undoStack()->count(), 1);
    }
}

TEST_F(EffectDialogs, DottedQuarterDelayAt120BpmEchoesAtFrame33075)
{
    const int cd = 44100;
    // A two-second mono impulse: one sample at 1.0 followed by silence, so the first echo is the
    // first non-zero sample after frame 0.
    QList<float> impulse(2 * cd, 0.0f);
    impulse[0] = 1.0f;
    page.loadAudioSamples(impulse, cd);
    QDialog *dialog = launch(&AudioEditorPage::showDelayDialog);
    ASSERT_NE(dialog, nullptr);
    bool labelShown = false;
    // The default delay shows 750 ms, which is a dotted quarter at 120 BPM: 500 ms × 1.5.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        labelShown |= label->text() == QStringLiteral("延迟时间: 750 ms");
    EXPECT_TRUE(labelShown);
    apply(dialog);
    qsizetype firstEcho = -1;
    // The scan starts at frame 1 so the impulse itself is skipped. 0.75 s × 44100 = 33075.
    for (qsizetype i = 1; i < page.document().samples().size() && firstEcho < 0; ++i)
        if (page.document().samples()[i] != 0.0f)
            firstEcho = i;
    EXPECT_EQ(firstEcho, 33075) << "750 ms at 44.1 kHz";
}

TEST_F(EffectDialogs, ReverbWithoutMixReturnsTheInput)
{
    loadFixture(true);
    const QList<float> mono = page.document().samples();
    const QList<float> stereo = page.document().stereoSamples();
    QDialog *dialog = launch(&AudioEditorPage::showReverbDialog);
    ASSERT_NE(dialog, nullptr);
    QDoubleSpinBox *mix = spinInGroup(dialog, QStringLiteral("干湿比 (Mix)"));
    ASSERT_NE(mix, nullptr);
    // With no wet signal the output must keep the input's bits, yet Apply still records one step.
    mix->setValue(0.0);
    apply(dialog);
    EXPECT_EQ(page.document().undoStack()->count(), 1);
    EXPECT_TRUE(sameBits(page.document().samples(), mono));
    EXPECT_TRUE(sameBits(page.document().stereoSamples(), stereo));
}

TEST_F(EffectDialogs, FullExciterStaysWithinFullScale)
{
    // Noise at 0.55 on top of tones of up to 0.4 drives peaks close to full scale, so the excited
    // output has to be kept within ±1.
    page.loadStereoAudioSamples(stereoFixture(3 * rate, rate, 0.55f), rate);
    QDialog *dialog = launch(&AudioEditorPage::showExciterDialog);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QDial *>()->setValue(100);
    apply(dialog);
    const auto [low, high] = std::minmax_element(page.document().stereoSamples().cbegin(), page.document().stereoSamples().cend());
    EXPECT_GE(*low, -1.0f);
    EXPECT_LE(*high, 1.0f);
    // This guards the bounds checks above from passing only because the fixture was quiet.
    EXPECT_GT(*high, 0.9f) << "the fixture must reach near full scale";
}

TEST_F(EffectDialogs, ZeroWidthMakesBothChannelsEqual)
{
    loadFixture(true);
    QDialog *dialog = launch(&AudioEditorPage::showImagerDialog);
    ASSERT_NE(dialog, nullptr);
    // Width 0 must leave every frame with bit-identical left and right values; the frame count is
    // taken from the mono list.
    dialog->findChild<QDial *>()->setValue(0);
    apply(dialog);
    for (qsizetype i = 0; i < page.document().samples().size(); ++i)
        ASSERT_EQ(page.document().stereoSamples()[2 * i], page.document().stereoSamples()[2 * i + 1]) << "frame " << i;
}

TEST_F(EffectDialogs, CentreExtractionKeepsWhatBothChannelsShare)
{
    // Two seconds at 16000 Hz: 32000 frames.
    const qsizetype frames = 2 * rate;
    const QList<float> b = seededNoise(frames, 0.3f, 23);
    QList<float> a(frames), pairs(2 * frames);
    for (qsizetype i = 0; i < frames; ++i) {
        a[i] = float(0.5 * sine(330.0, i, rate));
        pairs[2 * i] = a[i] + b[i];
        // L = a + b and R = a − b, so the shared part (L+R)/2 is exactly a and the side part is
        // the noise b.
        pairs[2 * i + 1] = a[i] - b[i];
    }
    page.loadStereoAudioSamples(pairs, rate);
    QDialog *dialog = launch(&AudioEditorPage::showCenterExtractionDialog);
    ASSERT_NE(dialog, nullptr);
    apply(dialog);
    // With the defaults shown in the status (centre 1.00, side 0.00) the output should be just a.
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("已应用中置声道提取 (中置=1.00, 侧置=0.00)"));
    ASSERT_EQ(page.document().samples().size(), frames);
    for (qsizetype i = 0; i < frames; ++i) {
        // Mono must match a within 1e-6, and both stereo channels must equal the mono value
        // exactly.
        ASSERT_NEAR(page.document().samples()[i], a[i], 1e-6f) << "frame " << i;
        ASSERT_EQ(page.document().stereoSamples()[2 * i], page.document().samples()[i]);
        ASSERT_EQ(page.document().stereoSamples()[2 * i + 1], page.document().samples()[i]);
    }
}

TEST_F(EffectDialogs, NoiseReductionKeepsTheToneAndLowersTheNoise)
{
    // One second of noise, then three seconds of the same noise under a 440 Hz tone.
    const int cd = 44100;
    QList<float> clip = seededNoise(4 * cd, 0.1f, 41);
    // The tone starts at frame 44100, so the first second is noise only.
    for (qsizetype i = cd; i < clip.size(); ++i)
        clip[i] += float(0.5 * sine(440.0, i, cd));
    page.loadAudioSamples(clip, cd);
    dragSelection(page, 12, 200);
    WaveformWidget *view = AudioEditorPageProbe::waveform1(page);
    // Selection bounds are in seconds, so ending before 0.95 keeps the noise sample inside the
    // first, tone-free second.
    ASSERT_LT(view->getSelectionEnd(), 0.95) << "the selection must hold noise only";
    QDialog *dialog = launch(&AudioEditorPage::showNoiseReductionDialog);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QSlider *>()->setValue(100);
    apply(dialog);
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("降噪完成，强度: 100%"));
    ASSERT_EQ(page.document().undoStack()->count(), 1);

    // The tone is measured from 1.5 s to 3.5 s (frames 66150 to 154350) and must stay within ±1
    // dB.
    const double toneBefore = toneAmplitude(clip, qsizetype(1.5 * cd), qsizetype(3.5 * cd), 440.0, cd);
    const double toneAfter = toneAmplitude(page.document().samples(), qsizetype(1.5 * cd), qsizetype(3.5 * cd), 440.0, cd);
    EXPECT_NEAR(20.0 * std::log10(toneAfter / toneBefore), 0.0, 1.0);
    // The noise is measured over 0.2–0.9 s of the noise-only second and must fall by at least 5.5
    // dB.
    const double noiseBefore = rms(clip, qsizetype(0.2 * cd), qsizetype(0.9 * cd));
    const double noiseAfter = rms(page.document().samples(), qsizetype(0.2 * cd), qsizetype(0.9 * cd));
    EXPECT_GE(20.0 * std::log10(noiseBefore / noiseAfter), 5.5);
}

TEST_F(EffectDialogs, NoiseRangeShorterThanAFrameReportsTheFailureAndRecordsNothing)
{
    const int cd = 44100;
    page.loadStereoAudioSamples(stereoFixture(4 * cd, cd), cd);
    const QList<float> mono = page.document().samples();
    const QList<float> stereo = page.document().stereoSamples();
    dragSelection(page, 100, 105);
    WaveformWidget *view = AudioEditorPageProbe::waveform1(page);
    // The selection is converted from seconds to frames and must come out below 2048, the minimum
    // named in the failure status.
    ASSERT_LT((view->getSelectionEnd() - view->getSelectionStart()) * cd, 2048.0);
    QDialog *dialog = launch(&AudioEditorPage::showNoiseReductionDialog);
    ASSERT_NE(dialog, nullptr);
    apply(dialog);
    EXPECT_EQ(AudioEditorPageProbe::status(page), QStringLiteral("降噪失败：噪声样本太短，至少需要 2048 个采样点"));
    // A failed reduction records no step and leaves both lists with their bits.
    EXPECT_EQ(page.document().undoStack()->count(), 0);
    EXPECT_TRUE(sameBits(page.document().samples(), mono));
    EXPECT_TRUE(sameBits(page.document().stereoSamples(), stereo));
}

// ---------------------------------------------------------------- tempo

QList<float> clickTrack(double bpm, int rate, double seconds)
{
    QList<float> clip(qsizetype(seconds * rate), 0.0f);
    // Seconds between clicks: 0.5 at 120 BPM, about 0.619 at 97.
    const double period = 60.0 / bpm;
    // The loop stops before a click that would not fit, so start + i stays inside the clip.
    for (double t = 0.0; t + 0.02 < seconds; t += period) {
        const qsizetype start = qsizetype(std::llround(t * rate));
        // Each click is 20 ms of 1 kHz at 0.8: 882 frames at 44100 Hz.
        for (qsizetype i = 0; i < qsizetype(0.02 * rate); ++i)
            clip[start + i] = float(0.8 * sine(1000.0, i, rate));
    }
    return clip;
}

TEST_F(EffectDialogs, TempoOfClickTracksIsFoundOffTheGuiThread)
{
    for (double bpm : {120.0, 97.0}) {
        SCOPED_TRACE(bpm);
        page.loadAudioSamples(clickTrack(bpm, 44100, 12.0), 44100);
        page.showTempoDetectionDialog();
        QDialog *dialog = openDialogTitled(QStringLiteral("音频速度检测 (BPM)"));
        ASSERT_NE(dialog, nullptr);
        QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        // The dialog's three labels, in order: status, result, confidence.
        ASSERT_EQ(labels.size(), 3);
        EXPECT_EQ(labels[0]->text(), QStringLiteral("正在分析音频，请稍候..."));
        // The status text must start as the waiting text and then change within the 30000 given to
        // waitUntil.
        ASSERT_TRUE(waitUntil([&] { return labels[0]->text() != QStringLiteral("正在分析音频，请稍候..."); }, 30000));
        EXPECT_EQ(labels[0]->text(), QStringLiteral("检测完成"));
        const QString shown = labels[1]->text();
        ASSERT_TRUE(shown.endsWith(QStringLiteral(" BPM")));
        // chopped(4) removes " BPM"; the number must lie within 1 of the track's tempo.
        EXPECT_NEAR(shown.chopped(4).toDouble(), bpm, 1.0);
        EXPECT_TRUE(labels[2]->text().startsWith(QStringLiteral("置信度: ")));
        click(dialog, QStringLiteral("关闭"));
        settle();
        EXPECT_EQ(openDialogTitled(QStringLiteral("音频速度检测 (BPM)")), nullptr);
    }
}

TEST_F(EffectDialogs, ClosingTheTempoDialogAtOnceLeavesNothingThatTouchesIt)
{
    page.loadAudioSamples(clickTrack(120.0, 44100, 30.0), 44100);
    // Each dialog is closed right after opening, while its analysis of the 30-second clip may
    // still be running.
    for (int i = 0; i < 3; ++i) {
        page.showTempoDetectionDialog();
        QDialog *dialog = openDialogTitled(QStringLiteral("音频速度检测 (BPM)"));
        ASSERT_NE(dialog, nullptr);
        dialog->close();
        settle();
    }
    // Once the pool work has finished and its posted events are delivered, no tempo dialog may be
    // shown again.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_EQ(openDialogTitled(QStringLiteral("音频速度检测 (BPM)")), nullptr);
}

} // namespace
