/*
 * Runs the Encrypt dialog: the movie type, a frame to use as thumbnail, and a password typed twice
 * with a gauge of its length. openMovie() comes before the dialog is shown, since showEvent()
 * starts the preview on the opened source. Typing updates the gauge through PW1EditChange(), and
 * OkBtnClick() checks the password and captures the panel before it accepts. The caller then reads
 * kind() and takePassword(), which empties both edits. done() closes the source on every result.
 */
#include "encrypt.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/cp1252.h"
#include "core/prompt.h"
#include "decrypt.h"
#include "framepreview.h"
#include "media/capture.h"
#include "media/framepanel.h"
#include "media/framesource.h"

namespace hv {

namespace {

// The password length at which the gauge is full; it matches the first length of the last row
// below.
constexpr int GaugeMaximum = 30;

// One step of the strength display, in force from its own length up to that of the next row. The
// rows must ascend, because PW1EditChange() stops at the first one the password does not reach.
struct Strength {
    int from; // the first password length of the row
    QColor color;
    const char* suffix;
};
// From 30 characters on the gauge is full and black.
const Strength StrengthTable[] = {
    {1, QColor(255, 0, 0), ": Poor"},
    {10, QColor(255, 255, 0), ": Fair"},
    {20, QColor(0, 128, 0), ": Good"},
    {30, QColor(0, 0, 0), ": Strong"},
};

QLabel* NamedLabel(const char* name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// A plain QWidget has no size hint, so without a minimum the layout could squeeze the gauge to
// nothing.
TGauge::TGauge(QWidget* parent) : QWidget(parent) { setMinimumHeight(12); }

// The value is stored as given; paintEvent() clamps it, so value and maximum may be set in either
// order.
void TGauge::setValue(int value) {
    value_ = value;
    update();
}

void TGauge::setMaximum(int maximum) {
    maximum_ = maximum;
    update();
}

void TGauge::setForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // Guards both the clamp, which needs its lower bound not above its upper one, and the division
    // by the maximum.
    if (maximum_ <= 0) return;
    // At a width of 200, a value of 7 out of 30 fills 200 × 7 / 30 = 46 pixels, rounded down; a
    // value of 45 is clamped to 30 and fills all 200. The product is formed in 64 bits so that it
    // cannot overflow.
    const int filled = int(int64_t(width()) * std::clamp(value_, 0, maximum_) / maximum_);
    painter.fillRect(QRect(0, 0, filled, height()), foreColor_);
}

TEncryptForm::TEncryptForm(Prompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt), source_(std::make_unique<FrameSource>()) {
    setObjectName(QStringLiteral("EncryptForm"));
    setWindowTitle(QStringLiteral("Encrypt"));
    // No close button is asked for, so the title bar shows only the title; Cancel and Esc still
    // reject.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(389, 382);

    auto* panel1 = NamedLabel("Panel1", QStringLiteral("256-bit AES Encryption"), this);
    QFont bold = panel1->font();
    bold.setBold(true);
    panel1->setFont(bold);
    panel1->setAlignment(Qt::AlignCenter);
    panel1->setFrameShape(QFrame::StyledPanel);
    panel1->setMinimumHeight(28);

    auto* type = new QGroupBox(QStringLiteral("Encrypted movie type"), this);
    type->setObjectName(QStringLiteral("HVXType"));
    normal_ = new QRadioButton(QStringLiteral("Normal HVX"), type);
    normal_->setObjectName(QStringLiteral("HVXType0"));
    normal_->setChecked(true);
    selfPlaying_ = new QRadioButton(QStringLiteral("Self-playing EXE"), type);
    selfPlaying_->setObjectName(QStringLiteral("HVXType1"));
    auto* typeRow = new QHBoxLayout(type);
    typeRow->addWidget(normal_, 1);
    typeRow->addWidget(selfPlaying_, 1);

    FramePanel_ = new FramePanel(this);
    FramePanel_->setObjectName(QStringLiteral("FramePanel"));
    auto* label3 = NamedLabel("Label3", QStringLiteral("Thumbnail"), this);
    label3->setAlignment(Qt::AlignCenter);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    FrameLabel = NamedLabel("FrameLabel", QStringLiteral("Frame: 0"), this);
    FrameLabel->setAlignment(Qt::AlignCenter);
    FrameLabel->setFrameShape(QFrame::Panel);
    FrameLabel->setFrameShadow(QFrame::Sunken);
    // Created after the panel, slider and label, which it is handed along with the source made in
    // the initializer list.
    preview_ = new FramePreview(*source_, FramePanel_, TrackBar1, FrameLabel, this);

    auto* label1 = NamedLabel("Label1", QStringLiteral("Password"), this);
    PW1Edit = new QLineEdit(this);
    PW1Edit->setObjectName(QStringLiteral("PW1Edit"));
    label1->setBuddy(PW1Edit);
    auto* label2 = NamedLabel("Label2", QStringLiteral("Confirm password"), this);
    PW2Edit = new QLineEdit(this);
    PW2Edit->setObjectName(QStringLiteral("PW2Edit"));
    label2->setBuddy(PW2Edit);
    SetMasked(PW1Edit, true);
    SetMasked(PW2Edit, true);

    StrengthLabel = NamedLabel("StrengthLabel", QStringLiteral("Strength"), this);
    StrengthPanel = new QFrame(this);
    StrengthPanel->setObjectName(QStringLiteral("StrengthPanel"));
    StrengthPanel->setFrameShape(QFrame::Panel);
    StrengthPanel->setFrameShadow(QFrame::Sunken);
    Gauge1 = new TGauge(StrengthPanel);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setMaximum(GaugeMaximum);
    auto* gaugeFill = new QVBoxLayout(StrengthPanel);
    gaugeFill->setContentsMargins(1, 1, 1, 1);
    gaugeFill->addWidget(Gauge1);

    ShowGauge = new QCheckBox(QStringLiteral("Show gauge"), this);
    ShowGauge->setObjectName(QStringLiteral("ShowGauge"));
    ShowGauge->setChecked(true);
    MaskPW = new QCheckBox(QStringLiteral("Mask password"), this);
    MaskPW->setObjectName(QStringLiteral("MaskPW"));
    MaskPW->setChecked(true);
    auto [ok, cancel] = MakeOkCancel(this);

    // textChanged also fires when code changes the text, so clearing the edit resets the gauge
    // too. The check boxes use clicked, which only a user's action emits, not setChecked().
    connect(PW1Edit, &QLineEdit::textChanged, this, &TEncryptForm::PW1EditChange);
    connect(MaskPW, &QCheckBox::clicked, this, &TEncryptForm::MaskPWClick);
    connect(ShowGauge, &QCheckBox::clicked, this, &TEncryptForm::ShowGaugeClick);
    connect(ok, &QPushButton::clicked, this, &TEncryptForm::OkBtnClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel1);
    layout->addWidget(type);
    auto* preview = new QHBoxLayout;
    preview->addWidget(FramePanel_);
    auto* slider = new QVBoxLayout;
    slider->addStretch();
    slider->addWidget(label3);
    slider->addWidget(TrackBar1);
    slider->addWidget(FrameLabel);
    slider->addStretch();
    preview->addLayout(slider, 1);
    layout->addLayout(preview);
    auto* fields = new QGridLayout;
    fields->addWidget(label1, 0, 0);
    fields->addWidget(PW1Edit, 1, 0);
    fields->addWidget(label2, 0, 1);
    fields->addWidget(PW2Edit, 1, 1);
    // The two check boxes sit on the strength row, beside what they change: in one row with
    // OK and Cancel they would make the dialog wider than its 389.
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(StrengthLabel);
    strengthRow->addStretch();
    strengthRow->addWidget(ShowGauge);
    strengthRow->addWidget(MaskPW);
    fields->addLayout(strengthRow, 2, 0, 1, 2);
    fields->addWidget(StrengthPanel, 3, 0, 1, 2);
    layout->addLayout(fields);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addStretch();
    layout->addLayout(bottom);
    // Comes last, because the minimum size hint is known only once the layout holds all the
    // widgets.
    FixDialogSize(this);
}

// Defined here, where FrameSource is a complete type, as the unique_ptr needs to delete it.
TEncryptForm::~TEncryptForm() = default;

bool TEncryptForm::openMovie(const QString& path, QString* error) {
    preview_->clear();
    // An AVI movie's preview follows the AVI device: a drag seeks once, at its release. Every
    // other movie seeks on every move, as in the Create Thumbnail dialog.
    preview_->setSeekByTime(QFileInfo(path).suffix().compare(QLatin1String("avi"), Qt::CaseInsensitive) != 0);
    return source_->open(path, error);
}

int TEncryptForm::kind() const { return selfPlaying_->isChecked() ? 1 : 0; }

// The text is copied out before both edits are overwritten with spaces and emptied, so this works
// once per round: a second call returns an empty string.
QString TEncryptForm::takePassword() {
    QString password = PW1Edit->text();
    for (QLineEdit* edit : {PW1Edit, PW2Edit}) {
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    }
    return password;
}

int64_t TEncryptForm::previewFrame() const { return preview_->shownFrame(); }

// Both passwords start empty at each showing, while the movie type and the two check boxes keep
// their last state.
void TEncryptForm::showEvent(QShowEvent* e) {
    PW1Edit->clear();
    PW2Edit->clear();
    findChild<QPushButton*>(QStringLiteral("OkBtn"))->setFocus();
    preview_->start();
    QDialog::showEvent(e);
}

// Each row reached overrides the one before. With 12 characters the gauge stands at 12 of 30, the
// rows from 1 and from 10 apply, and the loop stops at 20: yellow, "Strength: Fair". With none it
// stops at once and the label is plain "Strength"; the old colour stays set but is not seen, as
// nothing is filled.
void TEncryptForm::PW1EditChange() {
    const int n = int(PW1Edit->text().size());
    Gauge1->setValue(std::min(n, GaugeMaximum));
    QString text = QStringLiteral("Strength");
    for (const Strength& row : StrengthTable) {
        if (n < row.from) break;
        Gauge1->setForeColor(row.color);
        text = QStringLiteral("Strength") + QLatin1String(row.suffix);
    }
    StrengthLabel->setText(text);
}

void TEncryptForm::MaskPWClick() {
    SetMasked(PW1Edit, MaskPW->isChecked());
    SetMasked(PW2Edit, MaskPW->isChecked());
}

// Hides only the display: PW1EditChange() goes on updating it, so it is right when shown again.
void TEncryptForm::ShowGaugeClick() {
    StrengthLabel->setVisible(ShowGauge->isChecked());
    StrengthPanel->setVisible(ShowGauge->isChecked());
}

// The checks run in order: empty, mismatch, then characters the encoding lacks. Each failure
// leaves the dialog open with the text as typed, so the user can correct it.
void TEncryptForm::OkBtnClick() {
    if (PW1Edit->text().isEmpty()) {
        prompt_.error(QStringLiteral("No password entered"));
        return;
    }
    if (PW1Edit->text() != PW2Edit->text()) {
        prompt_.error(QStringLiteral("Password mismatch"));
        return;
    }
    // A trial conversion: only its success matters, so the bytes are blanked at once. A Cyrillic
    // letter, for instance, has no code in Windows-1252 and leads to the error.
    if (auto bytes = ToWindows1252(PW1Edit->text())) {
        BlankSecret(*bytes);
    } else {
        prompt_.error(UnusablePasswordMessage());
        return;
    }
    thumbnail_.clear();
    // The capture must precede accept(), which ends in done() and closes the source.
    thumbnail_ = CaptureFramePanel(FramePanel_);
    // A container without a thumbnail is valid, but the user chose a frame and must know.
    if (thumbnail_.isEmpty() &&
        prompt_.message(MsgIcon::Question,
                        QStringLiteral("The thumbnail could not be captured.\nEncrypt without a thumbnail?"),
                        MsgButtons::YesNo) != MsgResult::Yes) {
        // Any answer but Yes cancels the whole dialog instead of going back to it.
        reject();
        return;
    }
    accept();
}

void TEncryptForm::done(int result) {
    // Reached from accept() and reject() alike, so a movie must be opened again before the next
    // showing.
    source_->close();
    QDialog::done(result);
}

} // namespace hv
