#pragma once
// What the plot is fed: received bytes cut into lines (LineSplitter), each line's numbers
// picked out (SamplePicker) and kept as a row of samples (SampleStore).

#include <vector>

#include <QByteArray>

#include "formats/linesplitter.h"
#include "formats/samplepicker.h"
#include "formats/samplestore.h"

class PlotFeed {
public:
    // A received chunk, at `timeMs` (milliseconds since the epoch): every line it ends.
    void addBytes(const QByteArray &bytes, qint64 timeMs);
    // One line, without its line end, as a framing of the received text gives it.
    void addLine(const char *line, int size, qint64 timeMs);

    // The samples go; a line begun stays the device's, to be ended by the next chunk.
    void clear() { _store.clear(); }
    // The received bytes begin anew: at a line's start, or (`midLine`) anywhere in a line,
    // whose end is then left out (see LineSplitter::skipToLineEnd).
    void restartLines(bool midLine) { midLine ? _splitter.skipToLineEnd() : _splitter.reset(); }

    SamplePicker &picker() { return _picker; }
    const SamplePicker &picker() const { return _picker; }
    SampleStore &store() { return _store; }
    const SampleStore &store() const { return _store; }
    qint64 lines() const { return _lines; }
    qint64 droppedLines() const { return _splitter.droppedLines(); }

private:
    LineSplitter _splitter;
    SamplePicker _picker;
    SampleStore _store;
    std::vector<PickedValue> _values;
    qint64 _lines = 0;
};
