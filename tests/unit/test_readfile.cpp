// Reading a file the user named: regular files only, never a wait on a FIFO, never more than
// the limit.
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/readfile.h"

using namespace hv;

// Builds a folder with a regular file, a FIFO and two symbolic links, then puts each name through
// ReadRegularFile with a byte limit and compares the outcome and the bytes. The closing lines
// check OpenRegularFile by itself, which must leave the file closed when it refuses, and the text
// made from its error.
TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    {
        // The inner scope closes the file, so its 10 bytes are written before the first read. The
        // limits below turn on that length: 10 still reads it whole, 9 is TooLarge.
        QFile f(dir.filePath("list.hmb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("/m/a.avi\r\n");
    }
    ASSERT_EQ(::mkfifo((d + "/fifo.hmb").constData(), 0600), 0);
    // A link is judged by what it leads to: this one ends at a device and is refused, link.hmb
    // ends at list.hmb and is read.
    ASSERT_EQ(::symlink("/dev/zero", (d + "/zero.hmb").constData()), 0);
    ASSERT_EQ(::symlink("list.hmb", (d + "/link.hmb").constData()), 0);

    struct Case {
        const char* name;
        int64_t limit;
        ReadAllError expected;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"/list.hmb", 100, ReadAllError::None, "/m/a.avi\r\n"},
        {"/link.hmb", 100, ReadAllError::None, "/m/a.avi\r\n"},
        {"/list.hmb", 10, ReadAllError::None, "/m/a.avi\r\n"},
        {"/list.hmb", 9, ReadAllError::TooLarge, {}},
        {"/fifo.hmb", 100, ReadAllError::NotRegular, {}}, // no writer: an open that waited would hang here
        {"/zero.hmb", 100, ReadAllError::NotRegular, {}},
        {"", 100, ReadAllError::NotRegular, {}}, // the folder itself
        {"/missing.hmb", 100, ReadAllError::Open, {}},
    };
    for (const Case& c : cases) {
        QByteArray bytes;
        int error = 0;
        EXPECT_EQ(ReadRegularFile(d + c.name, c.limit, &bytes, &error), c.expected) << c.name << " " << c.limit;
        if (c.expected == ReadAllError::None) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
    QFile f;
    EXPECT_EQ(OpenRegularFile(d + "/fifo.hmb", f), ReadOpenError::NotRegular);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(ReadOpenErrorText(ReadOpenError::NotRegular, 0, "fifo.hmb"), "fifo.hmb is not a regular file");
}
