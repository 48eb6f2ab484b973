// Reading folders on a real folder tree, names whose bytes are not valid text included.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folderlist.h"

using namespace hv;

namespace {

QByteArray Local(const QString& path) { return QFile::encodeName(path); }

bool MakeRawFile(const QByteArray& path, int size) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(FolderProbe, AnyEntryCounts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir d(dir.path());
    ASSERT_TRUE(d.mkdir("empty") && d.mkdir("hidden") && d.mkdir("sub") && d.mkdir("link") && d.mkdir("latin1"));
    QFile(d.filePath("hidden/.secret")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(d.mkdir("sub/inner"));
    ASSERT_TRUE(QFile::link(d.filePath("nowhere"), d.filePath("link/broken")));
    ASSERT_TRUE(MakeRawFile(Local(d.filePath("latin1/")) + "caf\xe9.avi", 0));

    EXPECT_FALSE(FolderHasEntries(Local(d.filePath("empty"))));
    EXPECT_TRUE(FolderHasEntries(Local(d.filePath("hidden"))));
    EXPECT_TRUE(FolderHasEntries(Local(d.filePath("sub/"))));
    EXPECT_TRUE(FolderHasEntries(Local(d.filePath("link"))));
    EXPECT_TRUE(FolderHasEntries(Local(d.filePath("latin1"))));
    EXPECT_FALSE(FolderHasEntries(Local(d.filePath("missing"))));
}

// Every entry is listed with its bytes; a name that is not text shows U+FFFD and says so, and
// one that is text (U+FFFD written as UTF-8 included) is the same name both ways.
TEST(FolderList, KeepsEveryNameAndItsBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = Local(dir.path()) + '/';
    ASSERT_TRUE(MakeRawFile(base + "caf\xe9.avi", 7));
    ASSERT_TRUE(MakeRawFile(base + "caf\xef\xbf\xbd.avi", 5));
    ASSERT_TRUE(MakeRawFile(base + ".hidden", 1));
    ASSERT_EQ(::mkdir(base + "d\xe9j\xe0", 0755), 0);
    ASSERT_EQ(::symlink("nowhere", base + "broken"), 0);

    std::vector<FolderEntry> entries = ListFolder(base);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.localName < b.localName; });
    const QString fffd(QChar(0xFFFD));
    struct Expected {
        QByteArray localName;
        QString name;
        bool isText, isFolder;
        int64_t size;
    } expected[] = {
        {".hidden", ".hidden", true, false, 1},
        {"broken", "broken", true, false, 0},
        {"caf\xe9.avi", "caf" + fffd + ".avi", false, false, 7},
        {"caf\xef\xbf\xbd.avi", "caf" + fffd + ".avi", true, false, 5},
        {"d\xe9j\xe0", "d" + fffd + "j" + fffd, false, true, 0},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& e = entries[i];
        EXPECT_EQ(e.localName, expected[i].localName);
        EXPECT_EQ(e.name, expected[i].name) << e.localName.toStdString();
        EXPECT_EQ(e.nameIsText, expected[i].isText) << e.localName.toStdString();
        EXPECT_EQ(e.isFolder, expected[i].isFolder) << e.localName.toStdString();
        EXPECT_EQ(e.size, expected[i].size) << e.localName.toStdString();
        EXPECT_TRUE(e.lastWrite.isValid());
    }
    EXPECT_TRUE(ListFolder(base + "missing").empty());
}
