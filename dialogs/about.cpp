/*
 * Builds the whole box in one constructor: a sunken panel with the name, a version line, two
 * notices, a help link and the Ok button. Each widget is created with the dialog or the panel as
 * its parent, so Qt deletes it with the box and no field has to keep it. Ok and the link both end
 * the dialog through accept(), and the link then goes on to open the help.
 */
#include "about.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/helpviewer.h"

namespace hv {

TAboutForm::TAboutForm(const QString& helpFile, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(280, 221);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* name = new QLabel(QStringLiteral("Halvanto"), panel);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont big(QStringLiteral("Comic Sans MS"), 24, QFont::Bold);
    name->setFont(big);
    name->setStyleSheet(QStringLiteral("color: purple"));
    name->setAlignment(Qt::AlignCenter);
    auto* tm = new QLabel(QStringLiteral("TM"), panel);
    tm->setStyleSheet(QStringLiteral("color: grey; font-size: 7pt"));
    auto* panelLayout = new QHBoxLayout(panel);
    // The stretch of 1 gives the name all spare width; the mark keeps its own width and sits at
    // the top, like a superscript.
    panelLayout->addWidget(name, 1);
    panelLayout->addWidget(tm, 0, Qt::AlignTop);

    auto* version = new QLabel(QStringLiteral("Version 1.10"), this);
    version->setAlignment(Qt::AlignCenter);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    auto* notice1 = new QLabel(QStringLiteral("Copyright \u00A9 Oskarel. All rights reserved."), this);
    auto* notice2 = new QLabel(QStringLiteral("Your movies, for your eyes only."), this);
    for (QLabel* l : {notice1, notice2}) l->setAlignment(Qt::AlignCenter);

    // Halvanto has no web site; the link leads to the help shipped beside the program, and
    // without that file there is nothing to link to.
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("WebLabel"));
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color: blue\">Halvanto Help</a>")
                      .arg(QUrl::fromLocalFile(helpFile).toString(QUrl::FullyEncoded)));
    link->setToolTip(QStringLiteral("Click here to open the help"));
    link->setCursor(Qt::PointingHandCursor);
    link->setAlignment(Qt::AlignCenter);
    // The label is not told to open links itself, so a click only emits linkActivated, which is
    // handled below.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setVisible(!helpFile.isEmpty() && QFileInfo(helpFile).isFile());
    // The box is modal and would block the help window: it closes first.
    connect(link, &QLabel::linkActivated, this, [this, helpFile] {
        accept();
        // helpFile is captured by value, because the constructor's reference may be gone by the
        // time of a click. The help gets the box's parent, not the box that is closing.
        ShowHelp(helpFile, QString(), parentWidget());
    });

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(version);
    layout->addWidget(notice1);
    layout->addWidget(notice2);
    layout->addWidget(link);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

} // namespace hv
