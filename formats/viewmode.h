#pragma once
// How received bytes are shown in the output pane, and the rule that reads a mode from
// the text of a view action (the View menu's choice, the settings file's ReceiveView).

#include <optional>

#include <QString>

enum ViewMode : int {
    VIEWMODE_ASCII = 0,
    VIEWMODE_HEX_LOWERCASE = 1,
    VIEWMODE_HEX_UPPERCASE = 2,
    // Rows of offset, sixteen pairs and their ASCII (formats/hexdump), in the letter case
    // of the hexadecimal view chosen last.
    VIEWMODE_HEX_DUMP = 3,
    // The received bytes go to a terminal emulator as they are, and keys to the device.
    VIEWMODE_TERMINAL = 4,
};

// The mode of the first word found in `text`: "Ascii", then "lowercase", then
// "UPPERCASE", case included, then the texts of the views added since ("Hex Dump",
// "Terminal"); none when it holds none of them.
std::optional<ViewMode> viewModeFromText(const QString &text);
