#pragma once
// Received bytes read as UTF-8, a piece at a time: a character whose bytes arrive in two
// pieces is still one character, and a byte that is no part of a well-formed sequence
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) shows as the
// Latin-1 character of its value, so that every byte received is seen and counts as one.

#include <QChar>

class Utf8Decoder {
public:
    // Writes the characters of the bytes from `p` to `end` at `out` and moves `out` past
    // them. A sequence cut off by `end` is kept for the next call. At most one UTF-16
    // unit a byte is written, counting the bytes kept from before.
    void decode(const unsigned char *p, const unsigned char *end, QChar *&out);
    // The bytes kept of a cut-off sequence, as Latin-1 characters: when what follows can no
    // longer finish it (the stream has paused, an escape sequence comes between).
    void flush(QChar *&out);
    // How many bytes are kept for the next piece (0 to 3).
    int held() const { return _heldSize; }
    void reset() { _heldSize = 0; }

private:
    unsigned char _held[4] = {};   // a whole sequence while it is finished
    int _heldSize = 0;
};
