/*
 * Ties an AutoResponder on the port session to the main window. The constructor builds the
 * responder, the model over it and the menu action, then gives the responder a resolver that reads
 * Quick Send rows and routes its signals to the output pane, the diagnostics and balloons. The
 * rules live in the responder: load() fills them from the settings folder, the dialog shows them
 * through the model and save() writes them back. load() also records whether a file existed, which
 * save() needs when there are no rules.
 */
#include "mainwindow/autoresponsecontroller.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>

#include "formats/autoresponse.h"
#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/payload.h"
#include "formats/quicksendrules.h"
#include "mainwindow/autorulemodel.h"
#include "mainwindow/mainwindow.h"
#include "session/autoresponder.h"
#include "widgets/autoresponsedialog.h"
#include "widgets/balloontip.h"

namespace {

// A quick-send row's bytes as its label button would send them, and its echo line.
AutoResponder::RowResponse rowResponse(const QString &form, const QString &data, int row)
{
    // Rows count from 0 in the code and from 1 for the user, so row 2 is labelled "row 3: ".
    const QString label = QStringLiteral("row %1: ").arg(row + 1);
    const std::optional<SendForm> sendForm = sendFormFromCode(form);
    if (!sendForm)
        throw ValueError(QStringLiteral("Quick Send row %1 has the form '%2', which sends nothing")
                             .arg(row + 1)
                             .arg(form));
    QByteArray bytes;
    // File forms take the cell's text as a path and read the file anew on each call, so its
    // current contents are what is returned.
    switch (*sendForm) {
    case SendForm::Hex: bytes = parseHexText(data); break;
    case SendForm::Ascii: bytes = latin1Bytes(data); break;
    case SendForm::AsciiEscaped: bytes = latin1Bytes(applyEscapePasses(data)); break;
    case SendForm::HexFile: bytes = parseHexText(readLocaleTextFile(data)); break;
    case SendForm::AsciiFile: bytes = latin1Bytes(readLocaleTextFile(data)); break;
    case SendForm::BinaryFile: bytes = readWholeFile(data); break;
    }
    // Typed forms echo the bytes themselves; file forms show the path, the form code and the byte
    // count instead, which keeps the pane line short however large the file is.
    switch (*sendForm) {
    case SendForm::Hex: return {bytes, label + responseEcho(bytes, true)};
    case SendForm::Ascii:
    case SendForm::AsciiEscaped: return {bytes, label + responseEcho(bytes, false)};
    default:
        return {bytes, label + QStringLiteral("%1 [%2], %3 bytes").arg(data, form).arg(bytes.size())};
    }
}

} // namespace

AutoResponseController::AutoResponseController(MainWindow *window, PortSession *session,
                                               PaneLine paneLine, QObject *parent)
    : QObject(parent), _window(window), _paneLine(std::move(paneLine))
{
    // The responder comes first because the model is built on it; both are children of this object
    // and are deleted with it.
    responder = new AutoResponder(session, this);
    model = new AutoRuleModel(responder, this);
    actionAutoResponse = new QAction(QStringLiteral("Auto Response…"), this);
    actionAutoResponse->setObjectName(QStringLiteral("actionAutoResponse"));
    actionAutoResponse->setStatusTip(
        QStringLiteral("Rules that answer what the device sends, by themselves"));
    connect(actionAutoResponse, &QAction::triggered, this, &AutoResponseController::onAutoResponse);

    // The table is read when the responder asks, not when a rule is made, so an edited row answers
    // with its present text.
    responder->setRowResolver([this](int row) {
        QTableWidget *table = _window->quickSendTable;
        if (row >= table->rowCount())
            throw ValueError(QStringLiteral("There is no Quick Send row %1").arg(row + 1));
        // A cell that was never filled has no item; its form is then passed on as empty text.
        const QTableWidgetItem *item = table->item(row, 2);
        return rowResponse(_window->quickSendText(row, 1), item ? item->text() : QString(), row);
    });
    connect(responder, &AutoResponder::responded, this, [this](int index, const QString &echo) {
        _paneLine(QStringLiteral("[auto %1] %2").arg(index + 1).arg(echo));
    });
    // This handler only informs the user; it changes no rule itself.
    connect(responder, &AutoResponder::stormStopped, this, [this](int index) {
        showBalloon(QStringLiteral("Automatic response turned off"),
                    QStringLiteral("Rule %1 fired more than %2 times in a second and has been "
                                   "turned off. Does the device echo its answer back?")
                        .arg(index + 1)
                        .arg(AutoResponder::STORM_FIRINGS));
    });
    connect(responder, &AutoResponder::failed, this, [this](int index, const QString &message) {
        printDiagnostic(__LINE__, message);
        showBalloon(QStringLiteral("Automatic response failed"),
                    QStringLiteral("Rule %1: %2").arg(index + 1).arg(message));
    });
}

QList<QAction *> AutoResponseController::menuEntries() const { return {actionAutoResponse}; }

void AutoResponseController::showBalloon(const QString &title, const QString &message)
{
    // The tip is placed in screen coordinates, 20 pixels in from the output pane's top left
    // corner.
    BalloonTip::showBalloon(QIcon(), title, message,
                            _window->txtEdtOutput->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
}

void AutoResponseController::onAutoResponse()
{
    if (!dialog) {
        // Its own window, in the style of the dialogs and message boxes, not the theme's.
        dialog = new AutoResponseDialog(model, _window->defaultStyleWidget);
        QHeaderView *header = dialog->table()->horizontalHeader();
        // The two text columns share the width left over once the others have been fitted to their
        // contents.
        header->setSectionResizeMode(AutoRuleModel::MATCH, QHeaderView::Stretch);
        header->setSectionResizeMode(AutoRuleModel::RESPONSE, QHeaderView::Stretch);
        for (int column : {AutoRuleModel::ENABLED, AutoRuleModel::MATCH_FORM,
                           AutoRuleModel::RESPONSE_FORM, AutoRuleModel::DELAY, AutoRuleModel::TIMES,
                           AutoRuleModel::FIRED})
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    dialog->show();
    // Showing a window that is already open does not bring it forward, hence the raise and the
    // activation.
    dialog->raise();
    dialog->activateWindow();
}

void AutoResponseController::load()
{
    // Declared outside the try block so that the handler can name the file; it is still empty if
    // finding the path is what failed.
    QString path;
    try {
        path = configpath::get_config_path(AUTO_RESPONSE_FILE);
        const QFileInfo info(path);
        if (!info.exists())
            return;
        // Set before the file is checked or parsed, so a refused file counts as seen too.
        _fileSeen = true;
        // The size is tested before reading, so an oversized file is never loaded into memory; one
        // of exactly the limit is accepted.
        if (info.isFile() && info.size() > AUTO_RULES_MAX_FILE_BYTES)
            throw ValueError(QStringLiteral("The rules file is larger than %1 bytes")
                                 .arg(AUTO_RULES_MAX_FILE_BYTES));
        // Reading, decoding and parsing all finish before the rules are set, so a failure in any
        // of them leaves the responder's rules as they were.
        responder->setRules(parseAutoRules(decodeLocale(readWholeFile(path), path)));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, failureText(e) + _window->noteRefusedFile(path, failureText(e)));
    }
}

void AutoResponseController::save()
{
    // Without rules now or before, the settings folder stays as it was.
    if (responder->rules().isEmpty() && !_fileSeen)
        return;
    // An empty list gets here if load() found a file, so removing the last rule also reaches the
    // disk and the old rules do not return at the next start.
    _window->saveConfigTextFile(AUTO_RESPONSE_FILE, writeAutoRules(responder->rules()));
}
