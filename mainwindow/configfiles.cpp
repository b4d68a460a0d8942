// The files of the settings folder: how each is saved, and what happens to one that could
// not be read at start (the next save keeps it under a name of its own instead of writing
// over it, and the user hears of it once).

#include <QFileInfo>
#include <QMessageBox>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"
#include "widgets/balloontip.h"

std::function<void(QWidget *, const QString &, const QString &)> MainWindow::warningBox =
    [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text);
    };

void MainWindow::saveConfigFile(const QString &name, const QByteArray &bytes, FileAccess access)
{
    saveConfigFile(name, [&bytes](const QString &) { return bytes; }, access);
}

void MainWindow::saveConfigTextFile(const QString &name, const QString &text)
{
    saveConfigFile(name, [&text](const QString &path) { return encodeLocaleTextFile(text, path); });
}

void MainWindow::saveConfigFile(const QString &name,
                                const std::function<QByteArray(const QString &path)> &content,
                                FileAccess access)
{
    QString path;
    try {
        path = configpath::get_config_path(name);
        // Made whole before the file is touched, so a failure leaves the old file.
        const QByteArray bytes = content(path);
        keepRefusedFile(path);
        replaceFile(path, bytes, access);
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, e);
        // What is in the file's place now is the old file, untouched, unless it was being
        // written in place.
        const bool oldFileKept =
            !path.isEmpty() && QFileInfo(path).isFile() && !replacesInPlace(path);
        _saveFailures.append({name, failureText(e), oldFileKept});
    }
}

void MainWindow::showSaveFailures()
{
    if (_saveFailures.isEmpty())
        return;
    QStringList parts;
    for (const SaveFailure &failure : qAsConst(_saveFailures)) {
        QString part = QStringLiteral("%1 could not be saved: %2").arg(failure.name, failure.reason);
        if (failure.oldFileKept)
            part += QStringLiteral("\nThe file saved before is still there, unchanged.");
        parts << part;
    }
    _saveFailures.clear();
    warningBox(defaultStyleWidget, QStringLiteral("Settings not saved"),
               parts.join(QStringLiteral("\n\n")));
}

QString MainWindow::noteRefusedFile(const QString &path, const QString &reason)
{
    // A folder or a missing file in the way is nothing that could be lost, and the
    // built-in resources are never written.
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || !QFileInfo(path).isFile())
        return QString();
    const QString keepName = unusedKeepName(path);
    _refusedFiles.insert(path, reason);
    if (_starting) {
        _startNotice << QStringLiteral("%1 could not be read: %2\nIt will be kept as %3.")
                            .arg(QFileInfo(path).fileName(), reason, keepName);
    }
    return QStringLiteral(" (the file will be kept as %1 before it is written anew)").arg(keepName);
}

void MainWindow::keepRefusedFile(const QString &path)
{
    if (!_refusedFiles.contains(path) || !QFileInfo(path).isFile())
        return;
    const QString name = keepAside(path);
    _refusedFiles.remove(path);
    printDiagnostic(__LINE__, QStringLiteral("%1 could not be read; it is kept as %2").arg(path, name));
}

void MainWindow::showRefusedFilesNotice()
{
    if (_startNotice.isEmpty())
        return;
    const QString title = _startNotice.size() == 1 ? QStringLiteral("A settings file was not loaded")
                                                   : QStringLiteral("Settings files were not loaded");
    // Stays until clicked: it tells of the user's own data, not of a passing event.
    BalloonTip::showBalloon(QIcon(), title, _startNotice.join(QStringLiteral("\n\n")),
                            txtEdtOutput->mapToGlobal(QPoint(20, 20)), 0);
    _startNotice.clear();
}
