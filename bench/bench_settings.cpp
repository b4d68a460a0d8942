// Time to read a 10 MB settings file of each shape a hand-made file could take. The reader
// runs at start, before the window shows, so each must take well under a second.

#include <functional>

#include <benchmark/benchmark.h>

#include <QString>
#include <QTextCodec>

#include "formats/csv.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/settingsdoc.h"

namespace {

// Counted in QString characters, yet it is also the size in bytes: the shapes below are written in
// ASCII alone, even the character references, so UTF-8 takes one byte for each character.
constexpr int kSize = 10 * 1000 * 1000;

// `head`, then `unit` repeated until the text is about 10 MB, then `tail`.
QString document(const QString &head, const std::function<QString(int)> &unit, const QString &tail)
{
    // `unit` gets the repeat number, so a shape can make each name different, and must return some
    // text or the loop would not end. The result passes `kSize` by less than one unit: with "AA 55
    // 01 " (9 characters) between `kOpen` (33) and `kClose` (37), the loop stops after 1111104
    // units at 9999969, and the tail makes it 10000006.
    QString text = head;
    text.reserve(kSize + 1000);
    for (int i = 0; text.size() < kSize - tail.size(); ++i)
        text += unit(i);
    return text + tail;
}

// This pair puts the repeated text inside one Value element, so those shapes load its character
// data rather than the markup around it.
const QString kOpen = QStringLiteral("<Nerolith><Contents><Send><Value>");
const QString kClose = QStringLiteral("</Value></Send></Contents></Nerolith>");

// As loadSettings reads the file: decoded, line ends made line feeds, then parsed.
void readSettings(benchmark::State &state, const QString &text)
{
    // Encoded before the loop, so that only decoding, line ends and parsing are timed.
    const QByteArray bytes = text.toUtf8();
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(
                parseSettingsXml(normaliseLineEnds(decodeLocale(bytes, QStringLiteral("file")))));
        } catch (const ValueError &) {
            // A refusal is a valid outcome and its time counts as well; the label tells the two
            // apart. Another exception type would leave the benchmark.
            refused = true;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(refused ? "refused" : "read");
}

void registerShapes()
{
    // The numbered shapes need `%1` because XML forbids a repeated attribute on one element. "deep
    // nesting" opens over three million elements and closes none of them, so its text is not well
    // formed.
    const struct {
        const char *name;
        QString text;
    } shapes[] = {
        {"long send text", document(kOpen, [](int) { return QStringLiteral("AA 55 01 "); }, kClose)},
        {"many elements", document(QStringLiteral("<Nerolith>"),
                                   [](int) { return QStringLiteral("<a>x</a>"); },
                                   QStringLiteral("</Nerolith>"))},
        {"deep nesting", document(QStringLiteral("<Nerolith>"), [](int) { return QStringLiteral("<a>"); },
                                  QStringLiteral("</Nerolith>"))},
        {"attributes on one element",
         document(QStringLiteral("<Nerolith"),
                  [](int i) { return QStringLiteral(" a%1=\"\"").arg(i); }, QStringLiteral("/>"))},
        {"namespace declarations",
         document(QStringLiteral("<Nerolith"),
                  [](int i) { return QStringLiteral(" xmlns:p%1=\"u\"").arg(i); },
                  QStringLiteral("/>"))},
        {"prefixed attributes",
         document(QStringLiteral("<Nerolith xmlns:p=\"u\""),
                  [](int i) { return QStringLiteral(" p:a%1=\"\"").arg(i); }, QStringLiteral("/>"))},
        {"character references", document(kOpen, [](int) { return QStringLiteral("&#65;&#x1F600;"); }, kClose)},
        {"predefined entities", document(kOpen, [](int) { return QStringLiteral("&amp;&lt;"); }, kClose)},
        {"comments", document(QStringLiteral("<Nerolith>"), [](int) { return QStringLiteral("<!--c-->"); },
                              QStringLiteral("</Nerolith>"))},
        {"processing instructions", document(QStringLiteral("<Nerolith>"),
                                             [](int) { return QStringLiteral("<?p x?>"); },
                                             QStringLiteral("</Nerolith>"))},
        {"CDATA sections", document(kOpen, [](int) { return QStringLiteral("<![CDATA[x]]>"); }, kClose)},
        {"long element name", document(QStringLiteral("<N"), [](int) { return QStringLiteral("nnnnnnnn"); },
                                       QStringLiteral("/>"))},
        {"long attribute value", document(QStringLiteral("<Nerolith a=\""),
                                          [](int) { return QStringLiteral("vvvvvvvv"); },
                                          QStringLiteral("\"/>"))},
        {"attribute list declarations",
         document(QStringLiteral("<!DOCTYPE Nerolith ["),
                  [](int i) { return QStringLiteral("<!ATTLIST port a%1 CDATA \"x\">").arg(i); },
                  QStringLiteral("]><Nerolith/>"))},
    };
    // The texts are built here, outside the timing, and all are held at once, at about 20 MB each
    // in UTF-16. RegisterBenchmark keeps its own copy of the arguments, so they outlast `shapes`.
    for (const auto &shape : shapes) {
        benchmark::RegisterBenchmark(shape.name, readSettings, shape.text)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The settings file is in the locale's encoding, as a rule UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // Registration has to come before the run, which looks only at what is registered by then.
    registerShapes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
