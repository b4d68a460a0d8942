#pragma once
// The one window of the program: it owns every widget, the port session
// (session/portsession: the port handle, its workers and their rules) and one controller
// per feature. Its own operations read the widgets, call the session and show what it
// reports; they are split by group over the files of this folder: header.cpp, menus.cpp
// (the File menu, laid out in one table), connection.cpp, discovery.cpp, receive.cpp,
// transmit.cpp, sendpanel.cpp, quicksend.cpp, quicksendfile.cpp, settings.cpp, layout.cpp,
// configfiles.cpp and commandline.cpp.
//
// Each feature beyond those is a controller beside the window (capturecontroller,
// reopencontroller, linescontroller, findcontroller): a QObject that takes the session and
// the widgets it needs, owns its actions, labels, timers, dialogs and saved settings, gives
// its rows to the File menu's table (menuEntries) and its values to the settings file
// (load, save), and writes its lines into the pane through appendLine. A new feature is
// such a controller, with its model in the floor below that fits (formats/, pane/,
// serial/, session/) and its widget in widgets/: a pointer here, a row in the menu's
// table and a line in loadSettings and saveSettings.

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QStringList>

#include "formats/cmdline.h"
#include "formats/localetext.h"
#include "formats/quicksendrules.h"
#include "serial/portlist.h"
#include "session/portsession.h"
#include "ui_mainwindow.h"

class AnimationSwitchButton;
class AutoResponseController;
class CaptureController;
class Combo;
class FindController;
class LinesController;
class LineViewController;
class LogSaveController;
class NetworkController;
class LoopSendThread;
class PaceController;
class PlotController;
class QActionGroup;
class QMenu;
class QPushButton;
class QSignalMapper;
class QToolButton;
class ReaderThread;
class ReopenController;
class TerminalController;
class TextViewController;

class MainWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // ---- assembly and lifecycle
    void setTabWidth(int n);
    // The command line's choices over the saved ones; the capture and the open it asks
    // for come once the window is shown.
    void applyCommandLine(const cmdline::Options &options);

    // ---- header bar and theme
    void setupFlatUi();
    bool isMaximized() const;
    void setMaximizeButton(const QString &style);
    void setPortCfgBarVisible(bool visible);
    void moveScreenCenter();
    static void fixComboViewSize(QComboBox *widget);

    // ---- menus
    void setupMenu();
    void syncMenu();

    // ---- port connection
    QString getPort() const;
    int getDataBits() const;
    char getParity() const;
    StopBits getStopBits() const;
    void openPort();
    void closePort();
    // The title of the open port: program, port and the parameters it was opened with.
    void showOpenTitle();
    // The window follows a port that has opened (from the switch, or by itself when its
    // device returned): the title, the port box and the lines.
    void showPortOpen();

    // ---- port discovery: the number of ports listed and the info text
    std::pair<int, QString> onEnumPorts();
    // Fills the port box from a listing (what onEnumPorts does with the system's list).
    std::pair<int, QString> showPorts(std::vector<PortRecord> ports);

    // ---- receive path and output pane
    void appendOutputText(const QString &text, const QColor &color = Qt::black);
    // A line of its own in the pane: a line feed, the timestamp prefix and `text`, in
    // `color`. Received chunks, echo lines and every feature's lines come this way.
    void appendLine(const QString &text, const QColor &color = Qt::blue);
    // The echo line of a send: appendLine, with the send timed from it (lineViewController).
    void appendEchoLine(const QString &text);
    QString timestamp() const;
    // Saves the pane's text as it is now beside the window's thread (logSaveController).
    void saveLog(const QString &fileName);

    // ---- payload encodings: bytes handed to the port's writer, or none when nothing was.
    // The writer writes them in order beside the GUI thread.
    std::optional<qint64> transmitHex(const QString &hexstring, bool echo = true,
                                      const WriteRequest &request = {});
    std::optional<qint64> transmitAsc(const QString &text, bool echo = true,
                                      const WriteRequest &request = {});
    void transmitAscS(const QString &text, bool echo = true, const WriteRequest &request = {});
    std::optional<qint64> transmitBytearray(const QByteArray &byteArray,
                                            const WriteRequest &request = {});
    // Shows in the status bar how far a write that runs for a while has got.
    void showWriteProgress(qint64 written, qint64 size);

    // ---- send panel
    void startLoopSend();
    void stopLoopSend();
    void send();

    // transmitAsc with the send box's line ending after the text; the echo line shows it.
    std::optional<qint64> transmitAscLine(const QString &text, const WriteRequest &request);
    // The send box's history file.
    void loadSendHistory();
    void saveSendHistory();

    // ---- quick send
    void initQuickSend();
    void initQuickSendButton(int row, const QString &cmd = QStringLiteral("cmd"),
                             const QString &opt = sendFormCode(SendForm::Hex),
                             const QString &dat = QString());
    // `failed` hears of a write that fails after the file went to the writer; failures
    // before that are thrown.
    void transmitFile(const QString &filepath, const QString &form,
                      const std::function<void(const QString &)> &failed = {});
    void loadQuickSend(const QString &path, bool notifyExcept = false);
    void saveQuickSend();
    // The label (column 0) or form (column 1) button of a row. Buttons exist only for the
    // rows in view and a few around them; this makes the row's buttons if it has none.
    QToolButton *quickSendButton(int row, int column);
    QString quickSendText(int row, int column) const;   // a button's text, made or not

    // ---- persistence
    void saveSettings();
    void loadSettings();
    void saveLayout();
    void restoreLayout();

    // ---- settings-folder files
    // Saves the settings folder's file `name`: a refused file there is kept aside first, then
    // the file is replaced whole. A failure prints the diagnostic line and is kept in
    // _saveFailures for the user to see.
    void saveConfigFile(const QString &name, const QByteArray &bytes,
                        FileAccess access = FileAccess::AsUmask);
    // The same for a text file, encoded as the settings folder's text files are.
    void saveConfigTextFile(const QString &name, const QString &text);
    // A box that names each file of _saveFailures and why it was not saved, then forgets them.
    void showSaveFailures();
    // Shows a modal warning box (QMessageBox::warning). Tests put something in its place:
    // a modal box waits for a click that never comes.
    static std::function<void(QWidget *parent, const QString &title, const QString &text)>
        warningBox;

    // ---- settings-folder files that could not be read
    // Notes that the file at `path` was refused for `reason`, so that the next save keeps
    // it under a name of its own instead of writing over it, and so that the user is told
    // after the start. Returns what the diagnostic line adds about it (empty when `path`
    // is no regular file, as nothing is then kept).
    QString noteRefusedFile(const QString &path, const QString &reason);
    // Before a save over `path`: renames a refused file there out of the way. Throws
    // FileError when it cannot, so that the save does not go over it.
    void keepRefusedFile(const QString &path);
    // The balloon that names each file refused while the window was built, once.
    void showRefusedFilesNotice();

    // ---- fields shared by the groups
    // The port and its workers; the fields after it are views into it.
    PortSession *_session = nullptr;
    SerialPort &serialport;
    ReaderThread *readerThread = nullptr;
    LoopSendThread *loopSendThread = nullptr;
    WriterThread *writerThread = nullptr;
    bool _is_always_on_top = false;
    std::optional<int> _viewMode;
    int _quickSendOptRow = 1;
    bool _is_loop_sending = false;
    bool _is_timestamp = false;
    QWidget *defaultStyleWidget = nullptr;
    QActionGroup *_viewGroup = nullptr;
    QSignalMapper *_signalMapQuickSendOpt = nullptr;
    QSignalMapper *_signalMapQuickSend = nullptr;
    bool _is_loop_mode = false;
    // Refused files not yet kept aside: path, and why it was refused.
    QMap<QString, QString> _refusedFiles;
    // Saves that failed since the close began: the file's name, the failure's text, and
    // whether the file saved before is still in its place.
    struct SaveFailure {
        QString name;
        QString reason;
        bool oldFileKept = false;
    };
    QList<SaveFailure> _saveFailures;
    // What the notice after the start tells, one entry a file; gathered while the
    // window is being built.
    QStringList _startNotice;
    bool _starting = true;

    // The features beside the window.
    CaptureController *captureController = nullptr;
    ReopenController *reopenController = nullptr;
    LinesController *linesController = nullptr;
    FindController *findController = nullptr;
    LogSaveController *logSaveController = nullptr;
    NetworkController *networkController = nullptr;
    AutoResponseController *autoResponseController = nullptr;
    PaceController *paceController = nullptr;
    TextViewController *textViewController = nullptr;
    // Null in a build without the Terminal view (NEROLITH_TERMINAL).
    TerminalController *terminalController = nullptr;
    PlotController *plotController = nullptr;   // none where the build leaves the Plot dock out
    LineViewController *lineViewController = nullptr;

    // header bar
    QPoint _dragPos;
    bool _isDragging = false;
    QString chkbtn_SSTemplate;
    QPushButton *btnPin = nullptr;
    QPushButton *btnMin = nullptr;
    QPushButton *btnMax = nullptr;
    QPushButton *btnExit = nullptr;
    QPushButton *btnRefresh = nullptr;
    Combo *cmbPort = nullptr;
    AnimationSwitchButton *asbtnOpen = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnSaveLog = nullptr;
    QPushButton *btnTimestamp = nullptr;
    QPushButton *btnHold = nullptr;
    QPushButton *btnTogglePortCfgBar = nullptr;
    QPushButton *btnMenu = nullptr;

    // menus
    QMenu *menuMenu = nullptr;
    QMenu *menuView = nullptr;
    QMenu *sendOptMenu = nullptr;
    QAction *actionSend_Hex = nullptr;
    QAction *actionSend_Asc = nullptr;
    QAction *actionSend_AscS = nullptr;
    QAction *actionSend_HF = nullptr;
    QAction *actionSend_AF = nullptr;
    QAction *actionSend_BF = nullptr;

public slots:
    // header bar
    void onMinimize();
    void onMaximize();
    void onAlwaysOnTop();
    void onTogglePortCfgBar();
    // menus
    void onViewChanged();
    void onToggleQckSndPnl();
    void onToggleHexPnl();
    void onVisibleQckSndPnl(bool visible);
    void onVisibleHexPnl(bool visible);
    void onAbout();
    void onAboutQt();
    void onExit();
    // port connection
    void onBaudRateChanged(const QString &text);
    void onDataBitsChanged(const QString &text);
    void onParityChanged(const QString &text);
    void onStopBitsChanged(const QString &text);
    void onRTSCTSChanged(int state);
    void onXonXoffChanged(int state);
    void onOpen(bool state);
    void onReaderExcept(const QString &e);
    // port discovery
    void onRefreshPorts();
    void onPortChanged(const QString &text);
    // receive path
    void onReceive(const QString &chunk);
    void onTimestamp();
    void onClear();
    void onSaveLog();
    // send panel
    void onLoopChanged();
    void onSend();
    void onPeriodTrigger();
    // quick send
    void onQuickSendOptions(int row);
    void onSetSendHex();
    void onSetSendAsc();
    void onSetSendAscS();
    void onSetSendHF();
    void onSetSendAF();
    void onSetSendBF();
    void onQuickSend(int row);
    void openQuickSend();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void saveConfigFile(const QString &name,
                        const std::function<QByteArray(const QString &path)> &content,
                        FileAccess access = FileAccess::AsUmask);
    void setQuickSendForm(SendForm form);
    void scheduleQuickSendButtons();
    void syncQuickSendButtons();
    std::set<int> _quickSendButtonRows;   // the rows that have their buttons now
    bool _quickSendSyncPending = false;
    void showSendFailure(const QString &message);
    QPoint portAnchor() const;
    // The File menu, laid out once the features' controllers exist.
    void buildFileMenu();
};
