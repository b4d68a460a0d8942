#pragma once
// The settings document: the element tree of Nerolith.xml built into the file's text, and
// read back from it by a reader that refuses entity declarations and external references.

#include <QString>

struct SettingsValues {
    QString port, baudrate, databits, parity, stopbits, rtscts, xonxoff, receiveView, sendText;
    // Contents/Send/LineEnding, after the value: written only when not empty.
    QString sendLineEnding;
    // GUISettings/ControlLines/{DTRAtOpen,RTSAtOpen,PulseMs,BreakMs}, after View: each
    // written only when not empty, which stands for its default.
    QString dtrAtOpen, rtsAtOpen, pulseMs, breakMs;
    // Capture/Last/Folder and Form ("text" or "raw"): the last capture's folder and form.
    // Capture/EveryPort/Enabled ("on") and Folder: a capture file for every port opened.
    // Written only when not empty.
    QString captureFolder, captureForm, captureEveryPort, captureEveryPortFolder;
    // GUISettings/PortConfig/reopen, "on" to reopen a port whose device returns: written
    // only when not empty.
    QString reopen;
    // GUISettings/PortConfig/RecentAddresses: the network addresses opened last, the
    // latest first, separated by spaces; written only when not empty.
    QString recentAddresses;
    // GUISettings/Pace/{Mode,CharacterMs,LineMs,Prompt,TimeoutMs}: how sends are paced
    // ("none", "character", "line", "prompt") and the values of each; written only when
    // not empty, which stands for its default.
    QString paceMode, paceCharacterMs, paceLineMs, pacePrompt, paceTimeoutMs;
    // GUISettings/View/TextEncoding ("UTF-8") and ColourCodes ("on"), after ReceiveView;
    // GUISettings/Terminal/Enter ("LF", "CR LF"), Backspace ("BS"), LocalEcho ("on"),
    // Scrollback and PasteDelayMs (numbers): the Terminal view's keys and buffer. Each
    // written only when not empty, which stands for its default.
    QString textEncoding, colourCodes;
    QString terminalEnter, terminalBackspace, terminalLocalEcho, terminalScrollback,
        terminalPasteDelayMs;
    // GUISettings/Plot/{Mode,Pattern,XAxis,SampleLimit}: "Pattern" when the plot takes its
    // numbers by a pattern, the pattern, "Time" for an x axis of receive times, the samples
    // kept per series. Each written only when not empty, which stands for its default.
    QString plotMode, plotPattern, plotXAxis, plotSampleLimit;
    // GUISettings/View/NewLineAt ("lf", "bytes:0D0A", "pause:20"; formats/newline), TimeForm
    // ("open", "previous", "send"; formats/timestamp) and HexDumpCase ("lower"), after
    // ReceiveView: each written only when not empty, which stands for its default.
    QString newLineAt, timeForm, hexDumpCase;
};

// The values a reader gives for elements that are missing from the document.
SettingsValues defaultSettingsValues();

// The whole file text with LF line ends: the declaration line, then the tree indented by
// two spaces a level, each leaf's text on its tag's line, "<x></x>" for an empty value.
// Throws ValueError when a value holds a character that XML 1.0 cannot carry (a control
// character other than tab, line feed and carriage return, a lone surrogate, U+FFFE,
// U+FFFF), or when `rootName` is not an XML name.
QString buildSettingsXml(const QString &rootName, const SettingsValues &v);

// Reads the values by their paths below the root element, whatever the root is named. A
// missing element gives its default, an element without text the empty string; values
// are not trimmed. `text` is already decoded: the encoding named in its declaration is
// ignored. Throws ValueError when the text is not well-formed XML or has a document type
// declaration (so no entity can be declared and nothing external is referred to).
SettingsValues parseSettingsXml(const QString &text);
