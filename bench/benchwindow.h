// The main window of the program as the Movie Bin benchmarks drive it: real commands, answers to
// questions from a script, no count of added movies shown after each Add to Bin.
#pragma once

#include <QApplication>

#include <memory>

#include "main/mainwindow.h"
#include "support/scriptedprompt.h"

namespace hv {

struct BenchWindow {
    AppState app;
    hvtest::ScriptedPrompt prompt;
    std::unique_ptr<TForm1> w;
    BenchWindow() {
        app.settings.AddBinCount = false;
        w = std::make_unique<TForm1>(app, prompt);
        w->show();
        QApplication::processEvents();
    }
};

} // namespace hv
