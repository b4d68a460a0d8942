// The rows of the Hex Dump view, held against hexdump -C itself where it is installed.
#include <QProcess>
#include <QStandardPaths>

#include "formats/hexdump.h"
#include "testhome.h"

namespace {

// The rows `hexdump -v -C` prints for `bytes`, without the closing offset; empty when
// hexdump is not there.
QStringList hexdumpRows(const QByteArray &bytes)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("hexdump"));
    if (program.isEmpty())
        return {};
    QProcess p;
    p.start(program, {QStringLiteral("-v"), QStringLiteral("-C")});
    p.write(bytes);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000))
        return {};
    QStringList rows = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    while (!rows.isEmpty() && (rows.last().isEmpty() || !rows.last().contains(QLatin1Char('|'))))
        rows.removeLast();
    return rows;
}

// hexdump's digits in upper case: its offset and pairs, not the ASCII column.
QString upperDigits(const QString &row)
{
    return row.left(DUMP_ASCII_START).toUpper() + row.mid(DUMP_ASCII_START);
}

} // namespace

class TestHexDump : public QObject {
    Q_OBJECT

private slots:
    void rowsAreThoseOfHexdump_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QTest::newRow("every byte value") << all;
        QTest::newRow("17 bytes") << QByteArray("0123456789abcdef\r");
        QTest::newRow("line ends and high bytes") << QByteArray("OK\r\n\x80\xff\x7f ~");
        QTest::newRow("eight bytes, a group") << QByteArray("12345678");
    }
    void rowsAreThoseOfHexdump()
    {
        QFETCH(QByteArray, bytes);
        const QStringList expected = hexdumpRows(bytes);
        if (expected.isEmpty())
            QSKIP("hexdump (bsdextrautils) is not installed");
        QCOMPARE(formatDump(bytes, false), expected);
        QStringList upper;
        for (const QString &row : expected)
            upper << upperDigits(row);
        QCOMPARE(formatDump(bytes, true), upper);
    }

    // Without hexdump at hand: every byte shows, 0D 0A and bytes from 80 as `.` in the
    // ASCII column and as their pairs; a short row keeps the columns; an empty line is a
    // row with nothing in it; the offset goes on from where a line's part began.
    void rowsInTheirColumns()
    {
        QCOMPARE(formatDump(QByteArray("A\r\n\x80\xff", 5), true),
                 QStringList{"00000000  41 0D 0A 80 FF                                    |A....|"});
        QCOMPARE(formatDump(QByteArray("0123456789abcdefg"), false),
                 (QStringList{"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|",
                              "00000010  67                                                |g|"}));
        QCOMPARE(formatDump(QByteArray(), true),
                 QStringList{"00000000                                                    ||"});
        QCOMPARE(formatDump(QByteArray("z"), true, 0xabcdef0u),
                 QStringList{"0ABCDEF0  7A                                                |z|"});
        for (int count = 0; count <= DUMP_ROW_BYTES; ++count) {
            const QString row = formatDumpRow(0, QByteArray(count, 'x'), true);
            QCOMPARE(row.size(), dumpRowLength(count));
            QCOMPARE(row.indexOf(QLatin1Char('|')), DUMP_ASCII_START - 1);
            for (int i = 0; i < count; ++i)
                QCOMPARE(row.mid(dumpPairOffset(i), 2), QStringLiteral("78"));
        }
    }
};

NEROLITH_CORE_TEST_MAIN(TestHexDump)
#include "tst_hexdump.moc"
