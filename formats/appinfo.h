#pragma once
// The program's identity: the window title, the version and the About text.

#include <QString>

namespace appInfo {

inline const QString title = QStringLiteral("Nerolith");
inline const QString version = QStringLiteral(NEROLITH_VERSION);   // the project's version in CMake

// Rich text of the About box: identity, links, licence; each line its own block.
const QString &aboutme();

} // namespace appInfo
