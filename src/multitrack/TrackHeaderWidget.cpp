// SPDX-License-Identifier: GPL-3.0-or-later
// The panel at the left of a multitrack track: name, arm/mute/solo, instrument, volume.
#include "multitrack/TrackHeaderWidget.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Unchecked look of the arm, mute and solo buttons; it sets the same border width, radius, font
// and padding as onStyle, so switching between the two changes only colours and never the button's
// size.
const QString kOffStyle = QStringLiteral(
    "background: #2a2a3a; color: #8888aa; border: 1px solid #3a3a50; border-radius: 4px; "
    "font-size: 12px; font-weight: bold; padding: 0; min-height: 0;");

// Checked look. The background fills both %1 slots, so the border takes the fill colour:
// onStyle("#ff2222", "white") gives a red face and border with white text.
QString onStyle(const char *background, const char *text)
{
    return QStringLiteral("background: %1; color: %2; border: 1px solid %1; border-radius: 4px; "
                          "font-size: 12px; font-weight: bold; padding: 0; min-height: 0;")
        .arg(QLatin1String(background), QLatin1String(text));
}

// The VST3 pair uses 10px text with 4px side padding to fit the 48-wide "VST3" label. Both the
// toggled handler and setVst3ButtonChecked switch between them by check state.
const QString kVst3OffStyle = QStringLiteral(
    "background: #2a2a3a; color: #6ab0ff; border: 1px solid #3a3a50; border-radius: 4px; "
    "font-size: 10px; font-weight: bold; padding: 0 4px; min-height: 0;");
const QString kVst3OnStyle = QStringLiteral(
    "background: #2a82da; color: white; border: 1px solid #2a82da; border-radius: 4px; "
    "font-size: 10px; font-weight: bold; padding: 0 4px; min-height: 0;");
// Applied by setVideoButtonVisible only the first time the button is shown.
const QString kVideoStyle = QStringLiteral(
    "background: #2a2a3a; color: #ff8844; border: 1px solid #3a3a50; border-radius: 4px; "
    "font-size: 10px; font-weight: bold; padding: 0 4px; min-height: 0;");

const QString kInstrumentStyle = QStringLiteral(
    "QComboBox { background: #25253a; color: #c0c0d0; border: 1px solid #3a3a50; "
    "border-radius: 4px; padding: 2px 6px; font-size: 11px; }"
    "QComboBox::drop-down { border: none; width: 16px; }");

// An empty name falls back to #3a86ff. colorName stays empty until setColor, so a header that was
// never coloured shows that default.
QString stripStyle(const QString &colorName)
{
    return QStringLiteral("background-color: %1; border-radius: 2px;")
        .arg(colorName.isEmpty() ? QStringLiteral("#3a86ff") : colorName);
}

// The fixed height of 24 matches the instrument combo's fixed height.
QPushButton *makeButton(const QString &text, int width, bool checkable, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(width, 24);
    button->setCheckable(checkable);
    return button;
}

}  // namespace

// Plain pointers to the child widgets. Each widget is parented to the header, so Qt deletes the
// widgets; the struct only points at them. All of them are null until controls() builds them
// together.
struct TrackHeaderWidget::Controls
{
    QLineEdit *nameEdit = nullptr;
    QPushButton *arm = nullptr;
    QPushButton *mute = nullptr;
    QPushButton *solo = nullptr;
    QPushButton *vst3 = nullptr;
    QPushButton *video = nullptr;
    QComboBox *instrument = nullptr;
    QSlider *volume = nullptr;
    QLabel *volumeLabel = nullptr;
    QLabel *colorStrip = nullptr;
};

// Builds no child widgets. The header's setters only store values until controls() runs.
TrackHeaderWidget::TrackHeaderWidget(QWidget *parent) : QWidget(parent), shownName(tr("轨道"))
{
    // sizeHint and minimumSizeHint return this fixed size, so a column can lay the header out
    // without building its children.
    setFixedSize(180, 120);
    // Keeps its place in the page's column while not yet shown. Fixed, so the column never
    // asks its inner layout (and so its children) which way it may grow.
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // Only the header itself draws the borders (see TrackRowWidget's selected look).
    setAttribute(Qt::WA_StyledBackground);
}

TrackHeaderWidget::~TrackHeaderWidget() = default;

// The controls are built before showing, so the first paint already has them. Hiding never builds
// them.
void TrackHeaderWidget::setVisible(bool visible)
{
    if (visible)
        controls();
    QWidget::setVisible(visible);
}

// Builds every control once, from the stored fields, and returns the same set on every later call.
// Each connection is made after its widget's initial value is set, so building the controls emits
// nothing.
TrackHeaderWidget::Controls &TrackHeaderWidget::controls()
{
    if (made)
        return *made;
    // made must be set before the calls to setInstrumentVisible and setVideoButtonVisible below.
    // Those setters return early while made is null, so without it they would only store the flag.
    made = std::make_unique<Controls>();
    Controls &c = *made;
    // The row's selection look may have come first.
    if (styleSheet().isEmpty())
        setStyleSheet(QStringLiteral("* { background: #1c1c28; } TrackHeaderWidget { border-top: 1px solid #2a2a3a; "
                                     "border-bottom: 1px solid #2a2a3a; border-left: 3px solid transparent; }"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(8, 8, 8, 4);
    nameRow->setSpacing(6);
    c.colorStrip = new QLabel(this);
    c.colorStrip->setFixedSize(4, 20);
    c.colorStrip->setStyleSheet(stripStyle(colorName));
    // The stored name becomes the initial text. textChanged is connected only afterwards, so this
    // emits no nameChanged.
    c.nameEdit = new QLineEdit(shownName, this);
    c.nameEdit->setStyleSheet(QStringLiteral(
        "background: #25253a; color: #d0d0e0; border: 1px solid #3a3a50; border-radius: 4px; "
        "padding: 2px 6px; font-size: 12px; font-weight: 600;"));
    nameRow->addWidget(c.colorStrip);
    nameRow->addWidget(c.nameEdit, 1);
    outer->addLayout(nameRow);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(8, 2, 8, 2);
    buttonRow->setSpacing(4);
    c.arm = makeButton(QStringLiteral("R"), 36, true, this);
    c.arm->setToolTip(tr("准备录制"));
    c.mute = makeButton(QStringLiteral("M"), 36, true, this);
    c.solo = makeButton(QStringLiteral("S"), 36, true, this);
    c.vst3 = makeButton(QStringLiteral("VST3"), 48, true, this);
    c.vst3->setToolTip(tr("打开/关闭 VST3 插件编辑器"));
    // Taken from the fields kept by setVst3ButtonChecked and setVst3ButtonVisible.
    c.vst3->setChecked(vst3Checked);
    c.vst3->setStyleSheet(vst3Checked ? kVst3OnStyle : kVst3OffStyle);
    c.vst3->setVisible(vst3Shown);
    c.video = makeButton(QStringLiteral("VID"), 36, false, this);
    c.video->setToolTip(tr("打开视频预览"));
    // Styled when first shown, as only video tracks show it.
    c.video->hide();
    // The state is stored and the button restyled before the header emits, so a caller that
    // blocks the header's signals still sees the button's look follow its check state.
    const struct
    {
        QPushButton *button;
        // Pointer to the header's own public bool. The handler writes it, so muted, solo and armed
        // always follow the buttons.
        bool TrackHeaderWidget::*state;
        QString onLook;
        // The signal to emit, called through a member-function pointer so one loop serves all
        // three buttons.
        void (TrackHeaderWidget::*toggled)(bool);
    } toggles[] = {{c.arm, &TrackHeaderWidget::armed, onStyle("#ff2222", "white"), &TrackHeaderWidget::armToggled},
                   {c.mute, &TrackHeaderWidget::muted, onStyle("#ff0055", "white"), &TrackHeaderWidget::muteToggled},
                   {c.solo, &TrackHeaderWidget::solo, onStyle("#ffcc00", "#1a1a2a"), &TrackHeaderWidget::soloToggled}};
    // Each button is checked and styled before its connection exists, so the initial state emits
    // no signal.
    for (const auto &toggle : toggles) {
        const bool on = this->*toggle.state;
        toggle.button->setChecked(on);
        toggle.button->setStyleSheet(on ? toggle.onLook : kOffStyle);
        buttonRow->addWidget(toggle.button);
        // toggle is captured by value because the toggles array is local and is gone once
        // controls() returns.
        connect(toggle.button, &QPushButton::toggled, this, [this, toggle](bool checked) {
            this->*toggle.state = checked;
            toggle.button->setStyleSheet(checked ? toggle.onLook : kOffStyle);
            emit(this->*toggle.toggled)(checked);
        });
    }
    buttonRow->addWidget(c.vst3);
    buttonRow->addWidget(c.video);
    // The stretch keeps the buttons packed at the left.
    buttonRow->addStretch();
    outer->addLayout(buttonRow);

    auto *instrumentRow = new QHBoxLayout;
    instrumentRow->setContentsMargins(8, 2, 8, 2);
    c.instrument = new QComboBox(this);
    c.instrument->setFixedHeight(24);
    c.instrument->addItems(instrumentItems);
    // instrumentIndex is -1 only when the list is empty. addItems has already made item 0 current,
    // and this moves the selection to the stored index.
    if (instrumentIndex >= 0)
        c.instrument->setCurrentIndex(instrumentIndex);
    // Styled when first shown (setInstrumentVisible): a styled combo box builds its popup at
    // once, which audio tracks never open and which costs more than the rest of the header.
    c.instrument->hide();
    instrumentRow->addWidget(c.instrument);
    outer->addLayout(instrumentRow);

    auto *volumeRow = new QHBoxLayout;
    volumeRow->setContentsMargins(8, 2, 8, 6);
    volumeRow->setSpacing(4);
    auto *volumeCaption = new QLabel(QStringLiteral("V"), this);
    volumeCaption->setStyleSheet(QStringLiteral(
        "color: #666680; font-size: 10px; font-weight: bold; background: transparent;"));
    c.volume = new QSlider(Qt::Horizontal, this);
    // The range 0..150 matches the clamp in setVolume. 100 is unity gain, so a slider value of 80
    // emits 0.8f.
    c.volume->setRange(0, 150);
    c.volume->setValue(volumePercent);
    c.volume->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { background: #2a2a3a; height: 4px; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: #00f2ff; width: 12px; height: 12px; "
        "margin: -4px 0; border-radius: 6px; }"
        "QSlider::sub-page:horizontal { background: qlineargradient(x1:0,y1:0,x2:1,y2:0, "
        "stop:0 #2a82da, stop:1 #00f2ff); border-radius: 2px; }"));
    c.volumeLabel = new QLabel(QString::number(volumePercent), this);
    c.volumeLabel->setFixedWidth(30);
    c.volumeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.volumeLabel->setStyleSheet(QStringLiteral(
        "color: #00f2ff; font-size: 10px; font-family: 'Courier New', monospace; "
        "font-weight: bold; background: transparent;"));
    volumeRow->addWidget(volumeCaption);
    volumeRow->addWidget(c.volume, 1);
    volumeRow->addWidget(c.volumeLabel);
    outer->addLayout(volumeRow);
    // The stretch pushes the rows to the top of the fixed 120px height.
    outer->addStretch();

    // Applies the visibility that was stored earlier. These two setters also apply their lazy
    // styles when the control is shown.
    setInstrumentVisible(instrumentShown);
    setVideoButtonVisible(videoShown);

    connect(c.nameEdit, &QLineEdit::textChanged, this, &TrackHeaderWidget::nameChanged);
    connect(c.vst3, &QPushButton::toggled, this, [this](bool on) {
        made->vst3->setStyleSheet(on ? kVst3OnStyle : kVst3OffStyle);
        emit vst3EditorToggled(on);
    });
    connect(c.video, &QPushButton::clicked, this, &TrackHeaderWidget::videoButtonClicked);
    // setInstrumentList also emits through this connection when it clears and refills the combo.
    connect(c.instrument, &QComboBox::currentIndexChanged, this, &TrackHeaderWidget::instrumentChanged);
    connect(c.volume, &QSlider::valueChanged, this, [this](int value) {
        made->volumeLabel->setText(QString::number(value));
        // Float division: an integer one would send 0 for every value below 100.
        emit volumeChanged(value / 100.0f);
    });
    return c;
}

// Any accessor forces the controls to be built.
QLineEdit *TrackHeaderWidget::nameEdit() { return controls().nameEdit; }
QPushButton *TrackHeaderWidget::armButton() { return controls().arm; }
QPushButton *TrackHeaderWidget::muteButton() { return controls().mute; }
QPushButton *TrackHeaderWidget::soloButton() { return controls().solo; }
QSlider *TrackHeaderWidget::volumeSlider() { return controls().volume; }
QLabel *TrackHeaderWidget::volumeLabel() { return controls().volumeLabel; }
QLabel *TrackHeaderWidget::colorStrip() { return controls().colorStrip; }
QComboBox *TrackHeaderWidget::instrumentCombo() { return controls().instrument; }
QPushButton *TrackHeaderWidget::vst3Button() { return controls().vst3; }
QPushButton *TrackHeaderWidget::videoButton() { return controls().video; }

// Once the controls exist, the line edit's textChanged emits nameChanged. Before that, the
// comparison with shownName emits only on a real change.
void TrackHeaderWidget::setName(const QString &name)
{
    if (made) {
        made->nameEdit->setText(name);
        return;
    }
    if (name == shownName)
        return;
    shownName = name;
    emit nameChanged(name);
}

QString TrackHeaderWidget::name() const
{
    return made ? made->nameEdit->text() : shownName;
}

// The colour name is always stored, so controls built later pick it up in stripStyle.
void TrackHeaderWidget::setColor(const QColor &color)
{
    colorName = color.name();
    if (made)
        made->colorStrip->setStyleSheet(stripStyle(colorName));
}

// Traced values: 0.456 becomes 45.6, then 45. 2.0 becomes 200, clamped to 150. -0.3 becomes -30,
// clamped to 0. Infinity clamps to 150.
void TrackHeaderWidget::setVolume(float volume)
{
    // Clamped before the conversion, so a huge or non-finite gain from a file is no undefined
    // cast; NaN shows as 0.
    const float percent = std::trunc(volume * 100.0f);
    const int value = std::isnan(percent) ? 0 : int(std::clamp(percent, 0.0f, 150.0f));
    // The slider emits valueChanged only when the value differs. Its handler updates the label and
    // emits the quantised gain.
    if (made) {
        made->volume->setValue(value);
        return;
    }
    if (value == volumePercent)
        return;
    volumePercent = value;
    // Emits the quantised value, as the slider would: 0.456 emits 0.45.
    emit volumeChanged(value / 100.0f);
}

// The field is written in both branches. Once the buttons exist, setChecked fires the button's
// toggled handler only on a change, and that handler restyles and emits. Before that, the emit
// here is limited to a change as well.
void TrackHeaderWidget::setToggle(bool TrackHeaderWidget::*state, QPushButton *Controls::*button,
                                  void (TrackHeaderWidget::*toggled)(bool), bool on)
{
    const bool changed = on != this->*state;
    this->*state = on;
    if (made)
        (made.get()->*button)->setChecked(on);
    else if (changed)
        emit(this->*toggled)(on);
}

void TrackHeaderWidget::setMuted(bool on)
{
    setToggle(&TrackHeaderWidget::muted, &Controls::mute, &TrackHeaderWidget::muteToggled, on);
}

void TrackHeaderWidget::setSolo(bool on)
{
    setToggle(&TrackHeaderWidget::solo, &Controls::solo, &TrackHeaderWidget::soloToggled, on);
}

void TrackHeaderWidget::setArmed(bool on)
{
    setToggle(&TrackHeaderWidget::armed, &Controls::arm, &TrackHeaderWidget::armToggled, on);
}

// The empty-stylesheet test styles the combo only once, on its first show.
void TrackHeaderWidget::setInstrumentVisible(bool visible)
{
    instrumentShown = visible;
    if (!made)
        return;
    if (visible && made->instrument->styleSheet().isEmpty())
        made->instrument->setStyleSheet(kInstrumentStyle);
    made->instrument->setVisible(visible);
}

void TrackHeaderWidget::setInstrumentList(const QList<QString> &items, int index)
{
    const bool hadItems = !instrumentItems.isEmpty();
    instrumentItems = items;
    // An out-of-range index falls back to the first item, or to -1 for an empty list. For example,
    // 3 items with index 5 store 0.
    instrumentIndex = index >= 0 && index < items.size() ? index : (items.isEmpty() ? -1 : 0);
    if (made) {
        // clear emits currentIndexChanged(-1) when items were present, and addItems then makes
        // item 0 current.
        made->instrument->clear();
        made->instrument->addItems(items);
        // An invalid index leaves item 0 current, matching the stored fallback.
        if (index >= 0 && index < made->instrument->count())
            made->instrument->setCurrentIndex(index);
        return;
    }
    // What the list would report: emptied, then the first item, then the one asked for.
    if (hadItems)
        emit instrumentChanged(-1);
    if (!items.isEmpty())
        emit instrumentChanged(0);
    // Greater than 0 because index 0 was already emitted just above.
    if (instrumentIndex > 0)
        emit instrumentChanged(instrumentIndex);
}

// Once the controls exist, the combo's own current index is the answer.
int TrackHeaderWidget::currentInstrumentIndex() const
{
    return made ? made->instrument->currentIndex() : instrumentIndex;
}

void TrackHeaderWidget::setVst3ButtonVisible(bool visible)
{
    vst3Shown = visible;
    // No lazy styling is needed here because the VST3 button is styled when it is built.
    if (made)
        made->vst3->setVisible(visible);
}

void TrackHeaderWidget::setVideoButtonVisible(bool visible)
{
    videoShown = visible;
    if (!made)
        return;
    if (visible && made->video->styleSheet().isEmpty())
        made->video->setStyleSheet(kVideoStyle);
    made->video->setVisible(visible);
}

// The explicit restyle keeps the button's look matching its check state even when the caller has
// blocked the header's signals and the toggled handler does not run.
void TrackHeaderWidget::setVst3ButtonChecked(bool checked)
{
    const bool changed = checked != vst3Checked;
    vst3Checked = checked;
    if (made) {
        made->vst3->setChecked(checked);
        made->vst3->setStyleSheet(checked ? kVst3OnStyle : kVst3OffStyle);
    } else if (changed) {
        emit vst3EditorToggled(checked);
    }
}
