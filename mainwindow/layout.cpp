// The window layout file: geometry and dock arrangement between runs.

#include <QFileInfo>

#include "app/configpath.h"
#include "app/constants.h"
#include "app/diagnostic.h"
#include "formats/errors.h"
#include "formats/layoutfile.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"

void MainWindow::saveLayout()
{
    saveConfigFile(LAYOUT_FILE, writeLayoutFile({saveGeometry(), saveState(0)}));
}

void MainWindow::restoreLayout()
{
    LayoutBlobs layout;
    QString source;
    try {
        const QString path = configpath::get_config_path(LAYOUT_FILE);
        source = QFileInfo(path).isFile() ? path : QStringLiteral(":/default_layout.dat");
        // A file that fails the state check is handled like one that cannot be read.
        layout = readLayoutFile(readWholeFile(source), 0);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Exception on restoreLayout, %1%2")
                      .arg(failureText(e), noteRefusedFile(source, failureText(e))));
        return;
    }
    restoreGeometry(layout.geometry);
    restoreState(layout.state, 0);
}
