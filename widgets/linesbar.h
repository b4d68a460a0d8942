#pragma once
// The control lines in the status bar: DTR and RTS as toggles that show the level the
// port drives, CTS, DSR, DCD and RI as indicators lit while the device asserts them.
// Greyed while the port is closed; the toggles are disabled, and every tooltip says why,
// on a port without lines and, for RTS, while the driver owns it (RTS/CTS flow control).
// The bar only shows: a click asks for a level through a signal, and the bar shows what
// it is told the lines are.

#include <QWidget>

#include "formats/modemlines.h"

class QLabel;
class QToolButton;

class LinesBar : public QWidget {
    Q_OBJECT
public:
    explicit LinesBar(QWidget *parent = nullptr);

    // Closed: greyed, nothing lit, nothing to click. Open: the lines are not known until
    // showLines().
    void setOpen(bool open);
    void showLines(const ModemLines &lines);
    // The port has no lines to show or set, which the tooltips say; `why` is the port's
    // own text, kept for the record.
    void setUnavailable(const QString &why);
    void setRtsFlowControl(bool on);

    bool isLit(const QLabel *indicator) const;
    const ModemLines &lines() const { return _lines; }

    QToolButton *btnDTR = nullptr;
    QToolButton *btnRTS = nullptr;
    QLabel *lblCTS = nullptr;
    QLabel *lblDSR = nullptr;
    QLabel *lblDCD = nullptr;
    QLabel *lblRI = nullptr;

signals:
    // The user asks for the line at this level.
    void dtrRequested(bool on);
    void rtsRequested(bool on);

private:
    void refresh();

    ModemLines _lines;
    bool _open = false;
    bool _known = false;
    bool _rtsFlowControl = false;
    QString _unavailable;   // why the port has no lines; empty while it may have them
};
