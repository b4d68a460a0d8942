// The window state check that stands before QMainWindow::restoreState: any bytes are
// accepted or refused with ValueError, in time linear in their length.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "app/errors.h"
#include "formats/statecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        checkMainWindowState(QByteArray(reinterpret_cast<const char *>(data), int(size)), 0);
    } catch (const ValueError &) {
    }
    return 0;
}
