// Throughput of the byte/text conversions on the receive and transmit paths.

#include <random>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "formats/payload.h"
#include "formats/chunkformat.h"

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

// 64 KiB of random printable ASCII. Backslashes among them start escapes; those that
// would need digits or a name are turned into unknown ones, so that the whole chunk is
// decoded rather than dropped at its first malformed escape.
void BM_DecodeTextView(benchmark::State &state)
{
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    for (char &b : bytes)
        b = char(printable(random));
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\\')
            continue;
        if (i + 1 == bytes.size())
            bytes[i] = 'z';
        else if (QByteArrayLiteral("xuUN").contains(bytes[i + 1]))
            bytes[i + 1] = 'q';
        else
            ++i; // the escaped byte itself, a backslash included
    }
    if (!decodeTextView(bytes.constData(), size_t(bytes.size()))) {
        state.SkipWithError("the sample chunk does not decode");
        return;
    }
    for (auto _ : state) {
        auto text = decodeTextView(bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeTextView);

} // namespace

BENCHMARK_MAIN();
