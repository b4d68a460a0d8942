#include "formats/viewmode.h"

std::optional<ViewMode> viewModeFromText(const QString &text)
{
    // In this order: "Ascii UPPERCASE" is the text view.
    static const struct {
        const char *word;
        ViewMode mode;
    } words[] = {
        {"Ascii", VIEWMODE_ASCII},
        {"lowercase", VIEWMODE_HEX_LOWERCASE},
        {"UPPERCASE", VIEWMODE_HEX_UPPERCASE},
        // Only after the described three: "Ascii Hex Dump" stays the text view.
        {"Hex Dump", VIEWMODE_HEX_DUMP},
        {"Terminal", VIEWMODE_TERMINAL},
    };
    for (const auto &w : words) {
        if (text.contains(QLatin1String(w.word)))
            return w.mode;
    }
    return std::nullopt;
}
