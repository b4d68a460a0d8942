// The order in which the owner of queued writes hears of them, from rows of events: no
// thread, no port, no waiting.
#include <QtTest>

#include "serial/followups.h"
#include "testhome.h"

class TestFollowUps : public QObject {
    Q_OBJECT

private slots:
    // Events, separated by blanks: "+a" queues write a (tag 0), "+a:1" with tag 1, "+a-"
    // without a `begin`; "!a" ends write a; "d" delivers. A `done` of a write whose name
    // is in `chained` queues a write named after it with a trailing "2".
    void runsBeginAndDoneInQueueOrder_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("chained");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing runs before a delivery")
            << "+a !a" << "" << QStringList{};
        QTest::newRow("the first begins at the first delivery, ended or not")
            << "+a d" << "" << QStringList{"begin a"};
        QTest::newRow("ended, then delivered")
            << "+a !a d" << "" << QStringList{"begin a", "done a"};
        QTest::newRow("the next begins once the one before is done")
            << "+a d +b d !a d !b d" << ""
            << QStringList{"begin a", "done a", "begin b", "done b"};
        QTest::newRow("a later write that ended first waits for the earlier one")
            << "+a d +b +c !c !b d" << ""
            << QStringList{"begin a"};
        QTest::newRow("and then all follow at once")
            << "+a d +b +c !c !b d !a d" << ""
            << QStringList{"begin a", "done a", "begin b", "done b", "begin c", "done c"};
        QTest::newRow("without a begin")
            << "+a- +b !a d" << "" << QStringList{"done a", "begin b"};
        QTest::newRow("a write queued by a done goes behind the others")
            << "+a d +b !a !b d" << "a"
            << QStringList{"begin a", "done a", "begin b", "done b", "begin a2"};
    }

    void runsBeginAndDoneInQueueOrder()
    {
        QFETCH(QString, events);
        QFETCH(QString, chained);
        QFETCH(QStringList, expected);
        FollowUps followUps;
        QMap<QString, quint64> ids;
        QStringList heard;
        std::function<void(const QString &, int, bool)> add;
        add = [&](const QString &name, int tag, bool withBegin) {
            FollowUps::Begin begin;
            if (withBegin)
                begin = [&heard, name] { heard << "begin " + name; };
            ids[name] = followUps.add(tag, begin, [&, name](const WriteResult &) {
                heard << "done " + name;
                if (chained.split(' ').contains(name))
                    add(name + "2", 0, true);
            });
        };
        for (const QString &event : events.split(' ', Qt::SkipEmptyParts)) {
            if (event == "d") {
                followUps.deliver();
            } else if (event.startsWith('+')) {
                QString name = event.mid(1);
                const bool withBegin = !name.endsWith('-');
                name.remove('-');
                const int tag = name.contains(':') ? name.section(':', 1).toInt() : 0;
                add(name.section(':', 0, 0), tag, withBegin);
            } else if (event.startsWith('!')) {
                QVERIFY2(ids.contains(event.mid(1)), qPrintable(event));
                followUps.ended(ids[event.mid(1)], WriteResult());
            } else {
                QFAIL(qPrintable("unknown event " + event));
            }
        }
        QCOMPARE(heard, expected);
    }

    // What a done hears is the result of its own write, whatever order they ended in.
    void eachDoneHearsItsOwnResult()
    {
        FollowUps followUps;
        QList<qint64> heard;
        const auto note = [&heard](const WriteResult &r) { heard << r.written; };
        const quint64 a = followUps.add(0, {}, note);
        const quint64 b = followUps.add(0, {}, note);
        WriteResult ra, rb;
        ra.written = 10;
        rb.written = 20;
        followUps.ended(b, rb);
        followUps.ended(a, ra);
        followUps.deliver();
        QCOMPARE(heard, (QList<qint64>{10, 20}));
    }

    void pendingByTagUntilDelivered()
    {
        FollowUps followUps;
        const quint64 once = followUps.add(0, {}, {});
        const quint64 loop = followUps.add(1, {}, {});
        QVERIFY(followUps.pending(0) && followUps.pending(1));
        followUps.ended(loop, WriteResult());
        followUps.deliver();
        QVERIFY(followUps.pending(1));   // behind the write of tag 0, not delivered yet
        followUps.ended(once, WriteResult());
        QVERIFY(followUps.pending(0));   // ended, not yet delivered
        followUps.deliver();
        QVERIFY(!followUps.pending(0) && !followUps.pending(1) && !followUps.pending());
    }

    void clearedFollowUpsNeverRun()
    {
        FollowUps followUps;
        int ran = 0;
        const quint64 a = followUps.add(0, [&ran] { ++ran; }, [&ran](const WriteResult &) { ++ran; });
        followUps.ended(a, WriteResult());
        followUps.clear();
        followUps.deliver();
        QCOMPARE(ran, 0);
        QVERIFY(!followUps.pending());
    }
};

NEROLITH_CORE_TEST_MAIN(TestFollowUps)
#include "tst_followups.moc"
