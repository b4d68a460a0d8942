#pragma once
// Capture to a file while receiving, on the window's side: the menu entries, the dialogs,
// the status bar's field, the failure balloons and what the settings file keeps of it.
// The capture itself belongs to the port session.

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "session/capture.h"

class PortSession;
class QAction;
class QFileDialog;
class ElidedLabel;
class QComboBox;
class QLabel;
class QStatusBar;
class QTimer;
class QWidget;
struct SettingsValues;

class CaptureController : public QObject {
    Q_OBJECT
public:
    // Balloons point at `pane`; dialogs are parented to `dialogParent`; while no port is
    // open, the file name suggested names the port in `portBox`.
    CaptureController(PortSession *session, QWidget *pane, QStatusBar *statusbar,
                      QComboBox *portBox, QWidget *dialogParent, QObject *parent);

    // The File menu's entries, in order.
    QList<QAction *> menuEntries() const;

    // Starts capturing to `path`, appending when it exists (or replacing it with
    // `replace`), and remembers its folder and form. A file that cannot be opened is shown
    // in a balloon and printed as the diagnostic line; false then.
    bool startCapture(const QString &path, CaptureForm form, bool replace = false);
    void onCaptureToFile();
    void onStopCapture();
    void onCaptureEveryPort(bool checked);

    void load(const SettingsValues &v);
    void save(SettingsValues &v) const;

    // The dialogs. Tests put something in their place: a modal dialog waits for an answer
    // that never comes.
    struct CaptureChoice {
        QString path;
        CaptureForm form = CaptureForm::Text;
    };
    static std::function<std::optional<CaptureChoice>(QWidget *parent, const QString &suggested,
                                                      CaptureForm form)>
        askCaptureFile;
    // What to do with a file that exists.
    enum class Existing { Append, Replace, Cancel };
    static std::function<Existing(QWidget *parent, const QString &path)> askExisting;
    // The file dialog that askCaptureFile shows, with the form as two choices under the
    // name, and the choice it holds.
    static QFileDialog *makeCaptureFileDialog(QWidget *parent, const QString &suggested,
                                              CaptureForm form);
    static CaptureChoice captureChoiceOf(const QFileDialog *dialog);
    static std::function<QString(QWidget *parent, const QString &folder)> askCaptureFolder;

    QAction *actionCapture = nullptr;
    QAction *actionStop_Capture = nullptr;
    QAction *actionCapture_Every_Port = nullptr;
    ElidedLabel *lblCapture = nullptr;

private:
    void updateCaptureStatus();
    void onCaptureFailed(const QString &message);
    void showBalloon(const QString &title, const QString &message);

    PortSession *_session;
    QWidget *_pane;
    QComboBox *_portBox;
    QWidget *_dialogParent;
    QTimer *_statusTimer = nullptr;
    // The last capture's folder and form, offered by the next one.
    QString _captureFolder;
    CaptureForm _captureForm = CaptureForm::Text;
};
