// Writing the output pane's text to a file, as Save Log does, from the line store alone:
// a hexadecimal pane of received chunks (1 MiB each, as a fast stream gives them, with
// timestamps) and a text pane of long lines of Latin-1 and other text.
//
//   bench_savelog [hex_megabytes] [text_megabytes]     defaults 100 and 240
//
// Reports the seconds the whole write took and its rate, and the time a copy of the
// store (the snapshot a save writes from) took.

#include <cstdio>
#include <cstdlib>
#include <random>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "formats/chunkformat.h"
#include "formats/viewmode.h"
#include "pane/linestore.h"

namespace {

constexpr int MIB = 1024 * 1024;

void fill(LineStore &store, int megabytes, bool hex)
{
    std::mt19937 random(7);
    QByteArray chunk(MIB, Qt::Uninitialized);
    for (int i = 0; i < megabytes; ++i) {
        for (char &b : chunk)
            b = hex ? char(random()) : char(0x20 + random() % 0xe0);
        // A few lines beyond Latin-1 among the text lines.
        const QString text = hex ? formatChunk(chunk.constData(), size_t(chunk.size()),
                                               VIEWMODE_HEX_UPPERCASE)
                         : (i % 10 == 9 ? QString::fromLatin1(chunk) + QChar(0x20ac)
                                        : QString::fromLatin1(chunk));
        store.append(QStringLiteral("\n12:00:00.000:") + text, LineStore::BLACK);
    }
}

void measure(const char *name, int megabytes, bool hex, const QString &folder)
{
    LineStore store;
    fill(store, megabytes, hex);
    QElapsedTimer clock;
    clock.start();
    const LineStore snapshot = store;
    const qint64 copyNs = clock.nsecsElapsed();
    QFile file(folder + QStringLiteral("/log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::exit(1);
    clock.restart();
    const bool ok = snapshot.writeUtf8(&file);
    file.close();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%-5s pane %4d MB (%d lines): written %s in %.3f s = %.0f MB/s of file, "
                "%lld bytes; the snapshot took %.3f ms\n",
                name, megabytes, store.lineCount(), ok ? "whole" : "NOT",
                seconds, double(file.size()) / 1e6 / seconds,
                static_cast<long long>(file.size()), double(copyNs) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    const int hexMb = argc > 1 ? std::atoi(argv[1]) : 100;
    const int textMb = argc > 2 ? std::atoi(argv[2]) : 240;
    QTemporaryDir folder;
    measure("hex", hexMb, true, folder.path());
    measure("text", textMb, false, folder.path());
    return 0;
}
