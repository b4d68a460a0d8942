/*
 * Works out where the settings folder lies and makes sure it exists before a path inside it is
 * handed out. get_config_path goes through ensure_root, which creates the folder that setting_root
 * names; that name is kept for the whole process, so a later change of HOME has no effect.
 */
#include "formats/configpath.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <iterator>
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace configpath {

namespace fs = std::filesystem;

QString compute_setting_root()
{
#ifdef Q_OS_WIN
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    const QString exe = QFileInfo(QString::fromWCharArray(buffer, int(n))).canonicalFilePath();
    return QDir(QFileInfo(exe).path()).filePath(QStringLiteral("Settings"));
#else
    QString home = qEnvironmentVariable("HOME");
    // A HOME that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("HOME")) {
        if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
            home = QString::fromLocal8Bit(pw->pw_dir);
    }
    return QDir(home).filePath(QStringLiteral(".nerolith"));
#endif
}

const QString &setting_root()
{
    static const QString root = compute_setting_root();
    return root;
}

void ensure_root()
{
#ifdef Q_OS_WIN
    const fs::path root = setting_root().toStdWString();
#else
    const fs::path root = QFile::encodeName(setting_root()).toStdString();
#endif
    std::error_code ec;
    if (fs::is_directory(root, ec))
        return;
    // Parents are made separately and keep default modes; only the last folder is narrowed to its
    // owner. create_directory returns false for a folder that already exists, which skips the
    // permissions step.
    fs::create_directories(root.parent_path(), ec);
    // The owner's alone, as shells keep their history: the send history holds what was
    // typed at login prompts. An existing folder keeps the modes its user gave it.
    if (!ec && fs::create_directory(root, ec) && !ec)
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
    // A failure to set the permissions also ends here, through ec.
    if (ec || !fs::is_directory(root))
        throw std::runtime_error("Could not create the settings folder " +
                                 setting_root().toStdString() + ": " +
                                 (ec ? ec.message() : std::string("not a folder")));
}

QString get_config_path(const QString &file_name)
{
    ensure_root();
    return QDir(setting_root()).filePath(file_name);
}

} // namespace configpath
