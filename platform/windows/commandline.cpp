#include "platform/commandline.h"

// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <cstring>
#include <shellapi.h>
#include <vector>

namespace hv {

namespace {

struct Span {
    size_t begin = 0, end = 0;
};

// Where each argument after the program's name lies in a command line, by the rules the C
// runtime and CommandLineToArgvW split it with: the program's name ends at the closing quote
// or the first blank; then blanks outside quotes separate the arguments, and a quote after an
// odd number of backslashes is a quote of the argument's own.
std::vector<Span> ArgumentSpans(const wchar_t* line) {
    std::vector<Span> spans;
    size_t i = 0;
    if (line[0] == L'"') {
        i = 1;
        while (line[i] && line[i] != L'"') ++i;
        if (line[i]) ++i;
    } else {
        while (line[i] && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    for (;;) {
        while (line[i] == L' ' || line[i] == L'\t') ++i;
        if (!line[i]) break;
        Span span{i, i};
        bool quoted = false;
        while (line[i] && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            if (line[i] == L'\\') {
                size_t n = 0;
                while (line[i] == L'\\') ++i, ++n;
                if (line[i] == L'"') ++i; // with an odd n a quote of its own, else it turns quoting
                if (line[i - 1] == L'"' && n % 2 == 0) quoted = !quoted;
                continue;
            }
            if (line[i] == L'"') {
                if (quoted && line[i + 1] == L'"')
                    ++i; // "" inside quotes: one quote
                else
                    quoted = !quoted;
            }
            ++i;
        }
        span.end = i;
        spans.push_back(span);
    }
    return spans;
}

void Overwrite(wchar_t* line, int index) {
    if (!line) return;
    const std::vector<Span> spans = ArgumentSpans(line);
    if (index < 0 || size_t(index) >= spans.size()) return;
    for (size_t i = spans[size_t(index)].begin; i < spans[size_t(index)].end; ++i) line[i] = L'x';
}

} // namespace

QStringList ProgramArguments(int, char**) {
    // The wide command line: the narrow arguments of the C runtime lose every character outside
    // the ANSI code page.
    QStringList args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i) args << QString::fromWCharArray(argv[i]);
    for (int i = 0; i < count; ++i) SecureZeroMemory(argv[i], wcslen(argv[i]) * sizeof(wchar_t));
    LocalFree(argv);
    return args;
}

void WipeProgramArgument(int argc, char** argv, int index) {
    // Other processes read the command line from the process's parameters block, whose buffer
    // is the one GetCommandLineW gives; the narrow line of GetCommandLineA and the C runtime's
    // arguments are copies of their own.
    Overwrite(GetCommandLineW(), index);
    if (char* narrow = GetCommandLineA()) {
        std::vector<wchar_t> wide(narrow, narrow + std::strlen(narrow) + 1);
        const std::vector<Span> spans = ArgumentSpans(wide.data());
        if (index >= 0 && size_t(index) < spans.size())
            for (size_t i = spans[size_t(index)].begin; i < spans[size_t(index)].end; ++i) narrow[i] = 'x';
    }
    if (index >= 0 && index + 1 < argc) std::memset(argv[index + 1], 'x', std::strlen(argv[index + 1]));
}

QString OwnProgramFile() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return QString::fromWCharArray(name.data(), int(n));
        name.resize(name.size() * 2);
    }
}

} // namespace hv
