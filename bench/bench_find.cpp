// Find over a full output pane: with a million lines (about 60 MB) in the pane, how long
// counting every match of a rare and of a common word takes, how long a keystroke in the
// query field and a step to the next match take, and the longest stall of the event loop
// while the search runs (goals: the count within 1 s, no stall above 50 ms).
//
//   bench_find [lines] [text|hex]     default 1000000 text
//
// "hex" fills the pane with timestamped lines of hexadecimal pairs and looks for bytes.
#include "benchclock.h"
#include "mainwindow/findcontroller.h"
#include "testsupport.h"

#include "mainwindow/startup.h"
#include "formats/chunkformat.h"
#include "mainwindow/mainwindow.h"
#include "widgets/findbar.h"
#include "widgets/outputview.h"

#include <algorithm>
#include <cstdio>

#include <QElapsedTimer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The longest time between two turns of the event loop while it runs.
class StallGauge : public QObject {
public:
    StallGauge()
    {
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            _longest = std::max(_longest, _since.restart());
        });
    }
    void start()
    {
        _longest = 0;
        _since.start();
        _timer.start();
    }
    qint64 stop()
    {
        _timer.stop();
        return _longest;
    }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longest = 0;
};

void measure(MainWindow &w, const char *label, const QString &query)
{
    FindBar *bar = w.findController->findBar;
    QSignalSpy idle(bar, &FindBar::idle);
    StallGauge stalls;
    QElapsedTimer clock;

    // Typed key by key, each key starting the search anew.
    bar->edtFind->clear();
    idle.wait(60000);
    stalls.start();
    qint64 longestKey = 0;
    clock.start();
    const double cpuBefore = processCpuSeconds();
    for (int i = 1; i <= query.size(); ++i) {
        QElapsedTimer key;
        key.start();
        bar->edtFind->setText(query.left(i));
        longestKey = std::max(longestKey, key.elapsed());
        if (i < query.size())
            QTest::qWait(30);   // a fast typist
    }
    const qint64 typed = clock.elapsed();
    idle.clear();
    if (!idle.wait(120000)) {
        std::printf("%s: the count did not end\n", label);
        return;
    }
    const qint64 counted = clock.elapsed() - typed;
    const double cpu = processCpuSeconds() - cpuBefore;
    const qint64 stall = stalls.stop();
    const QString found = bar->countText();

    // Steps to the next match, counted.
    qint64 longestNext = 0;
    for (int i = 0; i < 5; ++i) {
        idle.clear();
        clock.restart();
        bar->findNext();
        if (bar->isBusy())
            idle.wait(60000);
        longestNext = std::max(longestNext, clock.nsecsElapsed() / 1000);
    }
    std::printf("%-7s %-14s %-16s count %6lld ms after the last key (cpu %.2f s), "
                "longest key %3lld ms, longest stall %3lld ms, next %6lld us\n",
                label, qPrintable(query), qPrintable(found), counted, cpu, longestKey, stall,
                longestNext);
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QStringList args = app.arguments();
    const int lines = args.size() > 1 ? args[1].toInt() : 1000000;
    const bool hex = args.size() > 2 && args[2] == QLatin1String("hex");
    if (lines <= 0) {
        std::fprintf(stderr, "usage: %s [lines] [text|hex]\n", argv[0]);
        return 2;
    }

    MainWindow w;
    w.resize(1000, 700);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (hex)
        w.btnTimestamp->click();
    else
        w.actionAscii->trigger();

    QElapsedTimer filling;
    filling.start();
    qint64 characters = 0;
    const int batch = 1000;
    for (int i = 0; i < lines; i += batch) {
        QString text;
        for (int k = i; k < std::min(lines, i + batch); ++k) {
            // A rare word every 100 000 lines, a common one in every line.
            if (hex) {
                QByteArray bytes = QByteArray::number(k).leftJustified(16, '.');
                if (k % 100000 == 99999)
                    bytes.replace(4, 4, "\xde\xad\xbe\xef");
                text += QStringLiteral("\n") + w.timestamp() + formatHex(bytes, true);
            } else {
                text += QStringLiteral("\nsensor %1 temp=21.5 hum=40 %2 vbat=3.71 status=ok")
                            .arg(k, 7, 10, QLatin1Char('0'))
                            .arg(k % 100000 == 99999 ? QStringLiteral("ALARM") : QStringLiteral("quiet"));
            }
        }
        characters += text.size();
        w.appendOutputText(text);
    }
    std::printf("pane: %d lines, %.1f MB of text, filled in %lld ms, load average %.2f\n",
                w.txtEdtOutput->lineCount(), double(characters) / 1e6, filling.elapsed(),
                loadAverage());

    w.findController->actionFind->trigger();
    if (hex) {
        measure(w, "rare", QStringLiteral("DE AD BE EF"));
        measure(w, "common", QStringLiteral("2E 2E"));
    } else {
        measure(w, "rare", QStringLiteral("alarm"));
        measure(w, "common", QStringLiteral("temp"));
        w.findController->findBar->chkMatchCase->click();
        measure(w, "case", QStringLiteral("status"));
    }
    return 0;
}
