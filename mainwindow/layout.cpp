// The window layout file: geometry and dock arrangement between runs.

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include "app/configpath.h"
#include "app/constants.h"
#include "app/errors.h"
#include "formats/localetext.h"
#include "formats/statecheck.h"
#include "mainwindow/mainwindow.h"

namespace {

// The container of the layout file and of the built-in default: two byte arrays,
// geometry first, in a QDataStream of a fixed version.
constexpr QDataStream::Version LAYOUT_STREAM_VERSION = QDataStream::Qt_5_15;

std::pair<QByteArray, QByteArray> readLayoutPair(const QByteArray &content)
{
    QDataStream in(content);
    in.setVersion(LAYOUT_STREAM_VERSION);
    QByteArray geometry, state;
    in >> geometry >> state;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw ValueError(QStringLiteral("the layout data does not hold exactly two byte arrays"));
    return {geometry, state};
}

} // namespace

void MainWindow::saveLayout()
{
    QByteArray content;
    {
        QDataStream out(&content, QIODevice::WriteOnly);
        out.setVersion(LAYOUT_STREAM_VERSION);
        out << saveGeometry() << saveState(0);
    }
    try {
        const QString path = configpath::get_config_path(LAYOUT_FILE);
        keepRefusedFile(path);
        replaceFile(path, content);
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, e);
    }
}

void MainWindow::restoreLayout()
{
    std::pair<QByteArray, QByteArray> layout;
    QString source;
    try {
        const QString path = configpath::get_config_path(LAYOUT_FILE);
        source = QFileInfo(path).isFile() ? path : QStringLiteral(":/default_layout.dat");
        layout = readLayoutPair(readWholeFile(source));
        // Qt trusts the counts and indexes in a state blob; a damaged one could crash it or
        // keep it busy for minutes. Such a file is handled like one that cannot be read.
        checkMainWindowState(layout.second, 0);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Exception on restoreLayout, %1%2")
                      .arg(failureText(e), noteRefusedFile(source, failureText(e))));
        return;
    }
    restoreGeometry(layout.first);
    restoreState(layout.second, 0);
}
