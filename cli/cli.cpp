/*
 * Turns the argument list of halvanto-cli into one encrypt, decrypt, info or thumbnail run and
 * returns its exit status. RunCli answers version and help requests first; then Parse fills an
 * Options that the command function reads but does not change. The commands that write a file
 * refuse a bad output path before they read the input or ask for a password, and hand the same
 * rules to the writer. Messages and progress go to stderr, results and requested help to stdout,
 * so scripts can tell them apart. A signal sets one shared flag, which the cancel callback reports
 * to a running job.
 */
#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <string>

#include "core/container.h"
#include "core/cp1252.h"
#include "core/cryptfile.h"
#include "core/movietype.h"
#include "core/passwordqueue.h"
#include "core/paths.h"
#include "core/prng.h"
#include "core/prompt.h"
#include "core/thumbnail.h"
#include "core/versioninfo.h"
#include "media/framegrab.h"
#include "platform/osrandom.h"
#include "platform/terminal.h"

namespace hv {
namespace {

const char PasswordHelp[] = "PASSWORD is one of:\n"
                            "  --password-file F   the first line of F (UTF-8)\n"
                            "  --password-stdin    the first line of standard input\n"
                            "Without either, the password is asked on the terminal without echo.\n";

// One row of the help table. Every synopsis ends in a newline, because CommandUsageError prints
// its "See:" line straight after it.
struct CommandHelp {
    const char* name;
    const char* synopsis; // the usage lines, without "Usage:"
    const char* text;     // what the command does and its own options
    bool password;        // takes PASSWORD
};

// Serves help and usage errors; RunCli picks the function to run by its own comparisons. A new
// command needs a row here, a branch there and its synopsis in Usage.
const CommandHelp Commands[] = {
    {"encrypt",
     "  halvanto-cli encrypt [--self-playing STUB] [--thumbnail JPEG | --thumbnail-frame N] [--force]\n"
     "                       [PASSWORD] IN OUT\n",
     "Encrypts the movie IN into the container OUT (.hvx), or with --self-playing into a\n"
     "self-playing movie made of STUB and the container. The password is asked twice.\n"
     "  --self-playing STUB    the self-playing stub in Halvanto's program folder: Runshell.dat\n"
     "                         (small; plays where Qt 6 and libmpv are installed),\n"
     "                         Runshell-portable.dat (plays on any x86-64 Linux) or\n"
     "                         Runshell-windows.dat (plays on Windows 10 and later)\n"
     "  --thumbnail JPEG       the container's thumbnail, a JPEG file\n"
     "  --thumbnail-frame N    the container's thumbnail made from frame N of IN\n"
     "  --force                replace an existing OUT\n",
     true},
    {"decrypt", "  halvanto-cli decrypt [--force] [PASSWORD] IN OUT\n",
     "Writes the movie in the encrypted movie IN back as the plain file OUT. A file whose name\n"
     "ends in .exe is read as a self-playing movie.\n"
     "  --force                replace an existing OUT\n",
     true},
    {"info", "  halvanto-cli info FILE\n",
     "Prints whether FILE is a self-playing movie, its product name and the fields of its\n"
     "container headers.\n",
     false},
    {"thumbnail", "  halvanto-cli thumbnail [--frame N] [--force] [PASSWORD] MOVIE OUT.jpg\n",
     "Writes the 120x90 JPEG thumbnail of frame N of a plain movie, or the thumbnail saved in an\n"
     "encrypted movie (.hvx, self-playing .exe); the password is asked only for an encrypted one.\n"
     "  --frame N              the frame of a plain movie (default 0)\n"
     "  --force                replace an existing OUT.jpg\n",
     true},
};

const char Usage[] = "Usage:\n"
                     "  halvanto-cli encrypt [--self-playing STUB] [--thumbnail JPEG | --thumbnail-frame N] [--force]\n"
                     "                       [PASSWORD] IN OUT\n"
                     "  halvanto-cli decrypt [--force] [PASSWORD] IN OUT\n"
                     "  halvanto-cli info FILE\n"
                     "  halvanto-cli thumbnail [--frame N] [--force] [PASSWORD] MOVIE OUT.jpg\n"
                     "  halvanto-cli help [COMMAND]     the usage of COMMAND (also: COMMAND --help)\n"
                     "  halvanto-cli --version\n"
                     "\n"
                     "PASSWORD is one of:\n"
                     "  --password-file F   the first line of F (UTF-8)\n"
                     "  --password-stdin    the first line of standard input\n"
                     "Without either, the password is asked on the terminal without echo.\n"
                     "\n"
                     "encrypt writes a container (.hvx), or with --self-playing a self-playing movie made of\n"
                     "STUB and the container. decrypt writes the movie back and prints its type, told by its first\n"
                     "bytes (\"Movie type: mp4\"); a file whose name ends in .exe is read as a self-playing movie.\n"
                     "thumbnail writes the 120x90 JPEG thumbnail of a plain movie's frame N (default 0), or the\n"
                     "thumbnail saved in an encrypted movie (.hvx, self-playing .exe).\n"
                     "An existing OUT is replaced only with --force.\n"
                     "Exit status: 0 success, 2 wrong password, 1 any other error.\n";

// Compares exactly, so "Encrypt" is not found. The pointer leads into the static table and stays
// valid for the whole run; nullptr means an unknown command, which CommandUsageError does not
// expect.
const CommandHelp* FindCommand(const QString& name) {
    for (const CommandHelp& c : Commands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

void PrintCommandHelp(const CommandHelp& c) {
    std::printf("Usage:\n%s\n%s", c.synopsis, c.text);
    if (c.password) std::printf("\n%s", PasswordHelp);
}

// Wrong arguments of a command: its usage on stderr, and where the rest is explained.
int CommandUsageError(const char* name) {
    const CommandHelp* c = FindCommand(QLatin1String(name));
    std::fprintf(stderr, "Usage:\n%sSee: halvanto-cli help %s\n", c->synopsis, name);
    return CliError;
}

// Largest thumbnail accepted: thumbnails are 120x90 JPEG pictures of a few kilobytes.
constexpr qint64 MaxThumbnailBytes = 16 << 20;

// Set by OnInterrupt and read through the cancel callback. It is atomic because a signal can
// arrive at any moment, and nothing resets it, since a process runs one command.
std::atomic<bool> interrupted{false};

void Say(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

struct Options {
    QString command;
    QString stub, thumbnail, passwordFile;
    bool passwordStdin = false, force = false;
    // -1 means not given; Parse refuses negative numbers, so a user cannot produce it. Encrypt
    // tests for >= 0 because frame 0 is valid, and Thumbnail turns -1 into 0.
    int64_t frame = -1, thumbnailFrame = -1;
    QStringList files;
};

// Options and file names may be mixed after the command, and a repeated option keeps its last
// value. nullopt makes RunCli print the usage. The number of files is left for the command
// function to check.
std::optional<Options> Parse(const QStringList& args) {
    Options o;
    if (args.isEmpty()) return std::nullopt;
    o.command = args[0];
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the option's value, whatever it looks like: in "--thumbnail
        // --force" the path is "--force". Moving i on keeps the loop from reading the value again
        // as an option or a file.
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--self-playing")) {
            if (!value(o.stub)) return std::nullopt;
        } else if (a == QLatin1String("--thumbnail")) {
            if (!value(o.thumbnail)) return std::nullopt;
        } else if (a == QLatin1String("--password-file")) {
            if (!value(o.passwordFile)) return std::nullopt;
        } else if (a == QLatin1String("--frame") || a == QLatin1String("--thumbnail-frame")) {
            QString text;
            bool ok = false;
            // value() moves i, but a still refers to the option's own element, so its name can be
            // compared again below to choose the field.
            if (!value(text)) return std::nullopt;
            (a == QLatin1String("--frame") ? o.frame : o.thumbnailFrame) = text.toLongLong(&ok);
            if (!ok || text.toLongLong() < 0) {
                Say(QStringLiteral("Not a frame number: ") + text);
                return std::nullopt;
            }
        } else if (a == QLatin1String("--password-stdin")) {
            o.passwordStdin = true;
        } else if (a == QLatin1String("--force")) {
            o.force = true;
        } else if (a == QLatin1String("--")) {
            // Everything after "--" is a file name, which is how a name that itself starts with
            // "--" can be given.
            o.files += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1String("--"))) {
            Say(QStringLiteral("Unknown option ") + a);
            return std::nullopt;
        } else {
            o.files << a;
        }
    }
    return o;
}

// The first line of the text, without its line end.
SecureBytes FirstLine(SecureBytes text) {
    // With no line feed, find returns the end and the whole text stays. "pw\r\nmore" loses
    // "\nmore" here and the carriage return in the next step, leaving "pw".
    text.erase(std::find(text.begin(), text.end(), uint8_t('\n')), text.end());
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// A password the terminal gave, moved into secure memory.
std::optional<SecureBytes> FromTerminal(std::optional<std::string> typed) {
    if (!typed) return std::nullopt;
    SecureBytes bytes(*typed);
    BlankSecret(*typed);
    return bytes;
}

// The sources are tried in a fixed order, so --password-file wins over --password-stdin. nullopt
// means that no password was obtained and the reason was printed; an empty password is returned as
// it is, for the caller to refuse. confirm matters for the terminal alone, where typing is not
// echoed.
std::optional<SecureBytes> ReadPasswordUtf8(const Options& o, bool confirm) {
    if (!o.passwordFile.isEmpty()) {
        QFile f(o.passwordFile);
        if (!f.open(QIODevice::ReadOnly)) {
            Say(QStringLiteral("Error opening ") + o.passwordFile + QStringLiteral(": ") + f.errorString());
            return std::nullopt;
        }
        // At most 64 KiB are read, so a huge file named by mistake is not loaded whole.
        QByteArray bytes = f.read(64 * 1024);
        SecureBytes line = FirstLine(SecureBytes(std::string_view(bytes.constData(), size_t(bytes.size()))));
        bytes.fill(' ');
        return line;
    }
    if (o.passwordStdin) {
        // Unbuffered: no copy of the line stays in the stream's buffer.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        SecureBytes text;
        // Stops at the line feed, so later input stays unread and FirstLine has just a carriage
        // return to strip. End of input also ends the password.
        for (int c; (c = std::getchar()) != EOF && c != '\n';) text.push_back(uint8_t(c));
        return FirstLine(std::move(text));
    }
    auto first = FromTerminal(ReadSecretFromTerminal("Password: "));
    if (!first) {
        Say(QStringLiteral("No terminal to ask for the password; use --password-file or --password-stdin"));
        return std::nullopt;
    }
    if (confirm) {
        auto second = FromTerminal(ReadSecretFromTerminal("Confirm password: "));
        // A second prompt that gives nothing counts as a mismatch. The second copy is blanked even
        // when both agree, as only the first is returned.
        bool same = second && *second == *first;
        if (second) BlankSecret(*second);
        if (!same) {
            BlankSecret(*first);
            Say(QStringLiteral("Password mismatch"));
            return std::nullopt;
        }
    }
    return first;
}

// The password as key bytes. encoding fails: nullopt, after a message when `forEncrypt`.
std::optional<SecureBytes> ToKeyBytes(SecureBytes utf8, bool forEncrypt) {
    // Both intermediate forms are blanked once the next one exists. For example é arrives as the
    // two UTF-8 bytes C3 A9 and leaves as the single byte E9.
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
    BlankSecret(utf8);
    auto bytes = ToWindows1252(text);
    BlankSecret(text);
    if (!bytes && forEncrypt) Say(UnusablePasswordMessage());
    return bytes;
}

// Every file the command reads is an input its output may never replace.
OutputRules Rules(const Options& o) {
    OutputRules rules;
    rules.inputs << o.files.value(0) << o.stub << o.thumbnail << o.passwordFile;
    rules.replace = o.force;
    return rules;
}

QString OutputMessage(OutputError error, const QString& out) {
    if (error == OutputError::Exists) return out + QStringLiteral(" exists; use --force to replace it");
    return OutputErrorText(error, out);
}

// Refuses the output before anything is asked, read or created; the writer checks again.
bool CheckOutput(const Options& o, const QString& out) {
    const OutputError refused = CheckOutputFile(out, Rules(o));
    if (refused != OutputError::None) Say(OutputMessage(refused, out));
    return refused == OutputError::None;
}

// verb is kept as a pointer inside the callback, so it has to outlive the job; the callers pass
// literals. Without a terminal on stderr no progress callback is set, which keeps redirected
// output free of carriage returns.
CryptCallbacks Callbacks(const char* verb) {
    CryptCallbacks cb;
    cb.cancelRequested = [] { return interrupted.load(); };
    if (StderrIsTerminal()) {
        // last lives in the callback and starts at -1, so 0% is shown too, while a repeated
        // percentage is not. The carriage return redraws the same line, and 100 ends it.
        cb.progress = [verb, last = -1](int percent) mutable {
            if (percent == last) return;
            last = percent;
            std::fprintf(stderr, "\r%s %d%%", verb, percent);
            if (percent >= 100) std::fputc('\n', stderr);
        };
    }
    return cb;
}

int Finish(const CryptResult& r, const QString& out) {
    if (r.ok()) return CliOk;
    if (StderrIsTerminal()) std::fputc('\n', stderr);
    // The file may have appeared after CheckOutput passed, so Exists can still come back from the
    // writer.
    Say(r.output == OutputError::Exists ? OutputMessage(r.output, out) : r.message);
    return CliError;
}

// Does nothing but set the flag, since printing or freeing memory is not allowed inside a signal
// handler.
void OnInterrupt(int) { interrupted = true; }

// Lets ReadMovieHeaders print its own reason, which is why its callers here return CliError
// without a further message.
class StderrSink : public MessageSink {
public:
    void error(const QString& text) override { Say(text); }
};

// The prompt of the command line: messages go to stderr, the password comes from the options
// once, every other question is answered No.
class CliPrompt : public Prompt {
public:
    explicit CliPrompt(const Options& o) : options_(o) {}
    bool wrongPassword = false;

    MsgResult message(MsgIcon, const QString& text, MsgButtons buttons, const QString&) override {
        // The wrong password is recognised by this exact text. If the question were worded
        // differently where it is asked, wrongPassword would stay false and Thumbnail would return
        // 1 instead of 2.
        if (text == QLatin1String("Password is incorrect. Try again?")) {
            wrongPassword = true;
            Say(QStringLiteral("Password is incorrect"));
        } else {
            Say(text);
        }
        // A message with just an Ok button gets Ok; the others get No, so an offer to try again is
        // declined.
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::No;
    }
    std::optional<QString> password(const QString&) override {
        // A second request gets nothing: the password file would give the same answer again, and
        // standard input has already been read past its first line.
        if (asked_) return std::nullopt;
        asked_ = true;
        auto utf8 = ReadPasswordUtf8(options_, false);
        if (!utf8) return std::nullopt;
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8->data()), qsizetype(utf8->size()));
        BlankSecret(*utf8);
        if (text.isEmpty()) Say(QStringLiteral("No password entered"));
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> openFile(const FileDialogOptions&) override { return {}; }
    std::optional<SaveFileChoice> saveFile(const FileDialogOptions&) override { return {}; }
    std::optional<QString> browseForFolder(const QString&, const QString&) override { return {}; }
    std::optional<uint32_t> chooseColor(uint32_t) override { return {}; }

private:
    const Options& options_;
    bool asked_ = false;
};

// Frame n of a plain movie as thumbnail bytes; nullopt after a message. The decoder is a module
// beside the program, loaded only now: the other commands never load FFmpeg.
std::optional<QByteArray> CaptureFrame(const QString& movie, int64_t n) {
    // The link names the running program itself, so the module is found whatever the current
    // directory is.
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    QLibrary module(folder + QLatin1Char('/') + QLatin1String(FrameGrabModule));
    // resolve loads the library when needed and gives null if the file cannot be loaded or lacks
    // the symbol; errorString then tells which.
    auto capture = reinterpret_cast<CaptureMovieFrameFunction>(module.resolve(FrameGrabSymbol));
    if (!capture) return Say(QStringLiteral("Cannot decode movie frames: ") + module.errorString()), std::nullopt;
    QByteArray jpeg;
    QString error;
    if (!capture(movie, n, jpeg, error)) return Say(error), std::nullopt;
    return jpeg;
}

// Cheap checks come first: output path, then thumbnail, then password, then the job. So nobody
// types a password twice just to learn that the thumbnail cannot be used.
int Encrypt(const Options& o) {
    if (o.files.size() != 2) return CommandUsageError("encrypt");
    const QString &in = o.files[0], &out = o.files[1];
    if (!CheckOutput(o, out)) return CliError;

    EncryptJob job;
    job.source = in;
    job.output = out;
    job.stub = o.stub;
    if (!o.thumbnail.isEmpty()) {
        QFile t(o.thumbnail);
        if (!t.open(QIODevice::ReadOnly))
            return Say(QStringLiteral("Error opening ") + o.thumbnail + QStringLiteral(": ") + t.errorString()),
                   CliError;
        // Checked before readAll, so an oversized file is not loaded. The limit is 16 << 20 =
        // 16777216 bytes, and a file of exactly that size passes.
        if (t.size() > MaxThumbnailBytes) return Say(QStringLiteral("Thumbnail too large: ") + o.thumbnail), CliError;
        const QByteArray given = t.readAll();
        if (!given.startsWith("\xFF\xD8\xFF")) return Say(QStringLiteral("Not a JPEG file: ") + o.thumbnail), CliError;
        // Halvanto shows only what decodes to an RGB picture; any other size is made 120 x 90.
        std::optional<QByteArray> usable = UsableThumbnail(given);
        if (!usable)
            return Say(QStringLiteral("Cannot use the thumbnail ") + ShownPath(o.thumbnail) +
                       QStringLiteral(": not a JPEG picture that can be shown (damaged, cut short, not in RGB "
                                      "colours, or too large)")),
                   CliError;
        job.thumbnail = *usable;
    }
    if (o.thumbnailFrame >= 0) {
        // Both options fill job.thumbnail, so without this test the frame would silently replace
        // the given picture.
        if (!o.thumbnail.isEmpty())
            return Say(QStringLiteral("Give either --thumbnail or --thumbnail-frame")), CliError;
        auto frame = CaptureFrame(in, o.thumbnailFrame);
        if (!frame) return CliError;
        job.thumbnail = *frame;
    }
    auto utf8 = ReadPasswordUtf8(o, true);
    if (!utf8) return CliError;
    if (utf8->empty()) return Say(QStringLiteral("No password entered")), CliError;
    auto password = ToKeyBytes(std::move(*utf8), true);
    if (!password) return CliError;
    job.password = std::move(*password);

    PrngState prng;
    prng.osEntropy = OsRandomBytes;
    PrngSeed(prng);
    CurrentMovie movie;
    return Finish(EncryptMovieFile(job, prng, movie, Callbacks("Encrypting"), Rules(o)), out);
}

// The writer is not called until the password has been accepted, so a wrong one leaves an existing
// OUT alone even with --force. The headers are read before the question, so a file without
// readable ones fails without asking.
int Decrypt(const Options& o) {
    if (o.files.size() != 2) return CommandUsageError("decrypt");
    const QString &in = o.files[0], &out = o.files[1];
    if (!CheckOutput(o, out)) return CliError;

    CurrentMovie movie;
    StderrSink sink;
    if (!ReadMovieHeaders(in, HasExeExtension(in), movie, sink)) return CliError;
    auto utf8 = ReadPasswordUtf8(o, false);
    if (!utf8) return CliError;
    if (utf8->empty()) return Say(QStringLiteral("No password entered")), CliError;
    // A password that Windows-1252 cannot hold was never the password of any container.
    auto password = ToKeyBytes(std::move(*utf8), false);
    // ToKeyBytes prints nothing when it is not for encryption, so a password it cannot convert and
    // one that TryPassword refuses end in the same message and status 2.
    bool fits = password && TryPassword(movie, *password);
    if (password) BlankSecret(*password);
    if (!fits) return Say(QStringLiteral("Password is incorrect")), CliWrongPassword;
    const MovieType type = DetectMovieType(ReadMovieHead(in, movie, MovieTypeHeadBytes));
    const int status = Finish(DecryptMovieFile(in, out, movie, Callbacks("Decrypting"), Rules(o)), out);
    // The container keeps no name: what the movie is, so that OUT can be given its extension.
    if (status == CliOk) std::printf("Movie type: %s\n", type.recognised ? qPrintable(type.extension) : "unknown");
    return status;
}

int Info(const Options& o) {
    if (o.files.size() != 1) return CommandUsageError("info");
    const QString& path = o.files[0];
    const QFileInfo fi(path);
    if (!fi.isFile())
        return Say(QStringLiteral("Error opening ") + path +
                   (fi.exists() ? QStringLiteral(": not a file") : QStringLiteral(": no such file"))),
               CliError;
    QString product = ReadProductString(path);
    bool selfPlaying = product == QLatin1String(SelfPlayingProductName);
    std::printf("self-playing: %s\nproduct: %s\n", selfPlaying ? "yes" : "no", product.toUtf8().constData());
    // Flushed so that these two lines come ahead of any error message from the header reader. They
    // are printed even when the headers then turn out to be unreadable.
    std::fflush(stdout);

    CurrentMovie movie;
    StderrSink sink;
    // The product name finds a self-playing movie whose file was renamed; the extension sends an
    // .exe without that name down the same path.
    if (!ReadMovieHeaders(path, selfPlaying || HasExeExtension(path), movie, sink)) return CliError;
    const TFileHeader& f = movie.file;
    std::printf("method: %d\nversion: %d\nthumb-size: %d\nthumb-offset: %lld\nmovie-size: %lld\nmovie-offset: %lld\n",
                movie.id.Method, movie.id.Version, f.ThumbSize, static_cast<long long>(f.ThumbOffset),
                static_cast<long long>(f.MovieSize), static_cast<long long>(f.MovieOffset));
    return CliOk;
}

int Thumbnail(const Options& o) {
    if (o.files.size() != 2) return CommandUsageError("thumbnail");
    const QString &in = o.files[0], &out = o.files[1];
    if (!CheckOutput(o, out)) return CliError;
    const QString ext = QFileInfo(in).suffix().toLower();
    // "Clip.HVX" counts as encrypted, as the suffix is lowered first. An .exe counts only if it is
    // a self-playing movie; any other file goes to the frame decoder as a plain movie.
    const bool encrypted = ext == QLatin1String("hvx") || (ext == QLatin1String("exe") && IsSelfPlayingMovie(in));
    std::optional<QByteArray> bytes;
    if (encrypted) {
        CliPrompt prompt(o);
        CurrentMovie movie;
        PasswordQueue queue;
        bytes = LoadMovieThumbnail(in, true, movie, queue, prompt);
        // No bytes can mean a wrong password or another failure; the prompt remembers which, and
        // that decides between status 2 and 1.
        if (!bytes) return prompt.wrongPassword ? CliWrongPassword : CliError;
        // Written out only as a picture Halvanto would show.
        if (!DecodeThumbnail(*bytes))
            return Say(QStringLiteral("The thumbnail saved in ") + ShownPath(in) +
                       QStringLiteral(" is damaged or cannot be shown; nothing was written")),
                   CliError;
    } else {
        bytes = CaptureFrame(in, std::max<int64_t>(0, o.frame));
        if (!bytes) return CliError;
    }
    const OutputError saved = SaveThumbnailFile(out, *bytes, Rules(o));
    if (saved != OutputError::None) return Say(OutputMessage(saved, out)), CliError;
    return CliOk;
}

} // namespace

int RunCli(const QStringList& args) {
    const QString first = args.value(0);
    if (args.isEmpty()) return std::fputs(Usage, stderr), CliError;
    if (first == QLatin1String("--version")) return std::printf("halvanto-cli %s\n", HV_VERSION), CliOk;
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        // Help that was asked for goes to stdout with status 0; the same text after a mistake goes
        // to stderr with status 1.
        if (args.size() < 2) return std::fputs(Usage, stdout), CliOk;
        const CommandHelp* c = FindCommand(args[1]);
        if (!c) {
            Say(QStringLiteral("Unknown command ") + args[1]);
            return std::fputs(Usage, stderr), CliError;
        }
        return PrintCommandHelp(*c), CliOk;
    }
    // COMMAND --help: that command's usage, whatever else is given (up to a "--").
    if (const CommandHelp* c = FindCommand(first)) {
        // Runs before Parse, which would refuse --help as an unknown option. The arguments are
        // searched as they stand, so even a --help in the place of an option's value counts.
        for (const QString& a : args.mid(1)) {
            if (a == QLatin1String("--")) break;
            if (a == QLatin1String("--help") || a == QLatin1String("-h")) return PrintCommandHelp(*c), CliOk;
        }
    }
    // The command name is not checked until the comparisons at the end, so a bad option after an
    // unknown command is reported first.
    auto o = Parse(args);
    if (!o) return std::fputs(Usage, stderr), CliError;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails and is reported, instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (o->command == QLatin1String("encrypt")) return Encrypt(*o);
    if (o->command == QLatin1String("decrypt")) return Decrypt(*o);
    if (o->command == QLatin1String("info")) return Info(*o);
    if (o->command == QLatin1String("thumbnail")) return Thumbnail(*o);
    Say(QStringLiteral("Unknown command ") + o->command);
    std::fputs(Usage, stderr);
    return CliError;
}

} // namespace hv
