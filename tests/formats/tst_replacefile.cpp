// Whole-file replacement of the settings folder's files, and keeping a file aside.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "formats/errors.h"
#include "formats/localetext.h"
#include "testhome.h"
#include "unprivileged.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Runs `step` as a user that folder permissions bind. True when it did not throw.
bool runBoundByPermissions(const std::function<void()> &step)
{
    return testsupport::runUnprivileged([&] {
               step();
               return std::string("done");
           }) == "done";
}

// Runs `step` in a child process whose files may not grow past `limit` bytes: a write
// beyond it takes what fits and the next one fails with EFBIG, as writes do on a disk
// that fills up. Returns the failure's text, or none when the step did not throw.
std::optional<QString> runWithFileSizeLimit(rlim_t limit, const std::function<void()> &step)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);   // else the signal ends the process instead of the write
        const rlimit size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            _exit(3);
        try {
            step();
        } catch (const std::exception &e) {
            const ssize_t unused = write(fds[1], e.what(), strlen(e.what()));
            (void)unused;
            _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, int(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return message.isEmpty() ? QStringLiteral("child status %1").arg(status)
                             : QString::fromLocal8Bit(message);
}

ino_t inode(const QString &path)
{
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

} // namespace

class TestReplaceFile : public QObject {
    Q_OBJECT

    QTemporaryDir _top;
    QString _folder;

private slots:
    void init()
    {
        // Open to everyone, so that the child can reach it whoever it runs as.
        _folder = _top.filePath(QString::number(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(_folder));
        QVERIFY(chmod(QFile::encodeName(_top.path()).constData(), 0777) == 0);
        QVERIFY(chmod(QFile::encodeName(_folder).constData(), 0777) == 0);
    }

    void replacesByRenameWhereTheFolderIsWritable()
    {
        const QString path = _folder + "/Nerolith.xml";
        writeFile(path, "old");
        const ino_t before = inode(path);
        replaceFile(path, "new");
        QCOMPARE(readFile(path), QByteArray("new"));
        QVERIFY(inode(path) != before);   // a new file took its place
    }

    // Where no temporary file can be made beside it, a writable file is written in place.
    void writesInPlaceOnlyInReadOnlyFolder_data()
    {
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("file writable") << true << QByteArray("new");
        QTest::newRow("file read-only") << false << QByteArray("old");
    }

    void writesInPlaceOnlyInReadOnlyFolder()
    {
        QFETCH(bool, fileWritable);
        QFETCH(QByteArray, expected);
        const QString path = _folder + "/Nerolith.xml";
        writeFile(path, "old");
        QVERIFY(chmod(QFile::encodeName(path).constData(), fileWritable ? 0666 : 0444) == 0);
        QVERIFY(chmod(QFile::encodeName(_folder).constData(), 0555) == 0);
        const bool saved = runBoundByPermissions([&] { replaceFile(path, "new"); });
        QVERIFY(chmod(QFile::encodeName(_folder).constData(), 0777) == 0);
        QCOMPARE(saved, fileWritable);
        QCOMPARE(readFile(path), expected);
        QCOMPARE(QDir(_folder).entryList(QDir::Files), QStringList{"Nerolith.xml"});
    }

    // A full disk: the old file stays byte for byte, and nothing is left beside it.
    void refusedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QByteArray>("old");   // empty: no file before
        QTest::addColumn<int>("limit");
        const QByteArray csv = QByteArray("1,H,31 32\n").repeated(985);   // 10 835 bytes
        QTest::newRow("part written") << QByteArray("1,H,\n2,H,\n") << 4096;
        QTest::newRow("nothing written") << QByteArray("1,H,\n") << 0;
        QTest::newRow("old file larger than the limit") << csv << 4096;
        QTest::newRow("no file before") << QByteArray() << 4096;
    }

    void refusedWriteKeepsOldFile()
    {
        QFETCH(QByteArray, old);
        QFETCH(int, limit);
        const QString path = _folder + "/QuickSend.csv";
        if (!old.isEmpty())
            writeFile(path, old);
        const QByteArray bytes = QByteArray("2,A,hello\n").repeated(1084);   // 10 840 bytes
        const std::optional<QString> failure =
            runWithFileSizeLimit(rlim_t(limit), [&] { replaceFile(path, bytes); });
        QVERIFY2(failure, "the save did not fail");
        QVERIFY2(failure->startsWith(path + ": ") && failure->contains(QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(*failure));
        QCOMPARE(QFileInfo::exists(path), !old.isEmpty());
        QCOMPARE(readFile(path), old);
        QCOMPARE(QDir(_folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 old.isEmpty() ? QStringList() : QStringList{"QuickSend.csv"});
        // Within the limit the same save goes through.
        QVERIFY(!runWithFileSizeLimit(rlim_t(bytes.size()), [&] { replaceFile(path, bytes); }));
        QCOMPARE(readFile(path), bytes);
    }

    void missingFileInReadOnlyFolderIsNotCreated()
    {
        const QString path = _folder + "/QuickSend.csv";
        QVERIFY(chmod(QFile::encodeName(_folder).constData(), 0555) == 0);
        const bool saved = runBoundByPermissions([&] { replaceFile(path, "new"); });
        QVERIFY(chmod(QFile::encodeName(_folder).constData(), 0777) == 0);
        QVERIFY(!saved);
        QVERIFY(!QFileInfo::exists(path));
    }

    void keepsAsideUnderAnUnusedName()
    {
        const QString path = _folder + "/UILayout.dat";
        writeFile(path + ".unreadable", "a");
        QVERIFY(QFile::link(_folder + "/nowhere", path + ".unreadable.1"));   // dangling
        writeFile(path, "b");
        QCOMPARE(keepAside(path), path + ".unreadable.2");
        QCOMPARE(readFile(path + ".unreadable"), QByteArray("a"));
        QCOMPARE(readFile(path + ".unreadable.2"), QByteArray("b"));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY_EXCEPTION_THROWN(keepAside(path), FileError);   // nothing left to keep
    }
};

NEROLITH_CORE_TEST_MAIN(TestReplaceFile)
#include "tst_replacefile.moc"
