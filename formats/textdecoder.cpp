#include "formats/textdecoder.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "formats/chunkformat.h"

// One piece being decoded: the escape reader hands it the text between the sequences.
class TextDecoder::Reading : public AnsiReader::Listener {
public:
    Reading(TextDecoder &decoder, size_t size) : _d(decoder)
    {
        // Neither UTF-8 nor an escape yields more UTF-16 units than it has bytes, counting
        // the bytes kept from the last piece.
        if (size > size_t(std::numeric_limits<int>::max()) - 4)
            throw std::length_error("piece too large to decode");
        _result.text = QString(int(size) + _d._utf8.held(), Qt::Uninitialized);
        _begin = _out = _result.text.data();
        _color = _d._options.colourCodes ? _d._ansi.foregroundColor(_d._options.defaultColor)
                                         : _d._options.defaultColor;
    }

    void text(const unsigned char *p, const unsigned char *end) override
    {
        markColor();
        if (!_d._options.escapes) {
            put(p, end);
            return;
        }
        while (p < end) {
            const auto *backslash =
                static_cast<const unsigned char *>(std::memchr(p, '\\', size_t(end - p)));
            put(p, backslash ? backslash : end);
            if (!backslash)
                return;
            // A backslash cannot go on a UTF-8 character: what was begun shows as it is.
            _d._utf8.flush(_out);
            p = decodeTextViewEscape(backslash + 1, end, _out);
        }
    }

    // A sequence cannot go on a UTF-8 character either.
    void sequence() override { flushHeld(); }

    void styleChanged() override
    {
        _color = _d._ansi.foregroundColor(_d._options.defaultColor);
    }

    // The bytes kept of a cut-off character, shown as they are.
    void flushHeld()
    {
        if (_d._utf8.held() == 0)
            return;
        markColor();
        _d._utf8.flush(_out);
    }

    Text finish()
    {
        QString &text = _result.text;
        int size = int(_out - _begin);
        if (_d._options.logText)
            size = logText(_begin, size);
        text.truncate(size);
        normalize(_result.runs, size);
        return std::move(_result);
    }

private:
    void put(const unsigned char *p, const unsigned char *end)
    {
        if (_d._options.encoding == TextEncoding::Utf8) {
            _d._utf8.decode(p, end, _out);
        } else {
            while (p < end)
                *_out++ = QChar(ushort(*p++));
        }
    }

    // A run begins where text of another colour than the last run's is written.
    void markColor()
    {
        QVector<ColorRun> &runs = _result.runs;
        if (runs.isEmpty() || runs.last().color != _color)
            runs.append({int(_out - _begin), _color});
    }

    // Leaves out the control characters but tab, line feed and carriage return, and makes
    // each line break one line feed, moving the runs' starts with the text; returns the
    // new size.
    int logText(QChar *text, int size)
    {
        QVector<ColorRun> &runs = _result.runs;
        int kept = 0;
        int run = 0;
        bool &afterCr = _d._afterCr;
        for (int i = 0; i < size; ++i) {
            while (run < runs.size() && runs[run].start == i)
                runs[run++].start = kept;
            const ushort u = text[i].unicode();
            if (u == '\n' && afterCr) {
                afterCr = false;   // the line feed of a CR LF, whose CR was the break
                continue;
            }
            afterCr = u == '\r';
            if (u == '\r' || u == '\n')
                text[kept++] = QLatin1Char('\n');
            else if (u == '\t' || (u >= 0x20 && u != 0x7F))
                text[kept++] = text[i];
        }
        while (run < runs.size())
            runs[run++].start = kept;
        return kept;
    }

    // Of runs that begin at one place the last counts, runs without text after them go,
    // and a run of the colour before it is no run.
    static void normalize(QVector<ColorRun> &runs, int size)
    {
        QVector<ColorRun> kept;
        for (const ColorRun &r : runs) {
            if (r.start >= size)
                break;
            if (!kept.isEmpty() && kept.last().start == r.start)
                kept.last().color = r.color;
            else
                kept.append(r);
            if (kept.size() > 1 && kept[kept.size() - 2].color == kept.last().color)
                kept.removeLast();
        }
        runs = kept;
    }

    TextDecoder &_d;
    Text _result;
    QChar *_begin = nullptr;
    QChar *_out = nullptr;
    std::uint32_t _color = 0;
};

TextDecoder::Text TextDecoder::decode(const char *data, size_t size)
{
    Reading reading(*this, size);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    if (_options.colourCodes) {
        _ansi.read(bytes, size, reading);
    } else if (size > 0) {
        reading.text(bytes, bytes + size);
    }
    return reading.finish();
}

TextDecoder::Text TextDecoder::flush()
{
    Reading reading(*this, 0);
    reading.flushHeld();
    return reading.finish();
}

void TextDecoder::reset()
{
    _ansi.reset();
    _utf8.reset();
    _afterCr = false;
}
