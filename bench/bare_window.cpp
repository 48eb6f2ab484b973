// The reference for Halvanto's start-up (bench/start_vs_qt.sh): a bare Qt Widgets main window
// with what Halvanto's shows at start in its simplest form: a menu bar, a toolbar, a folder tree
// and a list beside it, and a status bar. It links Qt Widgets alone.
#include <QApplication>
#include <QFileSystemModel>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    for (const char* name : {"&File", "&Edit", "&View", "&Help"}) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(name));
        menu->addAction(QStringLiteral("Open"));
        menu->addAction(QStringLiteral("Close"));
    }
    QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
    tools->addAction(QStringLiteral("Play"));
    tools->addAction(QStringLiteral("Encrypt"));

    auto* splitter = new QSplitter(&window);
    QFileSystemModel folders;
    folders.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders.setRootPath(QDir::rootPath());
    auto* tree = new QTreeView(splitter);
    tree->setModel(&folders);
    tree->setCurrentIndex(folders.index(QDir::homePath()));
    QStandardItemModel rows(0, 3);
    rows.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date")});
    auto* list = new QListView(splitter);
    list->setModel(&rows);
    window.setCentralWidget(splitter);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(800, 500);
    window.show();
    return application.exec();
}
