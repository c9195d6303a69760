// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI import from the menu: the tempo question, one undo step, every track on its beat
// after undo, redo and reopening, the new tracks scrolled into view, and the refusals.
#include "MediaFlowsFixture.h"
#include "OracleTool.h"
#include "Requirement.h"

#include "multitrack/ClipLaneWidget.h"
#include "multitrack/TrackHeaderWidget.h"
#include "multitrack/TrackRowWidget.h"

#include <QDoubleSpinBox>
#include <QUndoStack>

namespace {

// Menu texts with their mnemonics, matched exactly.
constexpr const char *kImportMidi = "导入MIDI(&M)...";
constexpr const char *kUndo = "撤销(&U)";
constexpr const char *kRedo = "重做(&R)";

class MidiImportTest : public MediaFlowsTest
{
protected:
    // Runs a mido `script` that saves a file at sys.argv[1] = files.path(fileName), with
    // `arguments` after it; empty when mido is not installed.
    QString writeWithMido(const QString &fileName, const char *script, QStringList arguments)
    {
        const QString python = pythonWith(QStringLiteral("mido"));
        if (python.isEmpty())
            return {};
        const QString path = files.path(fileName);
        // Three prepends put the arguments in the order python -c script path arguments..., so
        // inside the script sys.argv[1] is the path and sys.argv[2] onwards are `arguments`.
        arguments.prepend(path);
        arguments.prepend(QString::fromUtf8(script));
        arguments.prepend(QStringLiteral("-c"));
        const ToolResult result = runTool(python, arguments);
        // A failing script fails the test, but the path is still returned, so the caller does not
        // skip.
        EXPECT_TRUE(result.ok()) << result.standardError.toStdString();
        return path;
    }

    // A format-1 file written by mido: a conductor track with the tempo, one track whose
    // only note ends at 0.1 s and one whose last note ends at `longEndBeats` beats.
    QString writeMidi(const QString &name, double bpm, double longEndBeats = 4.0)
    {
        // At 480 ticks per beat a note ends at end × 480 ticks; Short's 0.2 beats is 0.1 s only at
        // 120 BPM (0.2 × 0.5 s). The tempo is written with three decimals, so 120.05 reaches the
        // script as "120.050".
        return writeWithMido(name,
                             "import sys, mido\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "c = mido.MidiTrack(); f.tracks.append(c)\n"
                             "c.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(float(sys.argv[2]))))\n"
                             "for name, end in (('Short', 0.2), ('Long', float(sys.argv[3]))):\n"
                             "    t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "    t.append(mido.MetaMessage('track_name', name=name))\n"
                             "    t.append(mido.Message('note_on', note=60, velocity=90, time=0))\n"
                             "    t.append(mido.Message('note_off', note=60, velocity=0, time=int(end * 480)))\n"
                             "f.save(sys.argv[1])\n",
                             {QString::number(bpm, 'f', 3), QString::number(longEndBeats)});
    }

    // A format-0 file `name`.mid written by mido, its track named `name`: eight quarter notes at
    // `bpm`, each sounding half a beat.
    QString writeBeats(const QString &name, double bpm)
    {
        // Each note sounds 240 ticks and the next starts 240 ticks after its note_off, so onsets
        // fall 480 ticks, one beat, apart, and the first one at tick 0.
        return writeWithMido(name + QStringLiteral(".mid"),
                             "import sys, mido\n"
                             "f = mido.MidiFile(type=0, ticks_per_beat=480)\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "t.append(mido.MetaMessage('track_name', name=sys.argv[3]))\n"
                             "t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(float(sys.argv[2]))))\n"
                             "for beat in range(8):\n"
                             "    t.append(mido.Message('note_on', note=60, velocity=100, time=0 if beat == 0 else 240))\n"
                             "    t.append(mido.Message('note_off', note=60, velocity=0, time=240))\n"
                             "f.save(sys.argv[1])\n",
                             {QString::number(bpm, 'f', 3), name});
    }

    // The piano the program carries in its resources, which this test binary leaves out.
    void loadPiano() const
    {
        // The path is relative to this test's source folder.
        ASSERT_TRUE(multitrack->document().pianoSampler.loadSampleLibrary(
            QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../resources/piano")));
    }

    // Seconds between the notes heard in the page's mixdown; each note starts after silence.
    std::vector<double> mixdownNoteSpacings() const
    {
        // Reads every second value of the mix, frame 2 × n, as one channel of interleaved stereo.
        // quietFrames is a fiftieth of a second (882 frames at 44100 Hz), and `silent` starts
        // there so the first sounding frame counts as an onset; any later onset needs at least
        // that many zero frames before it.
        QList<float> mix;
        int rate = 0;
        EXPECT_TRUE(multitrack->renderMixdown(mix, rate));
        std::vector<qsizetype> onsets;
        const qsizetype quietFrames = rate / 50;
        qsizetype silent = quietFrames;
        for (qsizetype frame = 0; frame < mix.size() / 2; ++frame) {
            if (mix[2 * frame] == 0.0f) {
                ++silent;
                continue;
            }
            if (silent >= quietFrames)
                onsets.push_back(frame);
            silent = 0;
        }
        std::vector<double> spacings;
        for (size_t i = 1; i < onsets.size(); ++i)
            spacings.push_back(double(onsets[i] - onsets[i - 1]) / rate);
        return spacings;
    }

    // All eight notes of a writeBeats file, one beat of `bpm` apart, the first at 0.
    void expectBeatsHeardAt(double bpm) const
    {
        const std::vector<double> spacings = mixdownNoteSpacings();
        // Eight notes give seven spacings; each may be off by at most one frame at 44100 Hz, and
        // only the first miss is reported, so one wrong tempo does not flood the output.
        EXPECT_EQ(spacings.size(), 7u);
        for (size_t i = 0; i < spacings.size(); ++i) {
            if (std::abs(spacings[i] - 60.0 / bpm) > 1.0 / 44100) {
                ADD_FAILURE() << "note " << i + 2 << " comes " << spacings[i] << " s after the one before, not "
                              << 60.0 / bpm << " s";
                break;
            }
        }
        ASSERT_FALSE(multitrack->document().tracks.empty());
        // After tempo scaling, the first note of the newest track must start at 0.
        const TrackData played = multitrack->document().tempoScaledTrack(multitrack->document().tracks.back());
        EXPECT_NEAR(played.midiClips.at(0).notes.at(0).start, 0.0, 1e-9);
    }
};

TEST_F(MidiImportTest, AsksAboutTheTempoOnlyBeyondATenthOfABeat)
{
    // 121 is 1.0 BPM from the project's 120, so the question is asked, and the answer decides the
    // tempo; 120.05 is 0.05 away, so no box appears and the tempo stays 120.
    const struct
    {
        double fileBpm;
        QMessageBox::StandardButton answer;
        bool asks;
        double projectBpmAfter;
    } cases[] = {
        {121.0, QMessageBox::Yes, true, 121.0},
        {121.0, QMessageBox::No, true, 120.0},
        {120.05, QMessageBox::Yes, false, 120.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileBpm << " answer " << c.answer);
        const QString path = writeMidi(QStringLiteral("song.mid"), c.fileBpm);
        ZENTRIQ_REQUIRE(!path.isEmpty(), "python3-mido is not installed");
        // A fresh window per case, so one case's import and tempo never carry into the next.
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        multitrack = window->findChild<MultiTrackEditorPage *>();
        openProject("multi");
        stack->setCurrentWidget(multitrack);

        DialogScript script;
        script.files = {path};
        script.boxAnswer = c.answer;
        trigger(kImportMidi);

        if (c.asks) {
            ASSERT_EQ(script.boxes.size(), 1u);
            EXPECT_EQ(script.boxes[0].title, QStringLiteral("导入MIDI"));
            EXPECT_EQ(script.boxes[0].text, QStringLiteral("MIDI文件的 tempo 为 121.0 BPM，当前项目 tempo 为 120.0 BPM。\n"
                                                           "是否将项目 tempo 设为 121.0 BPM？"));
        } else {
            EXPECT_TRUE(script.boxes.empty());
        }
        const ProjectDocument &document = multitrack->document();
        const auto expectProject = [&](double bpm, size_t trackCount) {
            EXPECT_NEAR(document.bpm, bpm, 1e-3);
            EXPECT_NEAR(multitrack->bpmSpinBox->value(), bpm, 1e-3);  // the box shows the tempo in force
            // document.midiFileTempo stays 120 whichever answer was given.
            EXPECT_EQ(document.midiFileTempo, 120.0) << "an import never moves the reference tempo";
            EXPECT_EQ(document.tracks.size(), trackCount);
        };
        expectProject(c.projectBpmAfter, 2);
        ASSERT_EQ(document.tracks.size(), 2u);
        EXPECT_EQ(document.tracks[0].name, QStringLiteral("Short"));
        EXPECT_EQ(document.tracks[1].name, QStringLiteral("Long"));
        // A clip is as long as its last note, at least half a second; it sounds 4 beats of the
        // tempo in force.
        EXPECT_DOUBLE_EQ(document.tracks[0].midiClips.at(0).duration, 0.5);
        EXPECT_NEAR(document.tempoScaledTrack(document.tracks[1]).midiClips.at(0).duration, 4 * 60.0 / document.bpm,
                    1e-9);
        EXPECT_EQ(status(), QStringLiteral("已导入MIDI: song.mid (2条轨道)"));

        // One undo step takes the whole import back, the tempo it set included.
        EXPECT_EQ(document.undoStack->count(), 1);
        trigger(kUndo);
        // Undo must bring the tempo back to 120 as well when the import set it.
        expectProject(120.0, 0);
        trigger(kRedo);
        expectProject(c.projectBpmAfter, 2);
    }
}

// A track that undo or an opened file brings back sounds as it did, whatever was imported
// since: a project at 120 BPM gets a.mid at 120, loses its track, gets b.mid at 60.
TEST_F(MidiImportTest, UndoRedoAndReopeningKeepEveryMidiTrackOnItsBeat)
{
    const QString a = writeBeats(QStringLiteral("a"), 120.0);
    ZENTRIQ_REQUIRE(!a.isEmpty(), "python3-mido is not installed");
    const QString b = writeBeats(QStringLiteral("b"), 60.0);
    const struct
    {
        QMessageBox::StandardButton answer;
        double bpmWithB;  // the project tempo once b.mid is in
    } cases[] = {{QMessageBox::No, 120.0}, {QMessageBox::Yes, 60.0}};
    // With No the project keeps 120 while b.mid's notes were written at 60; with Yes the project
    // moves to 60. Either way every track must still sound one beat of the project's tempo apart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "tempo adopted" : "tempo kept");
        window = std::make_unique<MainWindow>();
        stack = qobject_cast<QStackedWidget *>(window->centralWidget());
        multitrack = window->findChild<MultiTrackEditorPage *>();
        openProject("multi");
        loadPiano();
        window->resize(1200, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const auto expectOnly = [&](const char *name, double bpm) {
            const ProjectDocument &document = multitrack->document();
            ASSERT_EQ(document.tracks.size(), 1u);
            EXPECT_EQ(document.tracks[0].name, QString::fromUtf8(name));
            EXPECT_NEAR(document.bpm, bpm, 1e-9);
            EXPECT_NEAR(multitrack->bpmSpinBox->value(), bpm, 1e-9);
            expectBeatsHeardAt(bpm);
        };

        {
            // Each DialogScript is destroyed at the end of its block, before the next step.
            DialogScript script;
            script.files = {a};
            trigger(kImportMidi);
            EXPECT_TRUE(script.boxes.empty()) << "a.mid has the project's tempo";
        }
        expectOnly("a", 120.0);
        // The page's delete-track key on the track's row; the row goes once its handler returned.
        QTest::keyClick(multitrack->trackRows.at(0), Qt::Key_Delete, Qt::ShiftModifier);
        QApplication::processEvents();
        ASSERT_TRUE(multitrack->document().tracks.empty());
        {
            DialogScript script;
            script.files = {b};
            script.boxAnswer = c.answer;
            trigger(kImportMidi);
            EXPECT_EQ(script.boxes.size(), 1u);
        }
        expectOnly("b", c.bpmWithB);
        EXPECT_EQ(multitrack->document().undoStack->count(), 3) << "an import, a deletion, an import";

        // Two undos go back past b.mid's import and the deletion, leaving a.mid alone at 120,
        // whatever tempo b.mid brought.
        trigger(kUndo);
        trigger(kUndo);
        expectOnly("a", 120.0);
        trigger(kRedo);
        trigger(kRedo);
        expectOnly("b", c.bpmWithB);
        trigger(kUndo);
        trigger(kUndo);
        expectOnly("a", 120.0);

        // Saved in the state after those undos; the new window loads the piano before the project,
        // so the reopened track can be heard.
        const QString saved = files.path(QStringLiteral("beats.zqp"));
        ASSERT_TRUE(window->saveProject(saved));
        window = std::make_unique<MainWindow>();
        multitrack = window->findChild<MultiTrackEditorPage *>();
        loadPiano();
        ASSERT_TRUE(window->loadProject(saved));
        expectOnly("a", 120.0);
    }
}

TEST_F(MidiImportTest, ImportedTracksAreScrolledIntoView)
{
    const QString midi = writeMidi(QStringLiteral("song.mid"), 120.0);
    ZENTRIQ_REQUIRE(!midi.isEmpty(), "python3-mido is not installed");
    const QList<float> stereo = stereoTones(1000, 44100);
    const QString audio = files.write(QStringLiteral("Drums.wav"),
                                      makeWavBytes(std::span<const float>(stereo.constData(), stereo.size()), 2, 44100));
    openProject("multi");
    stack->setCurrentWidget(multitrack);
    window->resize(1200, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // More rows than the page shows: a new track lands below the visible ones.
    const auto lastRowHidden = [&] {
        QCoreApplication::processEvents();
        return multitrack->trackRows.back()->lane()->visibleRegion().isEmpty();
    };
    // Adds tracks until the last row's lane has no visible region, stopping at 100 tracks; the
    // ASSERT after the loop then fails if the cap was reached first.
    do {
        multitrack->addTrack(TrackType::Audio, {}, 44100, QStringLiteral("轨道"), {});
    } while (!lastRowHidden() && multitrack->document().tracks.size() < 100);
    ASSERT_TRUE(lastRowHidden());

    const struct
    {
        const char *action;
        QString path;
        int added;
    } cases[] = {{kImport, audio, 1}, {kImportMidi, midi, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        const int first = int(multitrack->document().tracks.size());
        {
            DialogScript script;
            script.files = {c.path};
            trigger(c.action);
        }
        ASSERT_EQ(int(multitrack->document().tracks.size()), first + c.added);
        QCoreApplication::processEvents();
        for (int index = first; index < first + c.added; ++index) {
            SCOPED_TRACE(index);
            TrackRowWidget *row = multitrack->trackRows[size_t(index)];
            // A visible region whose bounding rect equals the widget's own rect means the new
            // row's lane and header are both fully in view.
            EXPECT_EQ(row->lane()->visibleRegion().boundingRect(), row->lane()->rect());
            EXPECT_EQ(row->header->visibleRegion().boundingRect(), row->header->rect());
        }
    }
}

TEST_F(MidiImportTest, RefusesDamagedFilesAndTheSingleTrackEditor)
{
    const QString good = writeMidi(QStringLiteral("ok.mid"), 120.0);
    ZENTRIQ_REQUIRE(!good.isEmpty(), "python3-mido is not installed");
    // An eight-byte file; its name keeps the literal %1, which the expected message repeats.
    const QString damaged = files.write(QStringLiteral("bad%1.mid"), QByteArray("MThd\0\0\0\6", 8));
    openProject("single");
    stack->setCurrentWidget(editor);

    const struct
    {
        QString path;
        const char *title;
        QString text;
    } cases[] = {
        {damaged, "导入失败", QStringLiteral("无法解析MIDI文件: bad%1.mid")},
        {good, "导入MIDI", QStringLiteral("请先创建多轨项目再导入MIDI文件")},
    };
    // Both cases end in one box and no new tracks: the damaged file is refused by its parse, the
    // good one because the single-track editor shows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DialogScript script;
        script.files = {c.path};
        trigger(kImportMidi);
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(script.boxes[0].text, c.text);
        EXPECT_TRUE(multitrack->document().tracks.empty());
    }
}

} // namespace
