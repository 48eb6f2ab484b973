// The main window's status bar: which list has the focus, and the name, size and date of its
// selected entry.
#include "mainwindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include "binview.h"
#include "core/filetypes.h"
#include "core/paths.h"
#include "core/treedata.h"
#include "filetreeview.h"

namespace hv {

namespace {

// Status panels are at least as wide as these and as wide as their longest texts.
constexpr int ListPanelWidth = 66, SizePanelWidth = 85, DatePanelWidth = 114, StatusHeight = 21;

QLabel* StatusCell(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Makes a status panel wide enough for the longest of its texts in its own font. A framed
// label indents its text by half an "x" on the side it is aligned to; the other side gets the
// same room.
void FitStatusCell(QLabel* l, int builtIn, const QStringList& texts) {
    const QFontMetrics fm(l->font());
    int text = 0;
    for (const QString& t : texts) text = std::max(text, fm.horizontalAdvance(t));
    const int room = fm.horizontalAdvance(QLatin1Char('x')) + 2 * (l->frameWidth() + l->margin());
    l->setFixedWidth(std::max(builtIn, text + room));
}

// The text with every digit replaced by the widest digit of the font: the widest a date or a
// size of this shape can get.
QString WidestDigits(QString text, const QFontMetrics& fm) {
    QChar widest = QLatin1Char('0');
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest)) widest = QChar(d);
    for (QChar& c : text)
        if (c.isDigit()) c = widest;
    return text;
}

} // namespace

void TForm1::buildStatusBar() {
    statusPanel_ = new QWidget(this);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    QWidget* panel = statusPanel_;
    listPanel_ = StatusCell(panel, "ListPanel");
    filePanel_ = StatusCell(panel, "FilePanel");
    sizePanel_ = StatusCell(panel, "SizePanel");
    datePanel_ = StatusCell(panel, "DatePanel");
    sizePanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long path is cut at the panel's end; it never widens the window.
    filePanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(listPanel_);
    layout->addWidget(filePanel_, 1);
    layout->addWidget(sizePanel_);
    layout->addWidget(datePanel_);
    centralWidget()->layout()->addWidget(panel);
    sizeStatusPanels();
}

// The panels fit the texts they show in the window's font: the list names, a size of up to
// a terabyte, and a whole date with its seconds.
void TForm1::sizeStatusPanels() {
    const QFontMetrics fm(datePanel_->font());
    FitStatusCell(listPanel_, ListPanelWidth, {QStringLiteral("File Tree"), QStringLiteral("Movie Bin")});
    FitStatusCell(sizePanel_, SizePanelWidth, {WidestDigits(QLocale().toString(999'999'999'999LL), fm)});
    const QDateTime sample(QDate(2000, 12, 31), QTime(23, 59, 59));
    FitStatusCell(datePanel_, DatePanelWidth, {WidestDigits(FormatFileTime(sample), fm)});
    statusPanel_->setFixedHeight(std::max(StatusHeight, fm.height() + 2 * (datePanel_->frameWidth() + 1)));
}

void TForm1::UpdateStatusBar() {
    const bool fileTree = ActiveList() == ListKind::FileTree;
    listPanel_->setText(fileTree ? QStringLiteral("File Tree") : QStringLiteral("Movie Bin"));
    filePanel_->clear();
    sizePanel_->clear();
    datePanel_->clear();
    QString text;
    if (fileTree) {
        const QList<const TTreeData*> nodes = tree1_->selectedNodes();
        if (nodes.size() == 1) {
            const TTreeData& node = *nodes.first();
            text = node.Path + node.Name;
            if (node.IsFolder) {
                text = WithTrailingSlash(text);
            } else {
                sizePanel_->setText(QLocale().toString(qlonglong(node.Size)));
                datePanel_->setText(node.DateText);
            }
            text = ShownPath(text);
        } else {
            text = QStringLiteral("Items selected: %1").arg(nodes.size());
        }
    } else {
        const std::vector<int> rows = tree2_->selectedRowsInOrder();
        if (rows.size() == 1) {
            const TTreeData& entry = tree2_->binModel()->entry(rows.front()).data;
            text = ShownPath(entry.fullPath());
            sizePanel_->setText(QLocale().toString(qlonglong(entry.Size)));
            datePanel_->setText(entry.DateText);
        } else {
            text = QStringLiteral("Items selected: %1 of %2").arg(rows.size()).arg(tree2_->binModel()->size());
        }
    }
    // Labels take text plainly, so ampersands need no escaping here.
    filePanel_->setText(text);
}

} // namespace hv
