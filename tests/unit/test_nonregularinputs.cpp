// Every reader of a file the user named, on a FIFO without a writer: each refuses at once and
// says that the file is not a regular file. One that waits in open() is ended by the alarm.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "core/container.h"
#include "core/cryptfile.h"
#include "core/filesource.h"
#include "core/paths.h"
#include "core/prng.h"
#include "core/thumbnail.h"
#include "core/versioninfo.h"
#include "platform/readfile.h"

using namespace hv;

namespace {

struct RecordingSink : MessageSink {
    QStringList messages;
    void error(const QString& text) override { messages << text; }
};

} // namespace

TEST(NonRegularInputs, EveryReaderRefusesAFifoAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("movie.hvx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString refusal = ShownPath(fifo) + " is not a regular file";
    ::alarm(60);

    struct Case {
        const char* name;
        std::function<QString()> run; // the message the reader gave; "-" when it gave none
    };
    const Case cases[] = {
        {"container headers (thumbnail, password check, decrypt, play)",
         [&] {
             RecordingSink sink;
             CurrentMovie movie;
             EXPECT_FALSE(ReadMovieHeaders(fifo, false, movie, sink));
             return sink.messages.value(0);
         }},
        {"side file",
         [&] {
             bool notRegular = false;
             EXPECT_FALSE(LoadThumbnailFile(fifo, &notRegular));
             return notRegular ? refusal : QStringLiteral("-");
         }},
        {"version information",
         [&] {
             EXPECT_FALSE(IsSelfPlayingMovie(fifo));
             EXPECT_TRUE(ReadProductString(fifo).isEmpty());
             FileSource source(fifo);
             EXPECT_FALSE(source.open());
             return source.openFailure();
         }},
        {"decrypt",
         [&] {
             CurrentMovie movie;
             const CryptResult r = DecryptMovieFile(fifo, dir.filePath("out.avi"), movie, {});
             EXPECT_EQ(r.status, CryptResult::Failed);
             return r.message;
         }},
        {"encrypt",
         [&] {
             EncryptJob job{fifo, dir.filePath("out.hvx"), QString(), QByteArray(), "pw"};
             PrngState prng;
             PrngSeedFromTime(prng, 1);
             CurrentMovie movie;
             const CryptResult r = EncryptMovieFile(job, prng, movie, {});
             EXPECT_EQ(r.status, CryptResult::Failed);
             return r.message;
         }},
        {"plain descriptor (the player's media source)",
         [&] {
             ReadOpenError error = ReadOpenError::None;
             EXPECT_EQ(OpenRegularFileDescriptor(QFile::encodeName(fifo).constData(), &error), -1);
             return ReadOpenErrorText(error, 0, ShownPath(fifo));
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), refusal) << c.name;
    ::alarm(0);
    EXPECT_FALSE(QFile::exists(dir.filePath("out.avi")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out.hvx")));
}
