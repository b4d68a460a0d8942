#pragma once
// Received bytes made into the text a view shows, a piece at a time, with the state that
// joins one piece to the next: a UTF-8 character or an escape sequence split between two
// pieces is still one. The choices:
//   - the encoding: Latin-1, one character a byte (the text view's own), or UTF-8, where a
//     byte that is no part of a character still shows as its Latin-1 character;
//   - backslash escapes as the text view reads them (\t, \x41, \N{name}); each piece reads
//     its own, so an escape cut off by a piece's end shows as it stands;
//   - colour codes: escape sequences are left out of the text and their colours (SGR)
//     become colour runs of the text that follows; without them ESC is a character as any
//     other and the text has one colour;
//   - a log's text, as a capture of what a terminal shows wants it: control characters
//     but tab left out, and each line break (CR LF, LF or a lone CR) one line feed, also
//     when CR and LF come in two pieces.

#include <cstddef>

#include <QByteArray>
#include <QString>
#include <QVector>

#include "formats/ansireader.h"
#include "formats/colorrun.h"
#include "formats/textencoding.h"
#include "formats/utf8decoder.h"

class TextDecoder {
public:
    struct Options {
        TextEncoding encoding = TextEncoding::Latin1;
        bool escapes = true;
        bool colourCodes = false;
        bool logText = false;
        std::uint32_t defaultColor = 0xff000000;   // of text no colour code has coloured
    };
    struct Text {
        QString text;
        // The colours of `text`: a run at 0 with the colour of its first character, then
        // one wherever the colour changes; empty when `text` is.
        QVector<ColorRun> runs;
    };

    TextDecoder() = default;
    explicit TextDecoder(const Options &options) : _options(options) {}

    const Options &options() const { return _options; }

    Text decode(const char *data, size_t size);
    Text decode(const QByteArray &bytes) { return decode(bytes.constData(), size_t(bytes.size())); }
    // What is kept for the next piece (the bytes of a cut-off UTF-8 character), as Latin-1
    // characters: for when no next piece is coming to finish it.
    Text flush();
    // The bytes kept for the next piece.
    int held() const { return _utf8.held(); }
    // As new: nothing kept, the default colour.
    void reset();

private:
    class Reading;
    friend class Reading;

    Options _options;
    AnsiReader _ansi;
    Utf8Decoder _utf8;
    bool _afterCr = false;   // the log's last character was a carriage return
};
