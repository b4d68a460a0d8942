/*
 * Checks the clock stamp in two ways. A table feeds fixed fields to formatTimestamp and compares
 * the exact text, while the other test reads currentTimestamp between two readings of Qt's clock
 * under a changed time zone and expects the stamp to lie between them.
 */
#include <ctime>

#include <QRegularExpression>
#include <QTime>

#include "formats/timestamp.h"
#include "testhome.h"

class TestTimestamp : public QObject {
    Q_OBJECT

private slots:
    void formatsTimestamp_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("microsecond");
        QTest::addColumn<QString>("text");
        // 999999 µs is 999.999 ms; rounding would give 1000, which does not fit in three digits.
        QTest::newRow("last microsecond is cut, not rounded")
            << 14 << 3 << 7 << 999999 << "14:03:07.999:";
        QTest::newRow("exact second") << 14 << 3 << 7 << 0 << "14:03:07.000:";
        QTest::newRow("7 ms") << 9 << 41 << 5 << 7000 << "09:41:05.007:";
        QTest::newRow("under a millisecond") << 9 << 41 << 5 << 999 << "09:41:05.000:";
        QTest::newRow("midnight") << 0 << 0 << 0 << 0 << "00:00:00.000:";
        QTest::newRow("end of day") << 23 << 59 << 59 << 123456 << "23:59:59.123:";
    }
    void formatsTimestamp()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(int, microsecond);
        QFETCH(QString, text);
        QCOMPARE(formatTimestamp(hour, minute, second, microsecond), text);
    }

    // A zone half an hour off whole hours (given as a rule, so no zone database is
    // needed) shows that the stamp is local time, not UTC.
    void currentTimestampIsLocalTimeNow()
    {
        const QByteArray savedTz = qgetenv("TZ");
        // An unset TZ and an empty one mean different things to the C library, so presence is kept
        // apart from the value.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        // POSIX counts the offset westwards, so -05:30 is a zone five and a half hours ahead of
        // UTC.
        qputenv("TZ", "XYZ-05:30");
        tzset();

        const QTime before = QTime::currentTime();
        const QString stamp = currentTimestamp();
        const QTime after = QTime::currentTime();

        // Restored before the first check, because a failing QVERIFY2 returns at once and would
        // leave later tests in this zone.
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        tzset();

        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        if (after < before)
            QSKIP("the clock passed midnight during the test");
        // The first 12 characters are the time itself; the 13th is the closing colon.
        const QTime at = QTime::fromString(stamp.left(12), QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY(at.isValid());
        QVERIFY2(before <= at && at <= after,
                 qPrintable(QStringLiteral("%1 not within %2 .. %3")
                                .arg(stamp, before.toString(QStringLiteral("HH:mm:ss.zzz")),
                                     after.toString(QStringLiteral("HH:mm:ss.zzz")))));
    }
};

NEROLITH_CORE_TEST_MAIN(TestTimestamp)
#include "tst_timestamp.moc"
