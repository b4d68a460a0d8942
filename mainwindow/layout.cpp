// The window layout file: geometry and dock arrangement between runs.

#include <optional>

#include <QFileInfo>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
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
    // A file that fails the state check is handled like one that cannot be read.
    const auto read = [this](const QString &source) -> std::optional<LayoutBlobs> {
        try {
            return readLayoutFile(readWholeFile(source), 0);
        } catch (const std::exception &e) {
            printLine(QStringLiteral("Exception on restoreLayout, %1%2")
                          .arg(failureText(e), noteRefusedFile(source, failureText(e))));
            return std::nullopt;
        }
    };
    QString path;
    try {
        path = configpath::get_config_path(LAYOUT_FILE);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Exception on restoreLayout, %1").arg(failureText(e)));
        return;
    }
    std::optional<LayoutBlobs> layout;
    if (QFileInfo(path).isFile())
        layout = read(path);
    // A refused file gives the layout of a first start, as no file does: the form's own
    // arrangement is one nobody chose, and the close would save it.
    if (!layout)
        layout = read(QStringLiteral(":/default_layout.dat"));
    if (!layout)
        return;
    restoreGeometry(layout->geometry);
    restoreState(layout->state, 0);
}
