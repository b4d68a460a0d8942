#pragma once
// The settings folder: "Settings" beside the executable on Windows, ~/.nerolith elsewhere.

#include <QString>

// The files the program keeps there.
inline const QString SETTINGS_FILE = QStringLiteral("Nerolith.xml");
inline const QString QUICKSEND_FILE = QStringLiteral("QuickSend.csv");
inline const QString LAYOUT_FILE = QStringLiteral("UILayout.dat");
inline const QString SEND_HISTORY_FILE = QStringLiteral("SendHistory.txt");
inline const QString ERROR_LOG_FILE = QStringLiteral("error.log");
inline const QString AUTO_RESPONSE_FILE = QStringLiteral("AutoResponse.csv");

namespace configpath {

// The folder, computed once per run on first use.
const QString &setting_root();

// Computes the folder from the environment: HOME, else the account record (POSIX);
// the executable's real folder (Windows).
QString compute_setting_root();

// Creates the folder and its missing parents. Throws std::runtime_error on failure.
void ensure_root();

// The full path of `file_name` inside the folder, which is made to exist first.
QString get_config_path(const QString &file_name);

} // namespace configpath
