// Throughput of the byte/text conversions on the receive and transmit paths.

#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include "formats/charnames.h"
#include "formats/chunkformat.h"
#include "formats/payload.h"

namespace {

constexpr int MIB = 1024 * 1024;

// 1 MiB of "AB " groups, as pasted hexadecimal text looks.
void BM_ParseHexText(benchmark::State &state)
{
    QString text;
    text.reserve(MIB);
    while (text.size() + 3 <= MIB)
        text += QStringLiteral("AB ");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseHexText(text));
    // MB/s of input text, counted in characters.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseHexText)->Unit(benchmark::kMillisecond);

void BM_FormatHexUpper(benchmark::State &state)
{
    QByteArray bytes(int(state.range(0)), Qt::Uninitialized);
    std::mt19937 random(1);
    for (char &b : bytes)
        b = char(random());
    for (auto _ : state)
        benchmark::DoNotOptimize(formatHex(bytes, true));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_FormatHexUpper)->Arg(4096)->Arg(MIB);

constexpr int CHUNK = 64 * 1024;

void decodeChunk(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        QString text = decodeTextView(bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A chunk of the given escapes over and over, as many as fit whole.
QByteArray chunkOfEscapes(const QList<QByteArray> &escapes)
{
    QByteArray bytes;
    for (int i = 0;; ++i) {
        const QByteArray &e = escapes[i % escapes.size()];
        if (bytes.size() + e.size() > CHUNK)
            return bytes;
        bytes += e;
    }
}

// Plain text, no backslash: the baseline the escapes are held against.
void BM_DecodeTextViewPlain(benchmark::State &state)
{
    QByteArray bytes(CHUNK, Qt::Uninitialized);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    for (char &b : bytes)
        b = char(printable(random));
    bytes.replace('\\', '/');
    decodeChunk(state, bytes);
}
BENCHMARK(BM_DecodeTextViewPlain);

// Random printable ASCII, with the escapes its backslashes happen to start, malformed
// ones among them.
void BM_DecodeTextViewRandom(benchmark::State &state)
{
    QByteArray bytes(CHUNK, Qt::Uninitialized);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    for (char &b : bytes)
        b = char(printable(random));
    decodeChunk(state, bytes);
}
BENCHMARK(BM_DecodeTextViewRandom);

// Names that ICU knows, from the index and by rule.
void BM_DecodeTextViewIcuNames(benchmark::State &state)
{
    decodeChunk(state, chunkOfEscapes({"\\N{LATIN SMALL LETTER A}", "\\N{GRINNING FACE}",
                                       "\\N{snowman}", "\\N{CJK UNIFIED IDEOGRAPH-4E00}",
                                       "\\N{HANGUL SYLLABLE GAG}", "\\N{TANGUT IDEOGRAPH-17000}"}));
}
BENCHMARK(BM_DecodeTextViewIcuNames);

// Names that only the program's own alias table knows, which cost ICU a full search.
void BM_DecodeTextViewTableAliases(benchmark::State &state)
{
    decodeChunk(state, chunkOfEscapes({"\\N{BEL}", "\\N{nbsp}", "\\N{ZWJ}", "\\N{Line Feed}"}));
}
BENCHMARK(BM_DecodeTextViewTableAliases);

// Names nobody knows: shown as typed.
void BM_DecodeTextViewUnknownNames(benchmark::State &state)
{
    decodeChunk(state, chunkOfEscapes({"\\N{NO SUCH CHARACTER}", "\\N{BELLS}"}));
}
BENCHMARK(BM_DecodeTextViewUnknownNames);

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

// The first name look-up builds the name index; its time and memory are printed
// before the throughput figures.
int main(int argc, char **argv)
{
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    const auto found = codePointFromName("BEL");
    const qint64 micros = timer.nsecsElapsed() / 1000;
    std::printf("name index: built in %.1f ms, resident memory +%ld KiB (%s)\n", micros / 1000.0,
                residentKiB() - before, found ? "BEL found" : "BEL missing");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
