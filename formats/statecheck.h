#pragma once
// A structural check of QMainWindow's state blob (the format Qt 5.15 writes with
// saveState), made before the blob is handed to restoreState. Qt reads dock-area indexes
// and item counts from the blob without bounds: a changed index makes it index outside
// its arrays and a changed count makes it loop for minutes, so a blob from a file must
// pass this check first.

#include <QByteArray>

// Throws ValueError naming the first fault when `state` is not a blob that saveState(version)
// of Qt 5.15 could have written: a wrong marker or version, a dock-area or tool-bar area
// index outside the four areas, a count that the remaining bytes cannot hold, a dock
// widget named twice, nesting deeper than any window builds, or bytes left over.
void checkMainWindowState(const QByteArray &state, int version);
