/*
 * Shows the control lines as two toggles and four indicators, all drawn from a few stored values:
 * the levels, whether they are known, whether the port is open, why it may have no lines, and who
 * drives RTS. Each setter changes its part of these and ends in refresh(), which works out the
 * enabled state, checks, colours and tooltips from them alone. setOpen() wipes what showLines()
 * and setUnavailable() stored, so it has to come before them. A click changes nothing here: it
 * leaves as a signal, and the toggle moves once showLines() brings the new level.
 */
#include "widgets/linesbar.h"

#include <iterator>

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVariant>

namespace {

// Outputs are framed in the toggles' blue, inputs lit in green, so that what the program
// drives and what the device drives do not look alike.
const char kStyle[] =
    "QToolButton { background-color: transparent; color: #202020; border: 1px solid #0072bb;"
    " border-radius: 3px; padding: 0px 4px; font-size: 8pt; }"
    "QToolButton:hover { background-color: #c7eaf3; }"
    "QToolButton:checked { background-color: #0072bb; color: #ffffff; }"
    "QToolButton:disabled { background-color: transparent; color: #6f8f97; border-color: #8fb3bc; }"
    "QToolButton:checked:disabled { background-color: #8fb3bc; color: #eef6f8; }"
    "QLabel { background-color: transparent; color: #202020; border: 1px solid #5a8a96;"
    " border-radius: 3px; padding: 0px 4px; font-size: 8pt; }"
    "QLabel[lit=\"true\"] { background-color: #1e9c4a; border-color: #1e9c4a; color: #ffffff; }"
    "QLabel:disabled { color: #6f8f97; border-color: #8fb3bc; }"
    "QLabel[lit=\"true\"]:disabled { background-color: #9cc9ab; color: #eef6f8; }";

// The short name is the caption and also the tail of the object name, as in btnDTR or lblCTS; the
// long one goes into the tooltips.
struct Names {
    const char *shortName, *longName;
};
constexpr Names kDtr{"DTR", "Data Terminal Ready"};
constexpr Names kRts{"RTS", "Request To Send"};
// The constructor's indicators array and refresh()'s levels and labels arrays are matched to this
// one by index, so a change of order or number here has to be made in all of them.
constexpr Names kInputs[] = {{"CTS", "Clear To Send"},
                             {"DSR", "Data Set Ready"},
                             {"DCD", "Data Carrier Detect"},
                             {"RI", "Ring Indicator"}};

QString longName(const Names &n) { return QString::fromLatin1(n.longName); }

} // namespace

LinesBar::LinesBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("linesBar"));
    setStyleSheet(QString::fromLatin1(kStyle));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(4);

    auto makeToggle = [this, layout](const Names &n) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btn") + QLatin1String(n.shortName));
        button->setText(QLatin1String(n.shortName));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        return button;
    };
    btnDTR = makeToggle(kDtr);
    btnRTS = makeToggle(kRts);
    // A click flips a checkable button by itself; the bar shows the line as it is told
    // instead, which is the level asked for only once the port has taken it.
    connect(btnDTR, &QToolButton::clicked, this, [this] {
        // The level asked for comes from _lines, not from the button, which the click has already
        // flipped. With DTR set, the click unchecks the button, dtrRequested(false) goes out, and
        // refresh() checks it again unless a slot has called showLines() with the new level
        // meanwhile.
        emit dtrRequested(!_lines.dtr);
        refresh();
    });
    connect(btnRTS, &QToolButton::clicked, this, [this] {
        emit rtsRequested(!_lines.rts);
        refresh();
    });
    layout->addSpacing(6);

    QLabel **indicators[] = {&lblCTS, &lblDSR, &lblDCD, &lblRI};
    for (size_t i = 0; i < std::size(kInputs); ++i) {
        auto *label = new QLabel(QLatin1String(kInputs[i].shortName), this);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(kInputs[i].shortName));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        *indicators[i] = label;
    }
    // Comes last because refresh() uses both buttons and all four labels without a null check.
    refresh();
}

// Opening and closing both forget the levels and the reason for having none, so nothing of one
// port shows on the next. The flow control flag is kept.
void LinesBar::setOpen(bool open)
{
    _open = open;
    _known = false;
    _lines = ModemLines();
    _unavailable.clear();
    refresh();
}

void LinesBar::showLines(const ModemLines &lines)
{
    _lines = lines;
    _known = true;
    refresh();
}

void LinesBar::setUnavailable(const QString &why)
{
    // An empty _unavailable means that there may be lines, so an empty reason gets a text of its
    // own; without it refresh() would leave the toggles enabled.
    _unavailable = why.isEmpty() ? QStringLiteral("the port has no modem lines") : why;
    _known = false;
    _lines = ModemLines();
    refresh();
}

void LinesBar::setRtsFlowControl(bool on)
{
    _rtsFlowControl = on;
    refresh();
}

bool LinesBar::isLit(const QLabel *indicator) const { return indicator->property("lit").toBool(); }

void LinesBar::refresh()
{
    const bool available = _open && _unavailable.isEmpty();
    // The port's own words go to the diagnostic line (LinesController), not here.
    const QString notAvailable = QStringLiteral("%1: not available on this port");
    const QString closed = QStringLiteral("%1: the port is closed");

    // A closed port is named before a missing set of lines, and `open` is used only when neither
    // applies.
    auto tip = [&](const Names &n, const QString &open) {
        if (!_open)
            return closed.arg(longName(n));
        if (!_unavailable.isEmpty())
            return notAvailable.arg(longName(n));
        return open;
    };

    btnDTR->setEnabled(available);
    // Unknown levels show as unchecked. setChecked() does not emit clicked(), so showing a level
    // never asks for one.
    btnDTR->setChecked(_known && _lines.dtr);
    btnDTR->setToolTip(tip(kDtr, QStringLiteral("Data Terminal Ready: click to set or clear, "
                                               "right-click to pulse")));
    // The driver raises and drops RTS by itself under RTS/CTS flow control; a click would
    // fight it.
    btnRTS->setEnabled(available && !_rtsFlowControl);
    btnRTS->setChecked(_known && _lines.rts);
    btnRTS->setToolTip(tip(kRts, _rtsFlowControl
                                     ? QStringLiteral("Request To Send: driven by the port's "
                                                      "driver under RTS/CTS flow control")
                                     : QStringLiteral("Request To Send: click to set or clear, "
                                                      "right-click to pulse")));

    const bool levels[] = {_lines.cts, _lines.dsr, _lines.dcd, _lines.ri};
    QLabel *labels[] = {lblCTS, lblDSR, lblDCD, lblRI};
    for (size_t i = 0; i < std::size(labels); ++i) {
        QLabel *label = labels[i];
        label->setEnabled(available);
        const bool lit = _known && levels[i];
        label->setToolTip(tip(kInputs[i], longName(kInputs[i])
                                              + (lit ? QStringLiteral(": asserted")
                                                     : QStringLiteral(": not asserted"))));
        // Only a change is polished. A property that was never set reads as false, so a label that
        // has not been lit yet is left alone.
        if (label->property("lit").toBool() != lit) {
            label->setProperty("lit", lit);
            // A style sheet looks at a property only when the widget is polished anew.
            label->style()->unpolish(label);
            label->style()->polish(label);
        }
    }
}
