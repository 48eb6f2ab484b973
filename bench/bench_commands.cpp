// Encrypt and Decrypt of one large AVI through the program's commands (menu action, Encrypt
// dialog, save dialog, Progress window, the loop yielding to the event loop) against
// halvanto-cli on the same file, interleaved in one run. Prints the median times and ratios.
//   bench_commands MOVIE.avi [ROUNDS]
// The outputs are written next to the movie and removed after. HV_BENCH_VERBOSE=1 prints
// every round.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

#include "dialogs/encrypt.h"
#include "main/filetreeview.h"
#include "dialogs/progress.h"
#include "main/mainwindow.h"
#include "support/scriptedprompt.h"

using namespace hv;

namespace {

const QString Password = QStringLiteral("benchmark password");

// Reads the file once so every command starts from the same warm page cache, and flushes what
// earlier commands wrote.
void Settle(const QString& input) {
    QFile f(input);
    if (f.open(QIODevice::ReadOnly)) {
        std::vector<char> buffer(1 << 20);
        while (f.read(buffer.data(), qint64(buffer.size())) > 0) {
        }
    }
    ::sync();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_commands MOVIE.avi [ROUNDS]\n");
        return 1;
    }
    const QString movie = QFileInfo(args[1]).canonicalFilePath();
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    const QString dir = QFileInfo(movie).path();
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/halvanto-cli");
    QTemporaryDir config;
    const QString pwFile = config.filePath(QStringLiteral("pw"));
    {
        QFile pw(pwFile);
        if (!pw.open(QIODevice::WriteOnly) || pw.write(Password.toUtf8() + '\n') <= 0) return 1;
    }

    AppState app;
    app.store = std::make_unique<QSettings>(config.filePath(QStringLiteral("bench.conf")), QSettings::IniFormat);
    app.programPath = QCoreApplication::applicationFilePath();
    PrngSeedFromTime(app.prng, 1);
    hvtest::ScriptedPrompt prompt;
    TForm1 w(app, prompt);
    w.show();
    QApplication::processEvents();

    auto runCommand = [&](const char* action, const QString& selected) {
        w.fileTree()->revealPath(selected);
        QApplication::setActiveWindow(&w);
        w.fileTree()->setFocus();
        QTimer answer;
        answer.setInterval(1);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            TEncryptForm* f = w.encryptForm();
            if (!f->isVisible()) return;
            answer.stop();
            f->findChild<QLineEdit*>(QStringLiteral("PW1Edit"))->setText(Password);
            f->findChild<QLineEdit*>(QStringLiteral("PW2Edit"))->setText(Password);
            f->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
        });
        answer.start();
        w.findChild<QAction*>(QLatin1String(action))->trigger();
    };
    auto runCli = [&](const QStringList& arguments) {
        QProcess p;
        p.start(cli, arguments);
        return p.waitForFinished(-1) && p.exitCode() == 0;
    };

    const QString hvx = dir + QStringLiteral("/bench-gui.hvx"), cliHvx = dir + QStringLiteral("/bench-cli.hvx");
    const QString back = dir + QStringLiteral("/bench-back.avi");
    std::vector<double> guiEnc, cliEnc, guiDec, cliDec;
    QElapsedTimer t;
    // Each step: settle, time, remove what it wrote. On this kind of machine the first large
    // write after a removal is often slower, so the two sides take turns at going first.
    auto step = [&](std::vector<double>& times, const QString& input, const std::function<bool()>& work,
                    const QString& written) {
        Settle(input);
        t.start();
        const bool ok = work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        QFile::remove(written);
        return ok;
    };
    auto guiEncrypt = [&] {
        prompt.textAnswers = {hvx};
        runCommand("Encrypt1", movie);
        return true;
    };
    auto guiDecrypt = [&] {
        prompt.passwordAnswers = {Password};
        prompt.textAnswers = {back};
        runCommand("Decrypt1", cliHvx);
        return true;
    };
    auto cliEncrypt = [&] { return runCli({"encrypt", "--password-file", pwFile, movie, hvx}); };
    auto cliDecrypt = [&] { return runCli({"decrypt", "--password-file", pwFile, cliHvx, back}); };
    // How long the event loop waits at most while a loop runs: what Cancel and repaint wait for.
    double longestGap = 0;
    QElapsedTimer sinceTurn;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.progressForm()->isVisible() && sinceTurn.isValid())
            longestGap = std::max(longestGap, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.start();
    });
    watch.start();
    if (!runCli({"encrypt", "--password-file", pwFile, movie, cliHvx})) return 1; // what decrypt reads
    bool ok = true;
    for (int round = 0; round < rounds + 1 && ok; ++round) {
        std::vector<double> *ge = &guiEnc, *ce = &cliEnc, *gd = &guiDec, *cd = &cliDec, discard;
        if (round == 0) ge = ce = gd = cd = &discard; // a round to warm up
        if (round % 2) {
            ok = step(*ce, movie, cliEncrypt, hvx) && step(*ge, movie, guiEncrypt, hvx) &&
                 step(*cd, cliHvx, cliDecrypt, back) && step(*gd, cliHvx, guiDecrypt, back);
        } else {
            ok = step(*ge, movie, guiEncrypt, hvx) && step(*ce, movie, cliEncrypt, hvx) &&
                 step(*gd, cliHvx, guiDecrypt, back) && step(*cd, cliHvx, cliDecrypt, back);
        }
        if (round > 0 && qEnvironmentVariableIsSet("HV_BENCH_VERBOSE"))
            std::printf("round %d: encrypt %.0f / %.0f ms, decrypt %.0f / %.0f ms\n", round, guiEnc.back(),
                        cliEnc.back(), guiDec.back(), cliDec.back());
    }
    if (!ok) return 1;
    const QStringList said = prompt.messages();
    const bool allComplete = said.count(QStringLiteral("Encryption complete")) == rounds + 1 &&
                             said.count(QStringLiteral("Decryption complete")) == rounds + 1;
    for (const QString& f : {hvx, cliHvx, back}) QFile::remove(f);

    std::printf("%d rounds on %s (%.0f MiB)\n", rounds, qPrintable(movie), double(QFileInfo(movie).size()) / 1048576);
    std::printf("encrypt: command %.0f ms, halvanto-cli %.0f ms, ratio %.2f\n", Median(guiEnc), Median(cliEnc),
                Median(guiEnc) / Median(cliEnc));
    std::printf("decrypt: command %.0f ms, halvanto-cli %.0f ms, ratio %.2f\n", Median(guiDec), Median(cliDec),
                Median(guiDec) / Median(cliDec));
    std::printf("longest the event loop waited while the loops ran: %.1f ms\n", longestGap);
    if (!allComplete) {
        std::printf("the commands did not all complete: %s\n", qPrintable(said.join(QStringLiteral(" | "))));
        return 1;
    }
    return 0;
}
