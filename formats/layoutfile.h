#pragma once
// The window layout file (UILayout.dat, and the built-in :/default_layout.dat): the
// window's geometry blob and state blob, geometry first, in a QDataStream of a fixed
// version and nothing else.

#include <QByteArray>

struct LayoutBlobs {
    QByteArray geometry;
    QByteArray state;
};

// The file's content for the two blobs.
QByteArray writeLayoutFile(const LayoutBlobs &layout);

// The two blobs as stored; throws ValueError unless `content` holds exactly two byte arrays.
LayoutBlobs readLayoutPair(const QByteArray &content);

// The two blobs of a layout file that may be handed to QMainWindow: readLayoutPair, then
// checkMainWindowState of the state blob with the window's state version. Throws
// ValueError naming the first fault.
LayoutBlobs readLayoutFile(const QByteArray &content, int stateVersion);
