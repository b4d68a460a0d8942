// Installing: the files a Linux desktop expects, in their usual places and nothing else;
// the desktop entry and the AppStream metadata pass their checkers; the installed
// program runs.

#include <algorithm>

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "testsupport.h"

namespace {

const QString appId = QStringLiteral(NEROLITH_APP_ID);
const int themeSizes[] = {16, 32, 48, 64, 128, 256};

// Result of one finished child process, or the reason why there is none.
struct Run {
    // Stays -1 when the program did not start, crashed or ran out of time, so a check for 0 fails
    // in those cases too.
    int exitCode = -1;
    QString output;   // standard output and standard error together
};

// Runs a program to its end and blocks meanwhile. Failure to finish is reported through the
// result, not by a test macro, so the caller decides what it means and can print the output.
Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args);
    Run r;
    // waitForFinished is also false when the program never started. A crash does finish, so the
    // exit status is asked as well; its exit code would mean nothing.
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit) {
        r.output = QStringLiteral("%1 did not finish: %2").arg(program, proc.errorString());
        return r;
    }
    r.exitCode = proc.exitCode();
    r.output = QString::fromLocal8Bit(proc.readAll());
    return r;
}

// The program that checks a kind of file, or a skip that says where it comes from.
#define REQUIRE_TOOL(var, name, package)                                                 \
    const QString var = QStandardPaths::findExecutable(QStringLiteral(name));            \
    if (var.isEmpty())                                                                   \
        QSKIP(name " is missing (Debian " package "; scripts/bootstrap.sh --tests "      \
                   "installs it)");

} // namespace

// Installs the build once into a temporary directory, and the tests then examine that one tree
// without changing it. The directory is removed together with the test object.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir _destdir;
    // Empty until the installation has succeeded; installed() builds its paths on it.
    QString _usr;   // the installed prefix inside the DESTDIR

    QString installed(const QString &relative) const { return _usr + QLatin1Char('/') + relative; }

private slots:
    // Qt Test calls this before the other tests and skips them all if it fails, so they can rely
    // on a complete installation.
    void initTestCase()
    {
        QVERIFY(_destdir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so files meant for /usr land in the temporary
        // directory's usr and the system stays untouched.
        env.insert(QStringLiteral("DESTDIR"), _destdir.path());
        const Run r = run(QStringLiteral(NEROLITH_CMAKE),
                          {"--install", QStringLiteral(NEROLITH_BUILD_DIR), "--prefix", "/usr"}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        _usr = _destdir.path() + QStringLiteral("/usr");
    }

    void installsTheDesktopFilesAndNothingElse()
    {
        QStringList expected{
            "bin/nerolith",
            "share/applications/" + appId + ".desktop",
            "share/metainfo/" + appId + ".metainfo.xml",
            "share/icons/hicolor/scalable/apps/" + appId + ".svg",
            "share/doc/nerolith/LICENSE",
            "share/doc/nerolith/copyright",
            "share/doc/nerolith/changelog.gz",
            "share/man/man1/nerolith.1.gz",
        };
        for (int size : themeSizes)
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId);

        QStringList found;
        // The walk starts above usr and includes hidden files. A file installed outside the prefix
        // therefore turns up with a path such as "../etc/x", which matches nothing expected.
        QDirIterator it(_destdir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(_usr).relativeFilePath(it.next());
        // The directory walk has no defined order, so both lists are sorted before they are
        // compared; a missing file and an extra one then both fail.
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
        QVERIFY(QFileInfo(installed("bin/nerolith")).isExecutable());
    }

    // The theme's PNGs are the program's own icon, size for size, not another drawing.
    void themeIconsAreTheWindowIcon()
    {
        // Images of the icon file keyed by width, to be looked up by theme size.
        QMap<int, QImage> windowIcon;
        QImageReader ico(QStringLiteral(":/nerolith-icon/nerolith.ico"));
        for (int i = 0; i < ico.imageCount(); ++i) {
            QVERIFY(ico.jumpToImage(i));
            // Both sides are brought to the same pixel format, so that the channel values compared
            // below mean the same.
            const QImage img = ico.read().convertToFormat(QImage::Format_ARGB32);
            windowIcon.insert(img.width(), img);
        }
        for (int size : themeSizes) {
            const QString path =
                installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId));
            const QImage png = QImage(path).convertToFormat(QImage::Format_ARGB32);
            // A file that is missing or cannot be decoded gives a null image of size 0x0 and fails
            // here, before any pixel is read.
            QCOMPARE(png.size(), QSize(size, size));
            QVERIFY2(windowIcon.contains(size), qPrintable(QString::number(size)));
            const QImage &ref = windowIcon[size];
            // Largest difference in any single channel over the whole image, not a sum, so one
            // clearly wrong pixel is enough to fail.
            int worst = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QRgb a = png.pixel(x, y), b = ref.pixel(x, y);
                    worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                  qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))});
                }
            // Two steps out of 255 are tolerated per channel, alpha included.
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 px: differs by %2").arg(size).arg(worst)));
        }
    }

    void desktopEntryStartsTheInstalledProgram()
    {
        const QString entry = installed("share/applications/" + appId + ".desktop");
        QMap<QString, QString> keys;
        const QStringList lines = QString::fromUtf8(testsupport::readFile(entry)).split('\n');
        for (const QString &line : lines) {
            // Splits at the first equals sign, so a value may contain more of them. Group headers
            // and blank lines have none and are passed over.
            const int eq = line.indexOf('=');
            if (eq > 0)
                keys.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(keys.value("Name"), QStringLiteral("Nerolith"));
        QCOMPARE(keys.value("Icon"), appId);
        QCOMPARE(keys.value("Terminal"), QStringLiteral("false"));
        // Only the first word of Exec is the program; arguments or field codes after it are cut
        // off before the file is looked up.
        QVERIFY2(QFileInfo::exists(installed("bin/" + keys.value("Exec").section(' ', 0, 0))),
                 qPrintable(keys.value("Exec")));

        // Comes after the checks above, so those still run where the validator is absent and the
        // rest is skipped.
        REQUIRE_TOOL(validator, "desktop-file-validate", "desktop-file-utils");
        const Run r = run(validator, {entry});
        // Any output counts as a failure, so a remark that leaves the exit code at 0 is caught as
        // well.
        QVERIFY2(r.exitCode == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));
    }

    void metainfoPassesAppStreamChecks()
    {
        REQUIRE_TOOL(appstreamcli, "appstreamcli", "appstream");
        // --strict fails on anything above a pedantic hint.
        const Run file = run(appstreamcli, {"validate", "--no-net", "--strict",
                                            installed("share/metainfo/" + appId + ".metainfo.xml")});
        QVERIFY2(file.exitCode == 0, qPrintable(file.output));
        // The tree check also finds the desktop entry that the metadata launches.
        const Run tree = run(appstreamcli, {"validate-tree", "--no-net", "--strict", _usr});
        QVERIFY2(tree.exitCode == 0, qPrintable(tree.output));
    }

    // Every option that --help lists is in the manual page, and so is every file of the
    // settings folder; a new option or file without its page fails here.
    void manualPageCoversTheOptionsAndFiles()
    {
        // With -c the text goes to standard output and the installed file stays as it is for the
        // other tests.
        const Run gunzip = run(QStringLiteral("gzip"), {"-dc", installed("share/man/man1/nerolith.1.gz")});
        QCOMPARE(gunzip.exitCode, 0);
        // roff writes a hyphen of an option as "\-".
        const QString page = QString(gunzip.output).replace(QLatin1String("\\-"), QLatin1String("-"));
        QVERIFY(page.startsWith(QLatin1String(".TH NEROLITH 1")));

        const Run help = run(installed("bin/nerolith"), {"--help"});
        QCOMPARE(help.exitCode, 0);
        // An option must follow the start, white space or a comma, so a hyphen inside a word is
        // not taken for one. "-x, --example" gives both "-x" and "--example".
        const QRegularExpression option(QStringLiteral("(?:^|[\\s,])(--?[a-z][a-z-]*)"));
        QStringList options;
        for (auto m = option.globalMatch(help.output); m.hasNext();)
            options << m.next().captured(1);
        // Guards the loop below: if the pattern found nothing, the loop would pass without
        // checking anything.
        QVERIFY2(options.contains(QLatin1String("--help")), qPrintable(help.output));
        for (const QString &o : options) {
            if (o == QLatin1String("-style") || o == QLatin1String("-platform"))
                continue;   // Qt's own, named as examples
            QVERIFY2(page.contains(o), qPrintable(o));
        }
        for (const char *file : {"Nerolith.xml", "QuickSend.csv", "UILayout.dat", "error.log"})
            QVERIFY2(page.contains(QLatin1String(file)), file);
    }

    void installedProgramTellsItsVersion()
    {
        const Run r = run(installed("bin/nerolith"), {"--version"});
        QCOMPARE(r.exitCode, 0);
        // Compares the merged output exactly, so a warning on standard error fails the test as
        // much as a wrong version does.
        QCOMPARE(r.output, QStringLiteral("Nerolith " NEROLITH_VERSION "\n"));
    }
};

NEROLITH_TEST_MAIN(TestInstall)
#include "tst_install.moc"
