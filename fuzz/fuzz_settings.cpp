// The settings file's reader: any text gives values or ValueError, and values it gives
// survive being written and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "formats/csv.h"
#include "formats/errors.h"
#include "formats/settingsdoc.h"

namespace {

bool same(const SettingsValues &a, const SettingsValues &b)
{
    return a.port == b.port && a.baudrate == b.baudrate && a.databits == b.databits &&
           a.parity == b.parity && a.stopbits == b.stopbits && a.rtscts == b.rtscts &&
           a.xonxoff == b.xonxoff && a.receiveView == b.receiveView && a.sendText == b.sendText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = normaliseLineEnds(
        QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    SettingsValues values;
    try {
        values = parseSettingsXml(text);
    } catch (const ValueError &) {
        return 0;
    }
    // The file is read after its line ends were made line feeds.
    const QString written = normaliseLineEnds(buildSettingsXml(QStringLiteral("Nerolith"), values));
    if (!same(parseSettingsXml(written), values))
        std::abort();
    return 0;
}
