/*
 * Checks the text put in front of each line: a time of day, or a signed count of seconds since
 * some earlier event, both ending in a colon. Slots ending in _data fill a table, and Qt Test runs
 * the slot of the same name once per row, fetching columns by name. Formatting and recognition are
 * tested as plain functions on fixed values, while two tests read the real clock and bracket the
 * result between two readings. LineClock is driven by scripted events, so its results don't depend
 * on when the test runs.
 */
#include <ctime>

#include <QRegularExpression>
#include <QTime>

#include "formats/lineclock.h"
#include "formats/timestamp.h"
#include "testhome.h"

namespace {

// A stamp's text right-aligned in a stamp's width, as the elapsed forms write it, and what
// follows it.
QString stamp(const char *text)
{
    // Only the part up to and including the first colon is padded, so "+12.345:0A " keeps its tail
    // behind a full-width stamp. Text without a colon would get a whole width of spaces before it,
    // as end is then 0.
    const QString t = QString::fromLatin1(text);
    const int end = t.indexOf(QLatin1Char(':')) + 1;
    return t.left(end).rightJustified(TIMESTAMP_SIZE) + t.mid(end);
}

} // namespace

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
        QTest::newRow("last microsecond is cut, not rounded")
            << 14 << 3 << 7 << 999999 << "14:03:07.999:";
        QTest::newRow("exact second") << 14 << 3 << 7 << 0 << "14:03:07.000:";
        QTest::newRow("7 ms") << 9 << 41 << 5 << 7000 << "09:41:05.007:";
        // 999 microseconds are less than one millisecond, so the fraction stays 000.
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
        // Kept apart from the value, so that a variable that was not set is removed again
        // afterwards rather than left set but empty.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        // POSIX rules count the offset westwards, so -05:30 means local time is five and a half
        // hours ahead of UTC.
        qputenv("TZ", "XYZ-05:30");
        tzset();

        const QTime before = QTime::currentTime();
        const QString stamp = currentTimestamp();
        const QTime after = QTime::currentTime();

        // The zone is put back before the first check, because a failing QVERIFY2 returns from the
        // slot at once and would leave the changed zone to the tests after it.
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        tzset();

        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        // QTime carries no date, so past midnight the later reading compares as smaller and the
        // range check below would mean nothing.
        if (after < before)
            QSKIP("the clock passed midnight during the test");
        // The first 12 characters are the time itself; the thirteenth is the closing colon.
        const QTime at = QTime::fromString(stamp.left(12), QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY(at.isValid());
        QVERIFY2(before <= at && at <= after,
                 qPrintable(QStringLiteral("%1 not within %2 .. %3")
                                .arg(stamp, before.toString(QStringLiteral("HH:mm:ss.zzz")),
                                     after.toString(QStringLiteral("HH:mm:ss.zzz")))));
    }

    // A received line is stamped with its first byte's time, which is in the past.
    void timestampAtIsTheTimeOfDayThen()
    {
        const QTime before = QTime::currentTime().addMSecs(-250);
        // The argument is in nanoseconds: 250'000'000 is the same 250 ms taken off both bounds.
        const QString stamp = timestampAt(steadyNowNs() - 250'000'000);
        const QTime after = QTime::currentTime().addMSecs(-250);
        if (after < before)
            QSKIP("the clock passed midnight during the test");
        const QTime at = QTime::fromString(stamp.left(12), QStringLiteral("HH:mm:ss.zzz"));
        // One millisecond of slack on each side, as the stamp is worked out from a nanosecond
        // count while the bounds are QTime readings in whole milliseconds.
        QVERIFY2(before.addMSecs(-1) <= at && at <= after.addMSecs(1), qPrintable(stamp));
    }

    void formatsElapsed_data()
    {
        QTest::addColumn<qint64>("ns");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << stamp("+0.000:");
        QTest::newRow("25 ms, the rest cut") << qint64(25'999'999) << stamp("+0.025:");
        QTest::newRow("seconds") << qint64(12'345'678'901) << stamp("+12.345:");
        // Cut towards zero: -10.5 ms gives -0.010, where rounding down would give -0.011.
        QTest::newRow("before") << qint64(-10'500'000) << stamp("-0.010:");
        // 9'999'999.999 seconds: with sign, point and colon that is 13 characters, as long as a
        // time of day such as 14:03:07.999: and so without padding.
        QTest::newRow("widest that fits") << qint64(9'999'999'999'000'000) << "+9999999.999:";
        // One millisecond more needs a fourteenth character; the stamp grows rather than losing a
        // digit.
        QTest::newRow("wider") << qint64(10'000'000'000'000'000) << "+10000000.000:";
    }
    void formatsElapsed()
    {
        QFETCH(qint64, ns);
        QFETCH(QString, text);
        QCOMPARE(formatElapsed(ns), text);
        // Trimming removes the padding, so a short value must fill the stamp's width and a longer
        // one must have exactly its own length.
        QCOMPARE(formatElapsed(ns).size(), std::max(TIMESTAMP_SIZE, int(text.trimmed().size())));
    }

    // Every form keeps a stamp's width, and the store recognises each as a stamp.
    void recognisesEveryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stamp");
        QTest::newRow("time of day") << "09:41:05.007:0A " << true;
        QTest::newRow("elapsed") << stamp("+12.345:0A ") << true;
        QTest::newRow("elapsed, negative") << stamp("-0.010:x") << true;
        QTest::newRow("widest elapsed") << "+9999999.999:" << true;
        // Thirteen spaces count as a stamp too, the form a line gets when there is nothing to
        // measure from.
        QTest::newRow("blank") << "             0A " << true;
        QTest::newRow("short") << "   +12.345:" << false;
        // Padded to the full 13 characters, so the missing sign alone must cause the refusal.
        QTest::newRow("no sign") << "      12.345:" << false;
        QTest::newRow("two decimals") << stamp("+12.34:") << false;
        QTest::newRow("no digits before the point") << stamp("+.345:") << false;
        QTest::newRow("text") << "hello world, and more" << false;
    }
    void recognisesEveryForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, stamp);
        QCOMPARE(startsWithTimestamp(text), stamp);
        const QByteArray latin1 = text.toLatin1();
        // The overload taking bytes and a length must agree with the QString one on every row.
        QCOMPARE(startsWithTimestamp(latin1.constData(), latin1.size()), stamp);
    }

    // Each form's stamp for a row of events: the port opened at 1 s, sends, lines; times
    // in ms. "o T" opens, "s T" sends, "l T" is a line whose stamp is compared.
    void stampsInEachForm_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("stamps");
        const QString blank = blankTimestamp();
        // The line at 500 precedes any opening and gets a blank. 13345 - 1000 gives 12.345 s, and
        // the second opening at 20000 restarts the count.
        QTest::newRow("since open")
            << int(TimeForm::SinceOpen) << QStringList{"l 500", "o 1000", "l 1000", "l 13345", "o 20000", "l 20001"}
            << QStringList{blank, stamp("+0.000:"), stamp("+12.345:"), stamp("+0.001:")};
        // The first line has no predecessor. The last is 10 ms earlier than the one before it,
        // which shows as a negative value and not as zero.
        QTest::newRow("since the line before")
            << int(TimeForm::SincePrevious) << QStringList{"l 100", "l 125", "l 125", "l 115"}
            << QStringList{blank, stamp("+0.025:"), stamp("+0.000:"), stamp("-0.010:")};
        // The line at 190 is handed over after the send at 200 but is older than it, so it is
        // measured from the send at 100: 90 ms.
        QTest::newRow("since the last send")
            << int(TimeForm::SinceSend)
            << QStringList{"l 50", "s 100", "l 125", "l 130", "s 200", "l 190", "l 1200"}
            << QStringList{blank, stamp("+0.025:"), stamp("+0.030:"), stamp("+0.090:"), stamp("+1.000:")};
        // Three newer sends must not push out the one at 0, which the line at 19000 still needs;
        // the line at 20003 then counts from 20002.
        QTest::newRow("a send long ago, then many")
            << int(TimeForm::SinceSend)
            << QStringList{"s 0", "s 20000", "s 20001", "s 20002", "l 19000", "l 20003"}
            << QStringList{stamp("+19.000:"), stamp("+0.001:")};
    }
    void stampsInEachForm()
    {
        QFETCH(int, form);
        QFETCH(QStringList, events);
        QFETCH(QStringList, stamps);
        LineClock clock;
        clock.setForm(TimeForm(form));
        QStringList got;
        for (const QString &event : events) {
            // Skips the letter and the space, then turns milliseconds into the nanoseconds the
            // clock takes.
            const qint64 at = event.mid(2).toLongLong() * 1'000'000;
            if (event.startsWith(QLatin1Char('o')))
                clock.opened(at);
            else if (event.startsWith(QLatin1Char('s')))
                clock.sent(at);
            else
                got << clock.stamp(at);
        }
        QCOMPARE(got, stamps);
    }

    void namesTimeForms()
    {
        for (const TimeForm form : {TimeForm::TimeOfDay, TimeForm::SinceOpen, TimeForm::SincePrevious,
                                    TimeForm::SinceSend})
            QCOMPARE(timeFormFromName(timeFormName(form)), std::optional<TimeForm>(form));
        // The round trip above would still pass if a name changed in both directions, so one name
        // is pinned literally; an unknown name must give an empty optional.
        QCOMPARE(timeFormFromName(u"Send"), std::optional<TimeForm>(TimeForm::SinceSend));
        QVERIFY(!timeFormFromName(u"off"));
    }
};

NEROLITH_CORE_TEST_MAIN(TestTimestamp)
#include "tst_timestamp.moc"
