/*
 * Lays out the Delete dialog and passes its state in and out through plain setters and getters.
 * The radio buttons live in a button group whose ids are the method numbers, so setMethod() and
 * method() need no table of their own. Nothing is deleted here: the caller sets the name and
 * choices, runs the dialog and reads the choices back after OK.
 */
#include "delwipe.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/paths.h"

namespace hv {

TDeleteForm::TDeleteForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DeleteForm"));
    setWindowTitle(QStringLiteral("Delete file"));
    // CustomizeWindowHint drops the default window buttons, so only the title and the close button
    // named here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(395, 237);

    panel1_ = new QLabel(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setTextFormat(Qt::PlainText); // a name is never markup
    panel1_->setFrameShape(QFrame::Panel);
    panel1_->setFrameShadow(QFrame::Sunken);
    panel1_->setAlignment(Qt::AlignCenter);
    panel1_->setTextFormat(Qt::PlainText);
    panel1_->setMinimumHeight(34);
    QFont bold = panel1_->font();
    bold.setBold(true);
    panel1_->setFont(bold);

    auto* group = new QGroupBox(QStringLiteral("Delete method"), this);
    group->setObjectName(QStringLiteral("MethodGB"));
    methods_ = new QButtonGroup(this);
    auto* columns = new QHBoxLayout(group);
    // The order sets the ids: the loop numbers the rows 0, 1 and 2, the values setMethod() takes
    // and method() returns. Moving a row would change what a stored number means.
    const std::pair<const char*, QString> items[] = {{"MethodRecycle", QStringLiteral("Recycle Bin")},
                                                     {"MethodNormal", QStringLiteral("Normal")},
                                                     {"MethodWipe", QStringLiteral("1-Pass Wipe")}};
    int id = 0;
    for (const auto& [name, caption] : items) {
        auto* b = new QRadioButton(caption, group);
        b->setObjectName(QLatin1String(name));
        methods_->addButton(b, id++);
        columns->addWidget(b);
    }

    deleteRO_ = new QCheckBox(QStringLiteral("Delete read-only file"), this);
    deleteRO_->setObjectName(QStringLiteral("DeleteROCB"));
    deleteThumb_ = new QCheckBox(QStringLiteral("Delete corresponding thumbnail file"), this);
    deleteThumb_->setObjectName(QStringLiteral("DeleteThumbCB"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // OK accepts whatever is set. No radio button starts checked, so a caller that has not used
    // setMethod() must expect -1 from method().
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects as well

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel1_);
    layout->addWidget(group);
    layout->addWidget(deleteRO_);
    layout->addWidget(deleteThumb_);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

void TDeleteForm::setFileName(const QString& name) { panel1_->setText(ShownName(name)); }

void TDeleteForm::setMethod(int method) {
    // button() gives null for an id the group does not hold, so -1 or 3 goes on to the clearing
    // below, while 2 checks the wipe and returns.
    if (QAbstractButton* b = methods_->button(method)) {
        b->setChecked(true);
        return;
    }
    // No method: the exclusive group would keep the last one checked.
    methods_->setExclusive(false);
    for (QAbstractButton* b : methods_->buttons()) b->setChecked(false);
    // Needed again at once, or the user could check two methods together.
    methods_->setExclusive(true);
}

int TDeleteForm::method() const { return methods_->checkedId(); }
void TDeleteForm::setDeleteReadOnly(bool on) { deleteRO_->setChecked(on); }
bool TDeleteForm::deleteReadOnly() const { return deleteRO_->isChecked(); }
void TDeleteForm::setDeleteThumbnail(bool on) { deleteThumb_->setChecked(on); }
bool TDeleteForm::deleteThumbnail() const { return deleteThumb_->isChecked(); }

} // namespace hv
