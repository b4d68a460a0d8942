#include "formats/layoutfile.h"

#include <QDataStream>

#include "formats/errors.h"
#include "formats/statecheck.h"

namespace {

constexpr QDataStream::Version LAYOUT_STREAM_VERSION = QDataStream::Qt_5_15;

} // namespace

QByteArray writeLayoutFile(const LayoutBlobs &layout)
{
    QByteArray content;
    QDataStream out(&content, QIODevice::WriteOnly);
    out.setVersion(LAYOUT_STREAM_VERSION);
    out << layout.geometry << layout.state;
    return content;
}

LayoutBlobs readLayoutPair(const QByteArray &content)
{
    QDataStream in(content);
    in.setVersion(LAYOUT_STREAM_VERSION);
    LayoutBlobs layout;
    in >> layout.geometry >> layout.state;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw ValueError(QStringLiteral("the layout data does not hold exactly two byte arrays"));
    return layout;
}

LayoutBlobs readLayoutFile(const QByteArray &content, int stateVersion)
{
    LayoutBlobs layout = readLayoutPair(content);
    // Qt trusts the counts and indexes in a state blob; a damaged one could crash it or
    // keep it busy for minutes.
    checkMainWindowState(layout.state, stateVersion);
    return layout;
}
