// What a capture writes for the pane's appends: the bytes a saved log holds for the same
// lines, and the names of the files made for every port opened.

#include <QBuffer>

#include "formats/capturename.h"
#include "formats/chunkformat.h"
#include "formats/timestamp.h"
#include "pane/linestore.h"
#include "testhome.h"

class TestCaptureText : public QObject {
    Q_OBJECT

private slots:
    // The appends are stored as the pane stores them, and the log the store saves is
    // compared with the appends' bytes put end to end.
    void appendsGiveTheSavedLogsBytes_data()
    {
        QTest::addColumn<QStringList>("appends");
        const QString stamp = QStringLiteral("14:03:07.999:");
        QTest::newRow("hex chunks") << QStringList{"\n0A FF 31 ", "\n31 32 0D 0A "};
        QTest::newRow("stamped hex") << QStringList{"\n" + stamp + "0a ff ", "\n" + stamp + "41 "};
        QTest::newRow("CR LF, lone CR, LF") << QStringList{"\na\r\nb\rc\nd", "\n\r\r\n"};
        QTest::newRow("paragraph and block separators")
            << QStringList{QString::fromUtf8("\nx\u2029y"), QString(QChar(0xfdd0)) + "z" + QChar(0xfdd1)};
        QTest::newRow("CR ending one append, LF beginning the next") << QStringList{"\nab\r", "\ncd"};
        QTest::newRow("no-break space, Latin-1, beyond")
            << QStringList{QString::fromUtf8("\n\u00a0\u00e9\u00ff"), QString::fromUtf8("\n\u03a9 \U0001F600")};
        QTest::newRow("NUL and tab") << QStringList{QString::fromLatin1("\na\0b\tc", 6)};
        QTest::newRow("text continuing the last line") << QStringList{"\nabc", "def", "\n"};
        QTest::newRow("empty appends") << QStringList{"", "\n", ""};
        QTest::newRow("echo line after received text")
            << QStringList{"\nhello\r\n", "\n" + stamp + "AA 55 01 ", "\nSend file: a.bin (3 bytes)"};
    }

    void appendsGiveTheSavedLogsBytes()
    {
        QFETCH(QStringList, appends);
        LineStore store;
        QByteArray captured;
        for (const QString &text : appends) {
            store.append(text, LineStore::BLACK);
            captured += LineStore::appendedUtf8(text);
        }
        QBuffer log;
        log.open(QIODevice::WriteOnly);
        QVERIFY(store.writeUtf8(&log));
        QCOMPARE(captured, log.data());
    }

    // Received lines and parts of every form, begun or going on, with stamps of every
    // form: the pane's text is what the same appends give as text, and a capture's bytes
    // (receivedUtf8) are the saved log's. A dump's rows share the line's bytes.
    void receivedPartsGiveTheSavedLogsBytes_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("stamp");
        const QString stamps[] = {QString(), QStringLiteral("14:03:07.999:"), formatElapsed(25'000'000),
                                  blankTimestamp()};
        const char *names[] = {"text", "latin1", "pairs", "dump"};
        for (int form = 0; form < 4; ++form)
            for (const QString &stamp : stamps)
                QTest::newRow(qPrintable(QStringLiteral("%1 '%2'").arg(names[form], stamp)))
                    << form << stamp;
    }
    void receivedPartsGiveTheSavedLogsBytes()
    {
        QFETCH(int, form);
        QFETCH(QString, stamp);
        QByteArray mixed;
        for (int i = 0; i < 40; ++i)
            mixed.append(char(i * 37 + 11));
        const QList<QByteArray> parts = {"ab\r\ncd", QByteArray::fromHex("00ff0d0a7f80"), "", mixed, "end"};
        LineStore store, asText;
        QByteArray captured;
        quint32 offset = 0;
        for (int i = 0; i < parts.size(); ++i) {
            ReceivedText r;
            r.form = ReceivedText::Form(form);
            r.bytes = parts[i];
            r.text = QString::fromUtf8("\u03a9") + QString::fromLatin1(parts[i]);
            r.upperCase = i % 2 == 0;
            r.continues = i % 2 == 1;   // every other part goes on in the last line
            r.stamp = r.continues ? QString() : stamp;
            r.offset = offset;
            offset = r.continues ? offset + quint32(r.bytes.size()) : quint32(r.bytes.size());
            store.appendReceived(r, LineStore::BLACK);
            const QByteArray utf8 = LineStore::receivedUtf8(r);
            captured += utf8;
            // Not fromUtf8(QByteArray), which ends at a NUL in Qt 5.
            asText.append(QString::fromUtf8(utf8.constData(), utf8.size()), LineStore::BLACK);
        }
        QCOMPARE(store.text(), asText.text());
        QBuffer log;
        log.open(QIODevice::WriteOnly);
        QVERIFY(store.writeUtf8(&log));
        QCOMPARE(log.data(), captured);
        if (form == ReceivedText::Dump) {
            // 40 random bytes: three rows, each line's rows after the first blank-stamped.
            QVERIFY(store.isDumpRow(store.lineCount() - 1));
            QCOMPARE(store.storedSize(), qint64(parts.join().size()));
        }
    }

    // A chunk of a hexadecimal view comes as its bytes: the pane's line, the log saved
    // and a capture's bytes are what the chunk's text gives them, on the same store.
    void pairsFromBytesAreTheTextsLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<bool>("upper");
        const QString stamp = QStringLiteral("14:03:07.999:");
        const QByteArray random = QByteArray::fromHex("00ff7f80a55a0d0a3132deadbeef");
        for (bool upper : {true, false}) {
            const QByteArray c = upper ? "upper" : "lower";
            QTest::newRow(c + ", random") << random << QString() << upper;
            QTest::newRow(c + ", random, stamped") << random << stamp << upper;
            QTest::newRow(c + ", digits only") << QByteArray("\x31\x32\x09") << stamp << upper;
            QTest::newRow(c + ", one byte") << QByteArray("\xab") << QString() << upper;
            QTest::newRow(c + ", none") << QByteArray() << stamp << upper;
            QTest::newRow(c + ", not a stamp") << random << QStringLiteral("x:") << upper;
        }
    }

    void pairsFromBytesAreTheTextsLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, stamp);
        QFETCH(bool, upper);
        const QString text = QStringLiteral("\n") + stamp + formatHex(bytes, upper);
        LineStore byText, byBytes;
        for (LineStore *store : {&byText, &byBytes})
            store->append(QStringLiteral("\nbefore"), 0xff0000ffu);
        QCOMPARE(byBytes.appendPairs(stamp, bytes, upper, LineStore::BLACK),
                 byText.append(text, LineStore::BLACK));
        QCOMPARE(byBytes.text(), byText.text());
        const int last = byText.lineCount() - 1;
        QCOMPARE(byBytes.lineCount(), byText.lineCount());
        QCOMPARE(byBytes.lineColors(last), byText.lineColors(last));
        QCOMPARE(byBytes.pairsStart(last), byText.pairsStart(last));
        QCOMPARE(byBytes.isSimple(last), byText.isSimple(last));
        QBuffer a, b;
        a.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        QVERIFY(byText.writeUtf8(&a) && byBytes.writeUtf8(&b));
        QCOMPARE(b.data(), a.data());
        QCOMPARE(LineStore::appendedPairsUtf8(stamp, bytes, upper), LineStore::appendedUtf8(text));
    }

    // A chunk of the text view without escapes comes as its bytes, whose text is their
    // Latin-1: the lines, their forms, the log saved and a capture's bytes are what that
    // text gives them, line breaks and lines that read as pairs included.
    void latin1FromBytesIsTheTextsLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("stamp");
        const QString stamp = QStringLiteral("14:03:07.999:");
        const QList<QPair<const char *, QByteArray>> rows = {
            {"plain", "boot banner"},
            {"breaks of each kind", "a\nb\r\nc\rd\r\re\n\r"},
            {"ends in a line feed", "prompt> \n"},
            {"ends in a carriage return", "x\r"},
            {"only breaks", "\r\n\n"},
            {"Latin-1 and control bytes", QByteArray("caf\xe9 \xff\x00\x1b[0m\x7f", 12)},
            {"lines that read as pairs", "DE AD \nbe ef \nDe AD \n12:00:00.000:0A 0B \nAB"},
            {"none", ""},
        };
        for (const auto &row : rows) {
            QTest::newRow(row.first) << row.second << QString();
            QTest::newRow(QByteArray(row.first) + ", stamped") << row.second << stamp;
        }
    }

    void latin1FromBytesIsTheTextsLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, stamp);
        const QString text = QStringLiteral("\n") + stamp + QString::fromLatin1(bytes.constData(), bytes.size());
        LineStore byText, byBytes;
        for (LineStore *store : {&byText, &byBytes})
            store->append(QStringLiteral("\nbefore"), 0xff0000ffu);
        QCOMPARE(byBytes.appendLatin1(stamp, bytes, LineStore::BLACK),
                 byText.append(text, LineStore::BLACK));
        QCOMPARE(byBytes.text(), byText.text());
        QCOMPARE(byBytes.lineCount(), byText.lineCount());
        for (int line = 0; line < byText.lineCount(); ++line) {
            QCOMPARE(byBytes.lineColors(line), byText.lineColors(line));
            QCOMPARE(byBytes.pairsStart(line), byText.pairsStart(line));
            QCOMPARE(byBytes.isSimple(line), byText.isSimple(line));
            QCOMPARE(byBytes.latin1(line) != nullptr, byText.latin1(line) != nullptr);
        }
        QBuffer a, b;
        a.open(QIODevice::WriteOnly);
        b.open(QIODevice::WriteOnly);
        QVERIFY(byText.writeUtf8(&a) && byBytes.writeUtf8(&b));
        QCOMPARE(b.data(), a.data());
        QCOMPARE(LineStore::appendedLatin1Utf8(stamp, bytes), LineStore::appendedUtf8(text));
    }

    void namesFileFromPortAndTime_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("name");
        QTest::newRow("POSIX device") << "/dev/ttyUSB0" << false << "nerolith-ttyUSB0-20261214-153012.log";
        QTest::newRow("raw") << "/dev/ttyUSB0" << true << "nerolith-ttyUSB0-20261214-153012.bin";
        QTest::newRow("COM port") << "COM3" << false << "nerolith-COM3-20261214-153012.log";
        QTest::newRow("Windows device path") << "\\\\.\\COM10" << false << "nerolith-COM10-20261214-153012.log";
        QTest::newRow("pseudo-terminal") << "/dev/pts/7" << false << "nerolith-7-20261214-153012.log";
        QTest::newRow("characters Windows refuses") << "a:b*c?\"<>|" << false << "nerolith-a_b_c_____-20261214-153012.log";
        QTest::newRow("trailing point") << "tty." << false << "nerolith-tty-20261214-153012.log";
        QTest::newRow("nothing left") << "/dev/" << false << "nerolith-port-20261214-153012.log";
    }

    void namesFileFromPortAndTime()
    {
        QFETCH(QString, port);
        QFETCH(bool, raw);
        QFETCH(QString, name);
        const QDateTime time(QDate(2026, 12, 14), QTime(15, 30, 12, 999));
        QCOMPARE(captureFileName(port, time, raw), name);
    }
};

NEROLITH_CORE_TEST_MAIN(TestCaptureText)
#include "tst_capturetext.moc"
