#pragma once
// Values that several parts of the program share.

#include <QString>

#ifdef Q_OS_WIN
inline const QString EDITOR_FONT = QStringLiteral("Consolas");
#else
inline const QString EDITOR_FONT = QStringLiteral("Monospace");
#endif

// Settings folder file names.
inline const QString SETTINGS_FILE = QStringLiteral("Nerolith.xml");
inline const QString QUICKSEND_FILE = QStringLiteral("QuickSend.csv");
inline const QString LAYOUT_FILE = QStringLiteral("UILayout.dat");
inline const QString SEND_HISTORY_FILE = QStringLiteral("SendHistory.txt");
inline const QString ERROR_LOG_FILE = QStringLiteral("error.log");

// Every balloon notice of the window stays this long unless clicked away.
constexpr int BALLOON_TIMEOUT_MS = 5000;
