// Resizing a full output pane: with a million lines in the pane, the window is dragged
// narrower and wider again in steps of 10 pixels, as a user drags its edge, and each step
// is timed from the resize to the end of the repaint that follows it (goal: no step over
// 100 ms, the longest stall the stream allows).
//
//   bench_resize [lines] [text|hex|bytes|unicode|long|dump]     default 1000000 text
//
// "text" is a sensor log of short ASCII lines; "hex" timestamped lines of hexadecimal
// pairs; "bytes" random Latin-1 bytes with control characters and tabs; "unicode" short
// lines of Cyrillic, CJK and emoji; "long" ASCII lines of 300 characters, which wrap;
// "dump" timestamped rows of the Hex Dump view (`lines` rows, received lines of 256 random
// bytes), which wrap once the pane is narrower than a row.
#include "benchclock.h"
#include "testsupport.h"

#include "mainwindow/startup.h"
#include "formats/chunkformat.h"
#include "mainwindow/mainwindow.h"
#include "widgets/outputview.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <QElapsedTimer>
#include <QPushButton>

namespace {

QString makeLine(const QString &kind, int k, std::mt19937 &random, MainWindow &w)
{
    if (kind == QLatin1String("hex")) {
        const QByteArray bytes = QByteArray::number(k).leftJustified(16, '.');
        return w.timestamp() + formatHex(bytes, true);
    }
    if (kind == QLatin1String("bytes")) {
        QString line(60, Qt::Uninitialized);
        for (QChar &c : line) {
            ushort b = ushort(random() & 0xff);
            if (b == '\n' || b == '\r')
                b = '\t';
            c = QChar(b);
        }
        return line;
    }
    if (kind == QLatin1String("unicode"))
        return QStringLiteral("датчик %1 温度 21.5 \U0001F321 статус ок").arg(k, 7, 10, QLatin1Char('0'));
    if (kind == QLatin1String("long"))
        return QStringLiteral("sensor %1 ").arg(k, 7, 10, QLatin1Char('0'))
               + QStringLiteral("temp=21.5 hum=40 vbat=3.71 ").repeated(11);
    return QStringLiteral("sensor %1 temp=21.5 hum=40 vbat=3.71 status=ok").arg(k, 7, 10, QLatin1Char('0'));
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
    const QString kind = args.size() > 2 ? args[2] : QStringLiteral("text");
    const QStringList kinds{"text", "hex", "bytes", "unicode", "long", "dump"};
    if (lines <= 0 || !kinds.contains(kind)) {
        std::fprintf(stderr, "usage: %s [lines] [text|hex|bytes|unicode|long|dump]\n", argv[0]);
        return 2;
    }

    MainWindow w;
    w.resize(1000, 700);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (kind == QLatin1String("hex") || kind == QLatin1String("dump"))
        w.btnTimestamp->click();
    else
        w.actionAscii->trigger();
    if (kind == QLatin1String("dump"))
        w.actionHex_Dump->trigger();

    QElapsedTimer filling;
    filling.start();
    std::mt19937 random(1);
    const int batch = 1000;
    // A received line of 256 bytes is 16 rows.
    for (int i = 0; kind == QLatin1String("dump") && i < lines; i += 16) {
        ReceivedText line;
        line.form = ReceivedText::Dump;
        line.stamp = w.timestamp();
        line.bytes.resize(256);
        for (char &b : line.bytes)
            b = char(random());
        w.txtEdtOutput->appendReceived({line}, Qt::black);
    }
    for (int i = 0; kind != QLatin1String("dump") && i < lines; i += batch) {
        QString text;
        for (int k = i; k < std::min(lines, i + batch); ++k)
            text += QStringLiteral("\n") + makeLine(kind, k, random, w);
        w.appendOutputText(text);
    }
    QCoreApplication::processEvents();
    OutputView *pane = w.txtEdtOutput;
    std::printf("pane: %d lines (rows of the text) of %s, filled in %lld ms, viewport %dx%d, resident %.1f MB, load average %.2f\n",
                pane->lineCount(), qPrintable(kind), filling.elapsed(), pane->viewport()->width(),
                pane->viewport()->height(), double(residentBytes()) / 1e6, loadAverage());

    // Narrower by 300 pixels and back, 10 at a time.
    std::vector<int> widths;
    for (int width = 990; width >= 700; width -= 10)
        widths.push_back(width);
    for (int width = 710; width <= 1000; width += 10)
        widths.push_back(width);
    std::vector<double> steps;
    const double cpuBefore = processCpuSeconds();
    for (const int width : widths) {
        QElapsedTimer step;
        step.start();
        w.resize(width, 700);
        QCoreApplication::processEvents();
        pane->viewport()->repaint();
        steps.push_back(double(step.nsecsElapsed()) / 1e6);
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (const double s : steps)
        total += s;
    const double longest = sorted.back();
    std::printf("resize: %zu steps, mean %.1f ms, median %.1f ms, longest %.1f ms, cpu %.2f s, rows now %d wide\n",
                steps.size(), total / double(steps.size()), sorted[sorted.size() / 2], longest, cpu,
                pane->viewport()->width());
    std::printf("goal: no step over 100 ms %s\n", longest <= 100 ? "yes" : "no");
    return 0;
}
