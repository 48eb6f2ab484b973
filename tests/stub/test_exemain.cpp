// Runshell's command line and password loop, on self-playing movies made from the built
// Runshell.dat, with the prompt scripted.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "core/cryptfile.h"
#include "core/prng.h"
#include "core/versioninfo.h"
#include "stub/exemain.h"
#include "support/scriptedprompt.h"
#include "unit/filebytes.h"

using namespace hv;
using hvtest::ScriptedPrompt;

namespace {

// Drives the player's start from its argument list to the unlocked movie. The option tests feed
// the parser plain lists, a password waiting in a pipe, or an argv built by hand in one block of
// memory. The movie tests share a fixture that encrypts a small file behind Runshell.dat and keeps
// the key the encryption reported; an unlock counts as right when it arrives at that same key.
// Dialog answers are queued in a ScriptedPrompt, which records its calls, so the order and wording
// of what the user would see can be compared afterwards.
const QString Stub = QStringLiteral(HV_BIN_DIR "/Runshell.dat");
const QString Incorrect = QStringLiteral("Password is incorrect. Try again?");

TEST(StubOptions, OptionsAreComparedLowerCasedAndThePasswordKeepsItsCase) {
    struct Case {
        QStringList args;
        bool noSlider, noResize;
        std::optional<QString> password;
    };
    // The first "-pw" wins and the word after it is taken as it stands. That word is still looked
    // at as an option too: in "-noresize -pw -noslider" the password is "-noslider" and noSlider
    // is set as well. An empty password is not the same as none: a trailing "-Pw" gives "", while
    // "--pw", "-pw=x" and a bare "pw" leave nullopt.
    const Case cases[] = {
        {{}, false, false, std::nullopt},
        {{"-pw", "Secret"}, false, false, "Secret"},
        {{"-PW", "MiXeD"}, false, false, "MiXeD"},
        {{"movie", "-Pw"}, false, false, ""}, // "-pw" as the last argument: no password
        {{"-pw", "first", "-pw", "second"}, false, false, "first"},
        {{"-NoSlider", "-NORESIZE", "-fullscreen", "pw"}, true, true, std::nullopt},
        {{"-noresize", "-pw", "-noslider"}, true, true, "-noslider"},
        {{"--pw", "x", "-pw=x", "pw"}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const StubOptions o = ReadStubOptions(c.args);
        EXPECT_EQ(o.noSlider, c.noSlider);
        EXPECT_EQ(o.noResize, c.noResize);
        EXPECT_EQ(o.password, c.password);
    }
}

TEST(StubOptions, APasswordHandedOverThroughAPipeCountsAsThePwPassword) {
    // The portable movie's launcher takes "-pw PASSWORD" off the command line and hands the
    // password over this way.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Eleven bytes fit into the pipe's buffer, so this cannot block although nobody reads yet. The
    // write end is closed next, so that a reader going on to the end of the pipe does find an end.
    ASSERT_EQ(::write(fds[1], "Geheim Wort", 11), 11);
    ::close(fds[1]);
    ::setenv("HALVANTO_PASSWORD_FD", std::to_string(fds[0]).c_str(), 1);
    // Held in strings rather than literals, since argv must point to memory that may be written.
    std::string program = "/x/Holiday.exe", option = "-noslider";
    char* argv[] = {program.data(), option.data(), nullptr};
    const StubOptions o = TakeStubOptions(2, argv);
    EXPECT_EQ(o.password, QStringLiteral("Geheim Wort"));
    EXPECT_TRUE(o.noSlider);
    EXPECT_EQ(std::getenv("HALVANTO_PASSWORD_FD"), nullptr); // not passed on to anything started later
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);                  // read once, then closed
}

TEST(StubOptions, ThePasswordLeavesTheArgumentMemory) {
    // argv as the kernel lays it out: the strings one after another, which /proc/PID/cmdline shows.
    const std::vector<std::string> given = {"/x/holiday.exe", "-noslider", "-PW", "Geheim 42", "-pw", "other"};
    // One block for all strings, each with its terminator, so that a write running past one
    // argument would show up in its neighbour.
    std::vector<char> memory;
    std::vector<size_t> starts;
    for (const std::string& s : given) {
        starts.push_back(memory.size());
        memory.insert(memory.end(), s.begin(), s.end());
        memory.push_back('\0');
    }
    // Pointers are taken once the block is complete: an insert may move it, which is why the loop
    // above notes offsets.
    std::vector<char*> argv;
    for (size_t s : starts) argv.push_back(memory.data() + s);
    argv.push_back(nullptr);

    const StubOptions o = TakeStubOptions(int(given.size()), argv.data());
    EXPECT_EQ(o.password, QStringLiteral("Geheim 42"));
    EXPECT_TRUE(o.noSlider);
    // The first "-pw" gives the password, but what follows a later one is blanked too.
    const std::string after(memory.begin(), memory.end());
    EXPECT_EQ(after.find("Geheim"), std::string::npos);
    EXPECT_EQ(after.find("other"), std::string::npos);
    EXPECT_EQ(after.size(), memory.size()); // nothing moved: the other arguments stay in place
    for (size_t i : {0, 1, 2, 4}) EXPECT_STREQ(argv[i], given[i].c_str());
    // The blanking must keep each length: "Geheim 42" still measures 9 and "other" 5, so the
    // filler cannot be a zero byte. "-PW" and "-pw" themselves stay readable.
    for (size_t i : {3, 5}) EXPECT_EQ(std::strlen(argv[i]), given[i].size());
}

// Makes a fresh self-playing movie in a folder of its own for each test, so a test may rename or
// copy it without touching the others.
class UnlockOwnMovieTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrngState prng;
    QString movie;

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(Stub)) << "Runshell.dat is built beside the programs";
        ASSERT_TRUE(dir.isValid());
        // Stands in for the system's entropy with the same bytes in every run: 7, 38, 69 and so
        // on, wrapping at 256.
        prng.osEntropy = [](uint8_t* out, size_t n) {
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 31 + 7);
        };
        PrngSeed(prng);
        WriteAll(dir.filePath("movie.avi"), QByteArray(5000, 'm'));
        movie = dir.filePath("Holiday Trip.exe");
        EncryptJob job;
        job.source = dir.filePath("movie.avi");
        job.output = movie;
        job.stub = Stub;
        // The password goes into the job as single bytes, while the prompt and "-pw" deliver
        // Unicode text, so unlocking has to convert before it can fit. The escape ends at "w",
        // which is not a hex digit.
        job.password = "Pass\xE4word"; // "Passäword" in Windows-1252
        CurrentMovie written;
        ASSERT_TRUE(EncryptMovieFile(job, prng, written, {}).ok());
        expectedKey = written.key;
    }
    MovieKey expectedKey;
};

TEST_F(UnlockOwnMovieTest, AMovieHandedOverOpenedIsReadThroughItsDescriptorAndShownByItsName) {
    // As the portable movie's launcher starts the player: the movie open on a descriptor, its
    // name beside it. The file may have been renamed since; the descriptor still reads it.
    const int fd = ::open(QFile::encodeName(movie).constData(), O_RDONLY);
    // Numbers 0 to 2 are the standard streams; the -1 of a failed open is caught here as well.
    ASSERT_GE(fd, 3);
    const QString renamed = dir.filePath("Renamed.exe");
    // A descriptor stays with its file through a rename. Nothing lies at the old path from here
    // on, so an unlock that went by the name would fail.
    ASSERT_TRUE(QFile::rename(movie, renamed));
    ::setenv("HALVANTO_MOVIE_FD", std::to_string(fd).c_str(), 1);
    ::setenv("HALVANTO_MOVIE_NAME", QFile::encodeName(movie).constData(), 1);
    const OwnMovieFile own = FindOwnMovie();
    EXPECT_EQ(own.path, QStringLiteral("/proc/self/fd/%1").arg(fd));
    // The name handed over is shown, even though the file is now called Renamed.exe.
    EXPECT_EQ(own.shownPath, movie);
    EXPECT_EQ(std::getenv("HALVANTO_MOVIE_FD"), nullptr);
    EXPECT_EQ(std::getenv("HALVANTO_MOVIE_NAME"), nullptr);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC); // not inherited by anything started later

    ScriptedPrompt prompt;
    prompt.passwordAnswers = {QStringLiteral("Passäword")};
    CurrentMovie unlocked;
    // Empty, as without "-pw", so the dialog comes first and no "incorrect" message precedes it.
    QString password;
    EXPECT_TRUE(UnlockOwnMovie(own, password, unlocked, prompt));
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].caption, QStringLiteral("Holiday Trip.exe"));
    EXPECT_EQ(unlocked.key, expectedKey);
    ::close(fd);
}

TEST_F(UnlockOwnMovieTest, CommandLinePasswordThenTheDialogUntilTheKeyFits) {
    struct Case {
        const char* name;
        QString given;                             // from "-pw", empty without it
        std::vector<MsgResult> tryAgain;           // answers to "Password is incorrect. Try again?"
        std::vector<std::optional<QString>> typed; // the dialog's answers; nullopt is Cancel
        bool unlocked;
        QStringList kinds; // the prompt's calls, in order
    };
    const QString right = QStringLiteral("Passäword");
    // Letter case counts for "ä" too: "passäword" and "PASSÄWORD" are both wrong. In the last case
    // the euro sign does exist in Windows-1252 but the character after it does not; such a
    // password must end in the ordinary "incorrect" message rather than be cut or replaced until
    // it fits.
    const Case cases[] = {
        {"right -pw: no dialog", right, {}, {}, true, {}},
        {"wrong -pw, Yes, right typed", "passäword", {MsgResult::Yes}, {right}, true, {"message", "password"}},
        {"wrong -pw, No", "wrong", {MsgResult::No}, {}, false, {"message"}},
        {"no -pw: dialog, wrong, Yes, right",
         "",
         {MsgResult::Yes},
         {"PASSÄWORD", right},
         true,
         {"password", "message", "password"}},
        {"dialog cancelled", "", {}, {std::nullopt}, false, {"password"}},
        {"not Windows-1252", "Passäword€\u4e2d", {MsgResult::No}, {}, false, {"message"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompt prompt;
        prompt.messageAnswers.assign(c.tryAgain.begin(), c.tryAgain.end());
        prompt.passwordAnswers.assign(c.typed.begin(), c.typed.end());
        CurrentMovie unlocked;
        QString password = c.given;
        EXPECT_EQ(UnlockOwnMovie({movie, movie}, password, unlocked, prompt), c.unlocked);
        // Comparing the trimmed text accepts both an emptied string and one overwritten with
        // spaces. It holds after a failed unlock as well as after a good one.
        EXPECT_EQ(password.trimmed(), QString()) << "the given password is blanked";
        QStringList kinds;
        for (const auto& call : prompt.calls) {
            kinds << call.kind;
            if (call.kind == QLatin1String("password")) {
                EXPECT_EQ(call.caption, QStringLiteral("Holiday Trip.exe"));
            }
            if (call.kind == QLatin1String("message")) {
                EXPECT_EQ(call.text, Incorrect);
                EXPECT_EQ(call.icon, MsgIcon::Error);
                EXPECT_EQ(call.buttons, MsgButtons::YesNo);
            }
        }
        EXPECT_EQ(kinds, c.kinds);
        // After a refusal or a cancel the content of `unlocked` is left unchecked.
        if (c.unlocked) {
            EXPECT_EQ(unlocked.key, expectedKey);
        }
    }
}

TEST_F(UnlockOwnMovieTest, TheStubAloneOrADamagedMovieEndsWithItsMessage) {
    const QByteArray stub = ReadAll(Stub), whole = ReadAll(movie);
    // Replaces the stub's last four bytes with a position, lowest byte first, as the trailer is
    // read: -8 becomes F8 FF FF FF.
    auto trailerPointingAt = [&](int32_t pos) {
        QByteArray b = stub;
        for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = char(uint32_t(pos) >> (8 * i));
        return b;
    };
    // Where Runshell.dat's own last four bytes point decides its message.
    const int32_t ownTrailer =
        int32_t(uint8_t(stub[stub.size() - 4]) | uint8_t(stub[stub.size() - 3]) << 8 |
                uint8_t(stub[stub.size() - 2]) << 16 | uint32_t(uint8_t(stub[stub.size() - 1])) << 24);
    // The ID takes 8 bytes. If they lie inside the file they can be read and turn out wrong
    // ("Invalid header"); if not, reading them already fails ("Error reading ID Header").
    const bool ownIdFits = ownTrailer >= 0 && int64_t(ownTrailer) + 8 <= stub.size();
    const int64_t start = stub.size();
    struct Case {
        const char* name;
        QByteArray bytes;
        QString prefix;
    };
    // Each case gets one step further than a missing ID allows. The two cut movies put the
    // original trailer back at the end, so it still points to the container at `start`: with 40
    // bytes kept there the ID fits but the File header does not, and with 1000 bytes taken from
    // the end the headers are whole and the movie data falls short.
    const Case cases[] = {
        {"Runshell.dat itself", stub,
         ownIdFits ? QStringLiteral("Invalid header found in ") : QStringLiteral("Error reading ID Header in ")},
        {"trailer into the program", trailerPointingAt(0), QStringLiteral("Invalid header found in ")},
        {"trailer past the end", trailerPointingAt(int32_t(stub.size())),
         QStringLiteral("Error reading ID Header in ")},
        {"trailer negative", trailerPointingAt(-8), QStringLiteral("Error reading ID Header in ")},
        {"File header cut", whole.left(start + 40) + whole.right(4), QStringLiteral("Error reading File Header in ")},
        {"movie cut", whole.left(whole.size() - 1000) + whole.right(4),
         QStringLiteral("Incomplete or damaged movie found in ")},
        {"empty file", QByteArray(), QStringLiteral("Error reading ID Header in ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("damaged.exe"));
        WriteAll(path, c.bytes);
        ScriptedPrompt prompt;
        prompt.passwordAnswers = {QStringLiteral("Passäword")};
        CurrentMovie unlocked;
        // The right password is given here and queued in the dialog too, so the file alone can be
        // the cause of a failure.
        QString password = QStringLiteral("Passäword");
        EXPECT_FALSE(UnlockOwnMovie({path, path}, password, unlocked, prompt));
        // Exactly one error, naming the file, and no second message after it.
        EXPECT_EQ(prompt.errors(), QStringList{c.prefix + path});
        EXPECT_EQ(password.trimmed(), QString());
    }
}

TEST(RunshellDat, IsASelfPlayingMovieByItsVersionBlock) {
    EXPECT_EQ(ReadProductString(Stub), QStringLiteral("HlvntExe"));
    EXPECT_TRUE(IsSelfPlayingMovie(Stub));
    EXPECT_EQ(ReadAll(Stub), ReadAll(QStringLiteral(HV_BIN_DIR "/Runshell")));
}

} // namespace

// A main of its own, because the application object must exist before the first test and outlive
// the last.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the password loop lets pending events run
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
