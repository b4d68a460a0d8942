#pragma once
// Network ports on the window's side: the switch while a connection is being made, the
// outcome of the connection (the port shown open, or the balloon of the failure), the
// line settings greyed where the server does not take them, with a note in the status
// bar, a refusal of the server in a balloon, and the last addresses opened, which the
// port box lists after the local ports. The session connects on its worker.

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ElidedLabel;
class MainWindow;
class PortSession;
class QWidget;
struct SettingsValues;

class NetworkController : public QObject {
    Q_OBJECT
public:
    // How many addresses the port box remembers.
    static constexpr int RECENT = 5;

    NetworkController(PortSession *session, MainWindow *window, QObject *parent);

    void load(const SettingsValues &v);
    void save(SettingsValues &v) const;
    // The addresses opened last, the latest first.
    QStringList recentAddresses() const { return _recent; }

    // The window shows the port open or closed: the line settings follow the port's kind.
    void setPortOpen(bool open);
    // The switch and the status bar while a connection is under way.
    void showConnecting(const QString &port);

    ElidedLabel *lblNetwork = nullptr;

private:
    void onOpened();
    void onOpenFailed(const QString &text);
    void onRefused(const QString &text);
    void endConnecting();
    void greyLineSettings(const QString &why);
    void remember(const QString &address);

    PortSession *_session;
    MainWindow *_window;
    QStringList _recent;
    QList<QWidget *> _lineSettings;
    QStringList _toolTips;   // of the line settings before they were greyed
    bool _greyed = false;
    QColor _switchOn;
};
