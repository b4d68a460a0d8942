// Save Log from the line store: the bytes written piece by piece are the pane's text as
// UTF-8 whatever the pieces' size, a save writes the text as it was when it began, and a
// cancelled or failed save leaves the file that was there as it was.

#include <csignal>
#include <random>

#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>

#include "pane/linestore.h"
#include "pane/logsave.h"
#include "testhome.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString randomText(int size, bool latin1, quint32 seed)
{
    std::mt19937 random(seed);
    QString text(size, Qt::Uninitialized);
    for (QChar &c : text)
        c = latin1 ? QChar(0x20 + int(random() % 0xe0)) : QChar(0x20 + int(random() % 0x3000));
    return text;
}

// The pane's text as the stores keeps it, line breaks as line feeds, in UTF-8.
QByteArray expected(const LineStore &store) { return store.text().toUtf8(); }

QByteArray written(const LineStore &store, int pieceSize)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (store.writeUtf8(&buffer, {}, pieceSize) != LineStore::WriteResult::Written)
        return "refused";
    return buffer.data();
}

LogSave::Outcome outcomeOf(const QSignalSpy &ended) { return ended.first().first().value<LogSave::Outcome>(); }

// LogSave::ended comes on the save's own thread, and a spy connected to it directly would
// be written there while this thread reads it: the spies watch this relay, which takes
// the signal here.
class Relay : public QObject {
    Q_OBJECT
public:
    explicit Relay(LogSave &save)
    {
        connect(&save, &LogSave::ended, this, &Relay::ended, Qt::QueuedConnection);
    }
signals:
    void ended(LogSave::Outcome outcome, const QString &error);
};

} // namespace

class TestLogSave : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Lines longer than a piece, of each form the store keeps, with stamps, echo lines in
    // another colour and an edit; and many short lines, which a piece holds hundreds of.
    void piecesGiveTheTextWhateverTheirSize_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<int>("pieceSize");
        const QString stamp = QStringLiteral("14:03:07.999:");
        QString pairs;
        for (int i = 0; i < 3000; ++i)
            pairs += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        const QString emoji = QString::fromUtf8("\U0001F600").repeated(700) + "x";
        for (int piece : {16, 17, 4096}) {
            const QByteArray name = QByteArray::number(piece);
            QTest::newRow("stamped hex lines, " + name)
                << QStringList{"\n" + stamp + pairs, "\n" + pairs.toLower(), "\n" + stamp}
                << piece;
            QTest::newRow("Latin-1 and beyond, " + name)
                << QStringList{"\n" + randomText(5000, true, 1), "\n" + randomText(5000, false, 2),
                               "\n" + emoji}
                << piece;
            QStringList shortLines;
            for (int i = 0; i < 2000; ++i)
                shortLines << "\n" + stamp;
            QTest::newRow("short stamped lines, " + name) << shortLines << piece;
        }
    }

    void piecesGiveTheTextWhateverTheirSize()
    {
        QFETCH(QStringList, appends);
        QFETCH(int, pieceSize);
        LineStore store;
        for (int i = 0; i < appends.size(); ++i)
            store.append(appends[i], i % 2 ? 0xff0000ffu : LineStore::BLACK);
        QCOMPARE(written(store, pieceSize), expected(store));
        // An edit joins lines of both colours and forms.
        store.replace({1, 5}, {2, 7}, QStringLiteral("\u00e9dit\u2029"));
        QCOMPARE(written(store, pieceSize), expected(store));
    }

    // The save writes the text as it was when it began: what is appended or edited
    // afterwards, while the save runs, stays in the store only.
    void laterAppendsAndEditsStayOutOfTheFile()
    {
        LineStore store;
        store.append(QStringLiteral("\nfirst line"), LineStore::BLACK);
        store.append(QStringLiteral("\nAA BB "), LineStore::BLACK);
        const QByteArray before = expected(store);
        const QString path = dir.filePath(QStringLiteral("later.log"));
        LogSave save(store, path);
        Relay relay(save);
        QSignalSpy ended(&relay, &Relay::ended);
        store.append(QStringLiteral("\nlater"), LineStore::BLACK);
        store.replace({1, 0}, {1, 5}, QStringLiteral("FIRST"));
        save.start();
        QVERIFY(ended.wait(10000));
        QCOMPARE(outcomeOf(ended), LogSave::Outcome::Saved);
        QCOMPARE(readFile(path), before);
        QVERIFY(store.text().endsWith(QStringLiteral("later")));
    }

    // A save cancelled, or one that fails part way (a file size limit stands for a disk
    // that fills up), leaves the file that was there whole, and nothing beside it.
    void unfinishedSaveLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("cancelled") << true;
        QTest::newRow("disk full") << false;
    }

    void unfinishedSaveLeavesTheOldFile()
    {
        QFETCH(bool, cancelled);
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("old.log"));
        writeFile(path, "the old log");
        LineStore store;
        for (int i = 0; i < 8; ++i)
            store.append("\n" + randomText(1 << 20, true, quint32(i)), LineStore::BLACK);
        LogSave save(store, path);
        Relay relay(save);
        QSignalSpy ended(&relay, &Relay::ended);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (cancelled) {
            // Before the first piece is out: the save stops at its first look.
            save.cancel();
        } else {
            const rlimit limited{1 << 20, saved.rlim_max};
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        save.start();
        const bool over = ended.wait(20000);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        QVERIFY(over);
        if (cancelled) {
            QCOMPARE(outcomeOf(ended), LogSave::Outcome::Cancelled);
        } else {
            QCOMPARE(outcomeOf(ended), LogSave::Outcome::Failed);
            QCOMPARE(ended.first().at(1).toString(), QStringLiteral("%1: File too large").arg(path));
        }
        QCOMPARE(readFile(path), QByteArray("the old log"));
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.log"});
    }
};

NEROLITH_GUI_TEST_MAIN(TestLogSave)
#include "tst_logsave.moc"
