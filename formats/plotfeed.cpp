/*
 * Passes each finished line from splitter to picker to store; a line without numbers is handed on
 * too.
 */
#include "formats/plotfeed.h"

void PlotFeed::addBytes(const QByteArray &bytes, qint64 timeMs)
{
    _splitter.feed(bytes, [this, timeMs](const char *line, int size) { addLine(line, size, timeMs); });
}

void PlotFeed::addLine(const char *line, int size, qint64 timeMs)
{
    ++_lines;
    _picker.pick(line, size, _values);
    _store.addRow(timeMs, _values);
}
