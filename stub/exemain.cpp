#include "stub/exemain.h"

#include <cstring>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "core/cp1252.h"
#include "core/prompt.h"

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
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    StubOptions o = ReadStubOptions(args);
    // Only the first "-pw" counts, but the argument after every one of them may be a password:
    // all of them leave the process list.
    for (int i = 1; i + 1 < argc; ++i) {
        if (args[i - 1].toLower() != PasswordOption) continue;
        // /proc/PID/cmdline reads this memory; the argument keeps its length, so the others
        // stay where they are.
        std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
    }
    for (QString& a : args) BlankSecret(a);
    return o;
}

QString OwnProgramFile() {
    // The link names the file itself, also when it was started through another link or by a
    // relative path, and also after the process changed its working folder.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QCoreApplication::applicationFilePath() : exe;
}

bool UnlockOwnMovie(const QString& path, QString& password, CurrentMovie& movie, Prompt& prompt) {
    if (!ReadMovieHeaders(path, true, movie, prompt)) {
        BlankSecret(password);
        return false;
    }
    const QString caption = QFileInfo(path).fileName();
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
