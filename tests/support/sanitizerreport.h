#pragma once

// Sanitizer reports in the output of a program a test started: the programs of the sanitizer build report
// leaks (LeakSanitizer, when they end), memory errors and undefined behaviour on their standard error, and a
// test that started one fails when it finds such a report there.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace tarvik::test {

// The first sanitizer report in `stderrText` and what follows it; empty when there is none.
inline QByteArray sanitizerReport(const QByteArray& stderrText) {
    for (const char* marker : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error: "}) {
        const qsizetype at = stderrText.indexOf(marker);
        if (at < 0) continue;
        const qsizetype lineStart = stderrText.lastIndexOf('\n', at) + 1;
        return stderrText.mid(lineStart, 8000);
    }
    return {};
}

// Leak checking stays on in a started program whatever ASAN_OPTIONS the environment holds (a later option
// overrides an earlier one).
inline void keepLeakChecking(QProcessEnvironment& env) {
    const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), options.isEmpty()
                                                   ? QStringLiteral("detect_leaks=1")
                                                   : options + QStringLiteral(":detect_leaks=1"));
}

}  // namespace tarvik::test
