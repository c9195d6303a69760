// SPDX-License-Identifier: GPL-3.0-or-later
// The editor page's recordings: the microphone permission, a take at the playhead, its blocks
// as they arrive, and the one undo step it becomes when it ends.
#include "editor/AudioEditorPage.h"

#include "analysis/SpectrumAnalyzerWidget.h"
#include "editor/FrameIndex.h"
#include "editor/RecordSession.h"
#include "editor/WaveformWidget.h"
#include "ui/AudioDeviceNotice.h"
#include "ui/PermissionManager.h"
#include "ui/ThemeManager.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
const QString kRecordLabel = QStringLiteral("插入录音");
} // namespace

bool AudioEditorPage::checkMicrophonePermission()
{
    return PermissionManager::getInstance().checkMicrophonePermission();
}

void AudioEditorPage::requestMicrophonePermission(std::function<void(bool)> callback)
{
    PermissionManager::getInstance().requestMicrophonePermission(std::move(callback));
}

void AudioEditorPage::onRecordClicked()
{
    if (isRecording) {
        stopRecording();
        return;
    }
    if (refuseWhileLocked())
        return;
    if (checkMicrophonePermission()) {
        startRecording();
        return;
    }
    QMessageBox::warning(this, QStringLiteral("权限申请"),
                         QStringLiteral("录音需要麦克风权限。\n\n请点击确定后，在系统弹出的权限申请对话框中授予权限。"));
    requestMicrophonePermission([this](bool granted) {
        if (granted) {
            startRecording();
            return;
        }
        showStatus(QStringLiteral("麦克风权限被拒绝，无法录音"));
        QMessageBox::information(this, QStringLiteral("权限被拒绝"),
                                 QStringLiteral("麦克风权限被拒绝。\n\n请到系统设置中手动授予权限：\n设置 > 隐私与安全 > "
                                                "麦克风 > ZentriqStudio"));
    });
}

void AudioEditorPage::startRecording()
{
    transport.release();
    // Playback ended with its engine; close the play state now rather than on a later tick.
    playbackTimer->stop();
    isPlaying = false;
    playButton->setText(QStringLiteral(">"));

    const qsizetype frames = clip->samples().size();
    recordPosition = boundaryAt(waveform1->getPlayheadPosition(), clip->sampleRate(), frames);
    recordStartSize = int(frames);
    recordRefreshDue = false;
    if (!recordSession->start(clip->sampleRate(), recordPosition)) {
        showStatus(QStringLiteral("错误：无法开始录音"));
        return;
    }

    // Holds undo and redo off until the take is in place; closed by stopRecording.
    clip->beginTake(kRecordLabel);
    isRecording = true;
    spectrum1->setRecording(true);
    spectrum2->setRecording(true);
    recordButton->setText(QStringLiteral("停止"));
    recordButton->setStyleSheet(ThemeManager::instance()->styleSheet(ThemeManager::EditorPart::RecordingButton));
    showStatus(QStringLiteral("录音中..."));
}

void AudioEditorPage::onRecordedBlock(const float *block, int count)
{
    RecordTake &take = recordSession->take();
    recordPosition = int(take.endPosition());
    updateMeters(block, count, false);
    spectrum1->processAudioFrame(block, count);
    spectrum2->processAudioFrame(block, count);
    const int refreshFrames = clip->sampleRate() / 10;
    if (refreshFrames > 0 && (recordStartSize + int(take.size())) % refreshFrames < count)
        recordRefreshDue = true;
}

void AudioEditorPage::onRecordDrained()
{
    // Once per drain: a GUI thread that fell behind catches up instead of redrawing per block.
    if (!recordRefreshDue || !isRecording)
        return;
    updateTimeLabel();
    recordRefreshDue = false;
    clip->spliceTake(recordSession->take());
}

void AudioEditorPage::onRecordDeviceLost()
{
    if (!isRecording)
        return;
    // Inserted as at an ordinary stop: what was captured before the loss is the take.
    stopRecording();
    AudioDeviceNotice::show(this, AudioDeviceNotice::Event::LostWhileRecording);
}

void AudioEditorPage::stopRecording()
{
    if (recordSession->isActive()) {
        recordSession->stop();
        if (recordSession->engineRate() != clip->sampleRate())
            clip->setSampleRate(recordSession->engineRate());
    }
    isRecording = false;
    spectrum1->setRecording(false);
    spectrum2->setRecording(false);
    recordButton->setText(QStringLiteral("录制"));
    recordButton->setStyleSheet(QString());
    // Nothing sounds any more; the drain above has shown the take's last block.
    setMeters(0, 0);

    const int inserted = int(clip->endTake(recordSession->take()));
    if (inserted > 0)
        setPlayheadAll(double(recordPosition) / clip->sampleRate());
    // The label gave the take's length; it gives the playhead again.
    updateTimeLabel();
    if (inserted < 1) {
        showStatus(QStringLiteral("录音已停止"));
        return;
    }
    // The length is what went in, which may be shorter than the time recorded: an input
    // that delivers late (a monitor of a sink that plays far ahead) delivers less.
    showStatus(QStringLiteral("录音完成，共 %1 秒，已插入 %2 个样本")
                   .arg(double(inserted) / clip->sampleRate(), 0, 'f', 2)
                   .arg(inserted));
}
