/*
 * Builds Qt style sheets as strings; nothing here applies them to a widget. The theme is one long
 * template whose placeholder words are swapped for colours and a font, while the smaller button
 * sheets are mostly put together from rest, hover and pressed declarations by the helpers in the
 * unnamed namespace. The toggle sheet takes two steps: fetch its template, then fill it for on or
 * off. No function keeps state, so call order is free. Several colours are repeated as literals,
 * so a palette change touches more than one place.
 */
#include "mainwindow/theme.h"

#include <utility>

#include <QStringList>

namespace theme {

namespace {

// Bare words such as BackgroundColor are placeholders, not valid colours, until themeStyleSheet()
// fills them. The images are Qt resource paths, which load only once the resources holding them
// are registered. Some sizes depend on each other: the scroll bars keep a 20px margin at both ends
// because their arrow buttons are 20px long and sit in that margin. An open combo box goes from
// 1px top and 3px left padding to 3px and 4px, which moves its text down and right.
const char *const THEME_TEMPLATE = R"(
QWidget { background-color: BackgroundColor; outline: none; }
QToolBar { border: none; }
QLabel { color: TextColor; font-size: 9pt; font-family: "UIFont"; }
QComboBox { color: TextColor; font-size: 9pt; font-family: "UIFont"; border: none; padding: 1px 1px 1px 3px; }
QComboBox:editable { background: white; }
QComboBox:!editable, QComboBox::drop-down:editable { background: #62c7e0; }
QComboBox:!editable:hover, QComboBox::drop-down:editable:hover { background: #c7eaf3; }
QComboBox:!editable:pressed, QComboBox::drop-down:editable:pressed { background: #35b6d7; }
QComboBox:!editable:disabled, QComboBox::drop-down:editable:disabled { background: #c0c0c0; }
QComboBox:on { padding-top: 3px; padding-left: 4px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 16px; border: none; }
QComboBox::down-arrow { image: url(:/downarrow.png); }
QComboBox::down-arrow:on { image: url(:/uparrow.png); }
QComboBox QAbstractItemView { background: white; }
QSpinBox { border: none; background: white; color: TextColor; font-size: 9pt; font-family: "UIFont"; }
QSpinBox::up-button { image: url(:/uparrow.png); height: 12px; }
QSpinBox::down-button { image: url(:/downarrow.png); height: 12px; }
QSpinBox::up-button, QSpinBox::down-button { background: #62c7e0; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #c7eaf3; }
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed { background: #35b6d7; }
QSpinBox::up-button:disabled, QSpinBox::up-button:off, QSpinBox::down-button:disabled, QSpinBox::down-button:off { background: #c0c0c0; }
QSpinBox:disabled { background: #e0e0e0; }
QCheckBox { color: TextColor; spacing: 5px; font-size: 9pt; font-family: "UIFont"; }
QCheckBox::indicator:unchecked { image: url(:/checkbox_unchecked.png); }
QCheckBox::indicator:unchecked:hover { image: url(:/checkbox_unchecked_hover.png); }
QCheckBox::indicator:unchecked:pressed { image: url(:/checkbox_unchecked_pressed.png); }
QCheckBox::indicator:checked { image: url(:/checkbox_checked.png); }
QCheckBox::indicator:checked:hover { image: url(:/checkbox_checked_hover.png); }
QCheckBox::indicator:checked:pressed { image: url(:/checkbox_checked_pressed.png); }
QRadioButton { color: TextColor; spacing: 4px; font-size: 9pt; font-family: "UIFont"; }
QRadioButton::indicator:unchecked { image: url(:/radiobutton_unchecked.png); }
QRadioButton::indicator:unchecked:hover { image: url(:/radiobutton_unchecked_hover.png); }
QRadioButton::indicator:unchecked:pressed { image: url(:/radiobutton_unchecked_pressed.png); }
QRadioButton::indicator:checked { image: url(:/radiobutton_checked.png); }
QRadioButton::indicator:checked:hover { image: url(:/radiobutton_checked_hover.png); }
QRadioButton::indicator:checked:pressed { image: url(:/radiobutton_checked_pressed.png); }
QScrollBar:horizontal { background-color: BackgroundColor; border: none; height: 15px; margin: 0px 20px 0 20px; }
QScrollBar::handle:horizontal { background: ScrollBar_Handle; min-width: 20px; }
QScrollBar::add-line:horizontal { image: url(:/rightarrow.png); border: none; background: ScrollBar_Line; width: 20px; subcontrol-position: right; subcontrol-origin: margin; }
QScrollBar::sub-line:horizontal { image: url(:/leftarrow.png); border: none; background: ScrollBar_Line; width: 20px; subcontrol-position: left; subcontrol-origin: margin; }
QScrollBar:vertical { background-color: BackgroundColor; border: none; width: 15px; margin: 20px 0px 20px 0px; }
QScrollBar::handle:vertical { background: ScrollBar_Handle; min-height: 20px; }
QScrollBar::add-line:vertical { image: url(:/downarrow.png); border: none; background: ScrollBar_Line; height: 20px; subcontrol-position: bottom; subcontrol-origin: margin; }
QScrollBar::sub-line:vertical { image: url(:/uparrow.png); border: none; background: ScrollBar_Line; height: 20px; subcontrol-position: top; subcontrol-origin: margin; }
QTableView { background-color: white; border: 1px solid TableView_Border; color: TextColor; }
QTableView QTableCornerButton::section { border: none; border-right: 1px solid TableView_Border; border-bottom: 1px solid TableView_Border; background-color: TableView_Corner; }
QTableView QWidget { background-color: white; }
QTableView::item:focus { border: 1px red; background-color: transparent; color: TextColor; }
QHeaderView::section { border: none; border-right: 1px solid TableView_Border; border-bottom: 1px solid TableView_Border; padding-left: 2px; padding-right: 2px; color: #444444; background-color: TableView_Header; }
QTextEdit, OutputView { background-color: white; color: TextColor; border-top: none; border-bottom: none; border-left: 2px solid BackgroundColor; border-right: 2px solid BackgroundColor; }
QToolButton, QPushButton { background-color: #30a7b8; border: none; color: #ffffff; font-size: 9pt; font-family: "UIFont"; }
QToolButton:hover, QPushButton:hover { background-color: #51c0d1; }
QToolButton:pressed, QPushButton:pressed { background-color: #3a9ecc; }
QDockWidget { font-size: 9pt; font-family: "UIFont"; color: TextColor; titlebar-close-icon: none; titlebar-normal-icon: none; }
QDockWidget::title { margin: 0; padding: 2px; subcontrol-origin: content; subcontrol-position: right top; text-align: left; background: #67baed; }
QDockWidget::float-button { max-width: 12px; max-height: 12px; background-color: transparent; border: none; image: url(:/restore_inactive.png); }
QDockWidget::float-button:hover { background-color: #227582; image: url(:/restore_active.png); }
QDockWidget::float-button:pressed { padding: 0; background-color: #14464e; image: url(:/restore_active.png); }
QDockWidget::close-button { max-width: 12px; max-height: 12px; background-color: transparent; border: none; image: url(:/close_inactive.png); }
QDockWidget::close-button:hover { background-color: #ea5e00; image: url(:/close_active.png); }
QDockWidget::close-button:pressed { background-color: #994005; image: url(:/close_active.png); padding: 0; }
QSizeGrip { image: url(:/sizegrip.png); width: 16px; height: 16px; }
)";

// Longer names first, so that no placeholder is replaced inside another.
const std::pair<const char *, const char *> THEME_VALUES[] = {
    {"BackgroundColor", "#99d9ea"},  {"TextColor", "#202020"},
    {"ScrollBar_Handle", "#61b9e1"}, {"ScrollBar_Line", "#7ecfe4"},
    {"TableView_Corner", "#8ae6d2"}, {"TableView_Header", "#8ae6d2"},
    {"TableView_Border", "#eeeeee"}, {"UIFont", "Microsoft YaHei UI"},
};

// The order of the rules matters: a pressed button is usually hovered too, both rules are equally
// specific, and Qt then lets the later one win. Hover and pressed override only what they name, so
// a border or radius given in `rest` holds in all three states. The selector is QPushButton alone;
// a QToolButton is not matched.
QString threeStateStyle(const QString &rest, const QString &hover, const QString &pressed)
{
    // The three-argument arg() substitutes in a single pass, so a percent sign inside one of the
    // declarations is not taken for a place marker.
    return QStringLiteral("QPushButton { %1 }\n"
                          "QPushButton:hover { %2 }\n"
                          "QPushButton:pressed { %3 }\n")
        .arg(rest, hover, pressed);
}

QString imageButtonStyle(const QString &inactive, const QString &active, const QString &hover,
                         const QString &pressed)
{
    return threeStateStyle(
        QStringLiteral("background-color: transparent; border: none; image: url(%1);").arg(inactive),
        QStringLiteral("background-color: %1; image: url(%2);").arg(hover, active),
        QStringLiteral("background-color: %1; image: url(%2);").arg(pressed, active));
}

// Covers tool buttons as well as push buttons, unlike threeStateStyle(). The font is written out
// because the UIFont placeholder is replaced only in themeStyleSheet().
QString sendButtonStyle(const QString &bg, const QString &hover, const QString &pressed)
{
    return QStringLiteral(
               "QToolButton, QPushButton { background-color: %1; border: none; color: #ffffff; "
               "font-size: 9pt; font-family: \"Microsoft YaHei UI\"; }\n"
               "QToolButton:hover, QPushButton:hover { background-color: %2; }\n"
               "QToolButton:pressed, QPushButton:pressed { background-color: %3; }\n")
        .arg(bg, hover, pressed);
}

} // namespace

QString themeStyleSheet()
{
    QString sheet = QString::fromLatin1(THEME_TEMPLATE);
    // Plain text replacement over the whole sheet, selectors included, so a new placeholder must
    // not be a word that occurs there for another reason. No value contains a placeholder name, so
    // a later pass leaves earlier results alone: "1px solid TableView_Border" ends as "1px solid
    // #eeeeee".
    for (const auto &[name, value] : THEME_VALUES)
        sheet.replace(QLatin1String(name), QLatin1String(value));
    return sheet;
}

// Sets only backgrounds and font. Border and text colour are left to any other sheet that reaches
// these buttons, such as the theme, whose button rule gives no border and white text.
QString quickSendDockStyleSheet()
{
    return QStringLiteral(
        "QToolButton, QPushButton { background-color: #27b798; font-family: Tahoma; font-size: 8pt; }\n"
        "QToolButton:hover, QPushButton:hover { background-color: #3bd5b4; }\n"
        "QToolButton:pressed, QPushButton:pressed { background-color: #1d8770; }\n");
}

// Not a usable sheet until toggleButtonStyle() has replaced BG and HBG; the pressed colour is
// already final.
QString toggleButtonTemplate()
{
    return QStringLiteral(
        "QPushButton, QToolButton { background-color: BG; border: none; border-radius: 6px; }\n"
        "QPushButton:hover, QToolButton:hover { background-color: HBG; }\n"
        "QPushButton:pressed, QToolButton:pressed { background-color: #b8e5f1; }\n");
}

QString toggleButtonStyle(const QString &templ, bool on)
{
    // Work on a copy, so the caller's template keeps its placeholders and can be filled again for
    // the other state.
    QString sheet = templ;
    // HBG first: "BG" is a part of it.
    sheet.replace(QLatin1String("HBG"), QLatin1String("#51c0d1"));
    // Only the resting background depends on `on`. Had this run first, the hover rule would read
    // "H#0072BB" or "Htransparent", neither of which is a colour.
    sheet.replace(QLatin1String("BG"), on ? QLatin1String("#0072BB") : QLatin1String("transparent"));
    return sheet;
}

QString roundedToolStyle(bool withoutMenuIndicator)
{
    QString sheet = threeStateStyle(
        QStringLiteral("background-color: transparent; border: none; border-radius: 6px;"),
        QStringLiteral("background-color: #51c0d1;"), QStringLiteral("background-color: #b8e5f1;"));
    // A QPushButton with a menu draws a small arrow, its menu-indicator; this rule takes the
    // arrow's image away.
    if (withoutMenuIndicator)
        sheet += QStringLiteral("QPushButton::menu-indicator { image: none; }\n");
    return sheet;
}

// Only the left corners are rounded, by the same 6px as in roundedToolStyle(); the right edge
// stays straight.
QString refreshStyle()
{
    return threeStateStyle(QStringLiteral("background-color: transparent; border: none; "
                                          "border-top-left-radius: 6px; border-bottom-left-radius: 6px;"),
                           QStringLiteral("background-color: #51c0d1;"),
                           QStringLiteral("background-color: #b8e5f1;"));
}

// The colours of roundedToolStyle() with square corners.
QString pinStyle()
{
    return threeStateStyle(QStringLiteral("background-color: transparent; border: none;"),
                           QStringLiteral("background-color: #51c0d1;"),
                           QStringLiteral("background-color: #b8e5f1;"));
}

QString minimizeStyle()
{
    return imageButtonStyle(":/minimize2_inactive.png", ":/minimize2_active.png", "#51c0d1", "#b8e5f1");
}

// Shares its colours with restoreStyle(), so exchanging the two sheets on a button changes just
// the picture.
QString maximizeStyle()
{
    return imageButtonStyle(":/maximize2_inactive.png", ":/maximize2_active.png", "#51c0d1", "#b8e5f1");
}

QString restoreStyle()
{
    return imageButtonStyle(":/restore2_inactive.png", ":/restore2_active.png", "#51c0d1", "#b8e5f1");
}

// Orange tones where the minimize, maximize and restore buttons have blues; the same pair as the
// theme's dock close button.
QString closeStyle()
{
    return imageButtonStyle(":/close2_inactive.png", ":/close2_active.png", "#ea5e00", "#994005");
}

// The resting blue is the one toggleButtonStyle() gives a button that is on.
QString sendRunningStyle() { return sendButtonStyle("#0072BB", "#0088e0", "#015f9b"); }

// These three colours repeat the theme's own rule for tool and push buttons; change both together,
// or an idle send button will stand out.
QString sendIdleStyle() { return sendButtonStyle("#30a7b8", "#51c0d1", "#3a9ecc"); }

} // namespace theme
