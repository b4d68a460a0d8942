#pragma once
// Style sheets of the window: the theme, the Quick Send dock, the toggle buttons and the
// header bar's buttons; the editor font.

#include <QString>

// The font of the output pane and the send box, at 9 points.
#ifdef Q_OS_WIN
inline const QString EDITOR_FONT = QStringLiteral("Consolas");
#else
inline const QString EDITOR_FONT = QStringLiteral("Monospace");
#endif

namespace theme {

// The theme with its colours and font filled in.
QString themeStyleSheet();
QString quickSendDockStyleSheet();

// The toggle-button template; fill with toggleButtonStyle().
QString toggleButtonTemplate();
QString toggleButtonStyle(const QString &templ, bool on);

QString roundedToolStyle(bool withoutMenuIndicator = false);
QString refreshStyle();
QString pinStyle();
QString minimizeStyle();
QString maximizeStyle();
QString restoreStyle();
QString closeStyle();

// btnSend while a loop send runs, and after it.
QString sendRunningStyle();
QString sendIdleStyle();

} // namespace theme
