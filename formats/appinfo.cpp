/*
 * Fills the program's title and version into a fixed HTML template.
 */
#include "formats/appinfo.h"

namespace appInfo {

const QString &aboutme()
{
    // Built on the first call and then kept, so the returned reference outlives the call; the
    // two-argument arg() fills both markers in one pass.
    static const QString text =
        QStringLiteral("<p>%1 %2<br>Copyright &copy; 2026 the Nerolith developers</p>"
                       "<p><a href=\"https://nerolith.org/\">Home page</a><br>"
                       "<a href=\"https://nerolith.org/download/\">Downloads</a></p>"
                       "<p>Nerolith is free software under the GNU General Public License, "
                       "version 3; see the file LICENSE for the full terms.</p>")
            .arg(title, version);
    return text;
}

} // namespace appInfo
