/*
 * Takes a self-playing movie from its command line to an unlocked container. TakeStubOptions
 * collects the switches and the password and wipes the latter from the argument memory,
 * FindOwnMovie settles which file to open and which name to show, and UnlockOwnMovie reads that
 * file's headers and tries passwords until one fits. What the environment hands over is unset as
 * it is read, so a second call does not find it again. The password travels by reference and is
 * blanked after its one try.
 */
#include "stub/exemain.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "core/cp1252.h"
#include "core/filesource.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "platform/commandline.h"
#include "platform/pathtext.h"
#include "platform/readfile.h"

namespace hv {

namespace {

const QString PasswordOption = QStringLiteral("-pw");

// A password that Windows-1252 cannot hold fits no container.
bool Fits(CurrentMovie& movie, const QString& password) {
    std::optional<SecureBytes> bytes = ToWindows1252(password);
    if (!bytes) return false;
    const bool fits = TryPassword(movie, *bytes);
    BlankSecret(*bytes);
    return fits;
}

} // namespace

StubOptions ReadStubOptions(const QStringList& args) {
    StubOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString option = args[i].toLower();
        if (option == QLatin1String("-noslider"))
            o.noSlider = true;
        else if (option == QLatin1String("-noresize"))
            o.noResize = true;
        else if (option == PasswordOption && !o.password)
            o.password = i + 1 < args.size() ? args[i + 1] : QString();
    }
    return o;
}

StubOptions TakeStubOptions(int argc, char** argv) {
    QStringList args = ProgramArguments(argc, argv);
    // Read before the two loops below, which destroy the texts in argv and in args.
    StubOptions o = ReadStubOptions(args);
    // Only the first "-pw" counts, but the argument after every one of them may be a password:
    // all of them leave the process list.
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args[i].toLower() == PasswordOption) WipeProgramArgument(argc, argv, int(i + 1));
    for (QString& a : args) BlankSecret(a);
    if (const QByteArray fd = qgetenv("HALVANTO_PASSWORD_FD"); !fd.isEmpty()) {
        qunsetenv("HALVANTO_PASSWORD_FD");
        bool number = false;
        const int handle = fd.toInt(&number);
        // 0, 1 and 2 are the standard streams and are not taken for a handover.
        if (number && handle > 2) {
            // Locked memory, like the rest of the password's way.
            SecureBytes bytes;
            // One read may bring only part of the password, so the loop goes on until the end, an
            // error or 4096 bytes; the launcher sends fewer than that.
            bytes.resize(4096);
            size_t got = 0;
            while (got < bytes.size()) {
                const int64_t n = ReadDescriptor(handle, bytes.data() + got, bytes.size() - got);
                if (n <= 0) break;
                got += size_t(n);
            }
            CloseDescriptor(handle);
            // This replaces a password from "-pw". If nothing could be read the result is empty,
            // and UnlockOwnMovie then asks for one.
            o.password = QString::fromLocal8Bit(reinterpret_cast<const char*>(bytes.data()), qsizetype(got));
            BlankSecret(bytes);
        }
    }
    return o;
}

OwnMovieFile FindOwnMovie() {
    const QByteArray fd = qgetenv("HALVANTO_MOVIE_FD");
    const QByteArray name = qgetenv("HALVANTO_MOVIE_NAME");
    qunsetenv("HALVANTO_MOVIE_FD");
    qunsetenv("HALVANTO_MOVIE_NAME");
    bool number = false;
    const int handle = fd.toInt(&number);
    if (number && handle > 2) {
        // An empty path means the descriptor was not taken over; the program's own file is used
        // instead.
        if (const QString path = AdoptInheritedDescriptor(handle); !path.isEmpty())
            return {path, name.isEmpty() ? path : QFile::decodeName(name)};
    }
    const QString self = TrueCasePath(OwnProgramFile());
    return {self, self};
}

bool UnlockOwnMovie(const OwnMovieFile& own, QString& password, CurrentMovie& movie, Prompt& prompt) {
    FileSource file(own.path);
    if (!file.open()) {
        prompt.error(own.path == own.shownPath ? file.openFailure()
                                               : QStringLiteral("Error opening ") + ShownPath(own.shownPath));
        BlankSecret(password);
        return false;
    }
    if (!ReadMovieHeaders(file, own.shownPath, true, movie, prompt)) {
        BlankSecret(password);
        return false;
    }
    const QString caption = QFileInfo(own.shownPath).fileName();
    // Each round uses up `password`, so the next one finds it empty and opens the dialog.
    for (;;) {
        if (password.isEmpty()) {
            std::optional<QString> typed = prompt.password(caption);
            if (!typed) return false;
            password = *typed;
            BlankSecret(*typed);
        }
        QCoreApplication::processEvents();
        const bool fits = Fits(movie, password);
        BlankSecret(password);
        password.clear();
        if (fits) return true;
        if (prompt.message(MsgIcon::Error, QStringLiteral("Password is incorrect. Try again?"), MsgButtons::YesNo) !=
            MsgResult::Yes)
            return false;
    }
}

} // namespace hv
