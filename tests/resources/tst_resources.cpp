// The built-in resource set: every file the program reads is there, at its size, in the
// right colours, and the default layout is a pair of blobs that Qt accepts.

#include "testsupport.h"

#include <QDockWidget>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QScreen>
#include <QSet>
#include <QtEndian>
#include <QToolBar>

#include "formats/layoutfile.h"

namespace {

// One row of the table below. The path also serves as the name of its test row, so it has to be
// unique for a failure to point at one file.
struct BuiltIn {
    const char *path;
    int width;   // 0 for the files that are not single images
    int height;
};

// Feeds builtInFileResolvesAtItsSize_data(), one test row for each entry. An entry with a width
// and height must decode to that size with an alpha channel, while an entry with 0, 0 is checked
// for existence alone.
const BuiltIn builtIns[] = {
    {":/nerolith-icon/nerolith.ico", 0, 0},
    {":/qt_logo_16.ico", 0, 0},
    {":/default_layout.dat", 0, 0},
    {":/pin.png", 24, 24},
    {":/pin_active.png", 24, 24},
    {":/minimize2_inactive.png", 10, 10},
    {":/minimize2_active.png", 10, 10},
    {":/maximize2_inactive.png", 10, 10},
    {":/maximize2_active.png", 10, 10},
    {":/restore2_inactive.png", 10, 10},
    {":/restore2_active.png", 10, 10},
    {":/close2_inactive.png", 10, 10},
    {":/close2_active.png", 10, 10},
    {":/restore_inactive.png", 8, 8},
    {":/restore_active.png", 8, 8},
    {":/close_inactive.png", 8, 8},
    {":/close_active.png", 8, 8},
    {":/refresh.png", 20, 20},
    {":/eraser.png", 20, 20},
    {":/save.png", 20, 20},
    {":/timestamp.png", 20, 20},
    {":/hold.png", 20, 20},
    {":/loop.png", 20, 20},
    {":/up.png", 23, 23},
    {":/down.png", 23, 23},
    {":/menu.png", 20, 20},
    {":/sizegrip.png", 16, 16},
    {":/uparrow.png", 5, 5},
    {":/downarrow.png", 5, 5},
    {":/leftarrow.png", 5, 5},
    {":/rightarrow.png", 5, 5},
    {":/checkbox_unchecked.png", 13, 13},
    {":/checkbox_unchecked_hover.png", 13, 13},
    {":/checkbox_unchecked_pressed.png", 13, 13},
    {":/checkbox_checked.png", 13, 13},
    {":/checkbox_checked_hover.png", 13, 13},
    {":/checkbox_checked_pressed.png", 13, 13},
    {":/radiobutton_unchecked.png", 13, 13},
    {":/radiobutton_unchecked_hover.png", 13, 13},
    {":/radiobutton_unchecked_pressed.png", 13, 13},
    {":/radiobutton_checked.png", 13, 13},
    {":/radiobutton_checked_hover.png", 13, 13},
    {":/radiobutton_checked_pressed.png", 13, 13},
};

// Brings images to one 32-bit format with separate alpha, so that pixel checks don't depend on how
// a file stores its colours. A path that can't be read gives a null image, which passes through
// the conversion still null.
QImage load(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Topmost row of column `x` that is not fully transparent, or -1.
int firstOpaqueRow(const QImage &img, int x)
{
    // Rows count downwards from 0, so a smaller result means higher up in the image. A faint
    // antialiased pixel counts as well, since a non-zero alpha is enough. A null image has height
    // 0 and falls through to -1 without a pixel being read.
    for (int y = 0; y < img.height(); ++y) {
        if (qAlpha(img.pixel(x, y)) != 0)
            return y;
    }
    return -1;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// that one adds. The tests share no state: each loads what it needs from the resources, so they
// can run singly or in another order. Since Q_OBJECT stands in a .cpp file, the .moc include at
// the end is needed for the class to link.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void builtInFileResolvesAtItsSize_data();
    void builtInFileResolvesAtItsSize();
    void programIconOffersEightSizes();
    void qtLogoIsOneSixteenPixelImage();
    void defaultLayoutIsGeometryThenState();
    void defaultLayoutIsAcceptedByMainWindow();
    void pixelHasItsColour_data();
    void pixelHasItsColour();
    void chevronsPointTheirWay();
};

void TestResources::builtInFileResolvesAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // A new table entry is picked up here without further changes. An entry without a size becomes
    // QSize(0, 0), which the test recognises with isEmpty().
    for (const BuiltIn &b : builtIns)
        QTest::newRow(b.path) << QString::fromLatin1(b.path) << QSize(b.width, b.height);
}

void TestResources::builtInFileResolvesAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // This comes before the size test because it is the whole check for entries of size 0, 0.
    QVERIFY2(QFile::exists(path), qPrintable(path));
    if (size.isEmpty())
        return;
    const QImage img(path);
    // A failed check returns from the slot, so the size is compared only for an image that was
    // decoded, and an undecodable file is reported by its path.
    QVERIFY2(!img.isNull(), qPrintable(path));
    QCOMPARE(img.size(), size);
    // Asks whether the image can carry transparency, not whether some pixel is transparent: an
    // ARGB image that is opaque throughout passes.
    QVERIFY(img.hasAlphaChannel());
}

// Walks through the entries of the icon one by one, then compares the set of their widths with the
// expected one. The order of the entries in the file doesn't matter.
void TestResources::programIconOffersEightSizes()
{
    const QString path = QStringLiteral(":/nerolith-icon/nerolith.ico");
    const QSet<int> expected{256, 128, 64, 48, 32, 24, 20, 16};

    QImageReader reader(path);
    // The count is needed beside the set comparison below, because a set hides duplicates: nine
    // images with 16 occurring twice would still give the expected eight sides. Eight images and
    // eight different sides leave no room for a repeat.
    QCOMPARE(reader.imageCount(), 8);
    QSet<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // Selects the entry that the following read() decodes, so the two calls belong together in
        // this order.
        QVERIFY(reader.jumpToImage(i));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        // Once the image is known to be square, its width alone can stand for its size in the set.
        QCOMPARE(img.width(), img.height());
        QVERIFY(img.hasAlphaChannel());
        // The emblem is drawn edge to edge: a fully transparent image is a broken entry.
        QVERIFY(qAlpha(img.pixel(img.width() / 2, img.height() / 2)) == 255);
        sides.insert(img.width());
    }
    QCOMPARE(sides, expected);

    // The window and the About box take their images from a QIcon over the same file.
    QSet<int> iconSides;
    // Checks the path through QIcon separately from QImageReader: the icon must offer each of the
    // sizes too, not just the first image of the file.
    for (const QSize &s : QIcon(path).availableSizes())
        iconSides.insert(s.width());
    QCOMPARE(iconSides, expected);
}

void TestResources::qtLogoIsOneSixteenPixelImage()
{
    QImageReader reader(QStringLiteral(":/qt_logo_16.ico"));
    // With exactly one image in the file, the read() below needs no jumpToImage() first.
    QCOMPARE(reader.imageCount(), 1);
    const QImage img = reader.read();
    QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(img.size(), QSize(16, 16));
    QVERIFY(img.hasAlphaChannel());
}

void TestResources::defaultLayoutIsGeometryThenState()
{
    // Declared outside the try block so that the comparisons after it can use them.
    QByteArray geometry;
    QByteArray state;
    // The layout file's reader refuses anything but exactly two byte arrays.
    try {
        // The reader reports a bad file by throwing. The catch turns that into an ordinary test
        // failure with the reader's message, and QFAIL returns, so the comparisons never see empty
        // arrays from a failed read.
        const LayoutBlobs layout = readLayoutPair(testsupport::readFile(":/default_layout.dat"));
        geometry = layout.geometry;
        state = layout.state;
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }

    // The two blobs differ in both length and first four bytes, so a file that holds them in the
    // wrong order fails here.
    QCOMPARE(geometry.size(), 66);
    QCOMPARE(state.size(), 223);
    QCOMPARE(geometry.left(4), QByteArray::fromHex("01d9d0cb"));
    QCOMPARE(state.left(4), QByteArray::fromHex("000000ff"));
}

void TestResources::defaultLayoutIsAcceptedByMainWindow()
{
    const LayoutBlobs layout = readLayoutPair(testsupport::readFile(":/default_layout.dat"));
    // A modifiable copy, because the recorded screen width is overwritten below. The state is used
    // unchanged.
    QByteArray geometry = layout.geometry;
    const QByteArray state = layout.state;

    // The objects the state names, added in the opposite order to the layout's.
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    auto *send = new QDockWidget(QStringLiteral("Send"), &window);
    // restoreState() finds docks and tool bars by their object names, so these strings must match
    // the ones stored in the layout. The names must be set before the restore.
    send->setObjectName(QStringLiteral("dockWidget_SendHex"));
    auto *quick = new QDockWidget(QStringLiteral("Quick Send"), &window);
    quick->setObjectName(QStringLiteral("dockWidget_QuickSend"));
    auto *toolBar = new QToolBar(&window);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    // The starting places are deliberately not the layout's: docks on the left and the tool bar at
    // the bottom. The checks for right and top at the end can then pass only if restoreState()
    // really moved them.
    window.addDockWidget(Qt::LeftDockWidgetArea, send);
    window.addDockWidget(Qt::LeftDockWidgetArea, quick);
    window.addToolBar(Qt::BottomToolBarArea, toolBar);

    // Qt refuses geometry recorded on a screen of very different width (the offscreen
    // screen is 800 wide, the layout was made on 1920), so record the current width in
    // the blob; the rest of it is checked as it is.
    const int screenWidthAt = 4 + 2 + 2 + 16 + 16 + 4 + 1 + 1;
    // The offset adds up to 46, so the width occupies bytes 46 to 49 of the 66. Finding 1920 there
    // proves the offset right before anything is overwritten; QDataStream writes big-endian by
    // default, hence the conversion.
    QCOMPARE(qFromBigEndian<qint32>(geometry.constData() + screenWidthAt), 1920);
    qToBigEndian<qint32>(QGuiApplication::primaryScreen()->geometry().width(),
                         geometry.data() + screenWidthAt);
    QVERIFY(window.restoreGeometry(geometry));
    // The 0 is the version number given when the state was saved; with a different one Qt refuses
    // the state and returns false. The docks and the tool bar must already be in the window at
    // this point.
    QVERIFY(window.restoreState(state, 0));
    QCOMPARE(window.dockWidgetArea(quick), Qt::RightDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(send), Qt::RightDockWidgetArea);
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    // A dock can belong to an area and still float, so the area checks alone don't show that it is
    // docked.
    QVERIFY(!quick->isFloating());
    QVERIFY(!send->isFloating());
}

void TestResources::pixelHasItsColour_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");   // alpha 0 means: transparent, colour unimportant

    // Its alpha of 0 makes pixelHasItsColour() compare alpha only.
    const QColor clear(0, 0, 0, 0);
    const QColor white(Qt::white);
    const QColor arrow(0x49, 0x49, 0x49);

    // The path is a plain string literal although the column is a QString; Qt Test's stream
    // operator does the conversion. Coordinates start at 0, so in these 13 by 13 images 12 is the
    // last row or column.
    QTest::newRow("checkbox border") << ":/checkbox_unchecked.png" << QPoint(0, 6) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("checkbox corner") << ":/checkbox_unchecked.png" << QPoint(12, 12) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("checkbox inside") << ":/checkbox_unchecked.png" << QPoint(6, 6) << white;
    QTest::newRow("checkbox hover border") << ":/checkbox_unchecked_hover.png" << QPoint(6, 0) << QColor(0x00, 0x78, 0xd7);
    QTest::newRow("checkbox pressed border") << ":/checkbox_unchecked_pressed.png" << QPoint(12, 6) << QColor(0x00, 0x54, 0x99);
    QTest::newRow("checkbox pressed inside") << ":/checkbox_unchecked_pressed.png" << QPoint(6, 6) << QColor(0xcc, 0xe4, 0xf7);
    // The same pixel is probed in the normal, hover and pressed images, each with a different
    // colour, so files swapped between states are noticed.
    QTest::newRow("checked tick") << ":/checkbox_checked.png" << QPoint(6, 7) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("checked hover tick") << ":/checkbox_checked_hover.png" << QPoint(6, 7) << QColor(0x00, 0x78, 0xd7);
    QTest::newRow("checked pressed tick") << ":/checkbox_checked_pressed.png" << QPoint(6, 7) << QColor(0x00, 0x54, 0x99);
    QTest::newRow("checked pressed inside") << ":/checkbox_checked_pressed.png" << QPoint(3, 9) << QColor(0xcc, 0xe4, 0xf7);

    QTest::newRow("radio inside") << ":/radiobutton_unchecked.png" << QPoint(6, 6) << white;
    QTest::newRow("radio pressed inside") << ":/radiobutton_unchecked_pressed.png" << QPoint(6, 6) << QColor(0xd4, 0xec, 0xff);
    // Unlike the checkbox, whose corner pixel has the border colour, the round button must leave
    // its corner transparent.
    QTest::newRow("radio corner") << ":/radiobutton_unchecked.png" << QPoint(0, 0) << clear;
    QTest::newRow("radio dot") << ":/radiobutton_checked.png" << QPoint(6, 6) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("radio hover dot") << ":/radiobutton_checked_hover.png" << QPoint(6, 6) << QColor(0x00, 0x78, 0xd7);
    QTest::newRow("radio pressed dot") << ":/radiobutton_checked_pressed.png" << QPoint(6, 6) << QColor(0x00, 0x54, 0x99);

    // The small triangles: solid centre, clear corners, and the wide side where it points
    // away from.
    for (const char *name : {":/uparrow.png", ":/downarrow.png", ":/leftarrow.png", ":/rightarrow.png"}) {
        // Each triangle gets five rows, one for the centre and four for the corners of its 5 by 5
        // square. These hold for all four directions, so they can't tell one arrow from another.
        const QString n = QString::fromLatin1(name);
        QTest::addRow("%s centre", name) << n << QPoint(2, 2) << arrow;
        const QPoint corners[] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
        for (const QPoint &c : corners)
            QTest::addRow("%s corner %d,%d", name, c.x(), c.y()) << n << c << clear;
    }
    // These pairs settle the direction. At the left edge, the up arrow is solid in row 3 and clear
    // in row 1, and the down arrow is the reverse, so swapped files fail. The left and right
    // arrows are told apart likewise by columns 3 and 1 of the top row.
    QTest::newRow("up wide below") << ":/uparrow.png" << QPoint(0, 3) << arrow;
    QTest::newRow("up narrow above") << ":/uparrow.png" << QPoint(0, 1) << clear;
    QTest::newRow("down wide above") << ":/downarrow.png" << QPoint(0, 1) << arrow;
    QTest::newRow("down narrow below") << ":/downarrow.png" << QPoint(0, 3) << clear;
    QTest::newRow("left wide right") << ":/leftarrow.png" << QPoint(3, 0) << arrow;
    QTest::newRow("left narrow left") << ":/leftarrow.png" << QPoint(1, 0) << clear;
    QTest::newRow("right wide left") << ":/rightarrow.png" << QPoint(1, 0) << arrow;
    QTest::newRow("right narrow right") << ":/rightarrow.png" << QPoint(3, 0) << clear;

    // The same corner is clear in one pin image and filled in the other, which tells the two files
    // apart.
    QTest::newRow("pin ground") << ":/pin.png" << QPoint(0, 0) << clear;
    QTest::newRow("pinned ground") << ":/pin_active.png" << QPoint(0, 0) << QColor(0x51, 0xc0, 0xd1);
    // Row 9 is the bottom row of a 10 by 10 image; the next check, at row 5, makes sure the bar
    // doesn't reach up to the middle.
    QTest::newRow("minimise bar") << ":/minimize2_inactive.png" << QPoint(5, 9) << QColor(0x50, 0x50, 0x50);
    QTest::newRow("minimise above bar") << ":/minimize2_inactive.png" << QPoint(5, 5) << clear;
    QTest::newRow("minimise hover bar") << ":/minimize2_active.png" << QPoint(5, 9) << white;
    QTest::newRow("maximise edge") << ":/maximize2_inactive.png" << QPoint(0, 5) << QColor(0x50, 0x50, 0x50);
    QTest::newRow("maximise hollow") << ":/maximize2_inactive.png" << QPoint(5, 5) << clear;
    QTest::newRow("close cross") << ":/close2_inactive.png" << QPoint(0, 0) << QColor(0x50, 0x50, 0x50);
    QTest::newRow("close hover cross") << ":/close2_active.png" << QPoint(9, 0) << white;
    QTest::newRow("dock close cross") << ":/close_inactive.png" << QPoint(0, 7) << QColor(0x28, 0x28, 0x28);
    QTest::newRow("dock restore edge") << ":/restore_inactive.png" << QPoint(0, 7) << QColor(0x28, 0x28, 0x28);
    QTest::newRow("dock restore hover edge") << ":/restore_active.png" << QPoint(0, 7) << white;
}

void TestResources::pixelHasItsColour()
{
    QFETCH(QString, path);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QImage img = load(path);
    QVERIFY2(!img.isNull(), qPrintable(path));
    const QColor actual = img.pixelColor(at);
    // A fully transparent pixel may hold any red, green and blue, so only its alpha is compared.
    // Otherwise the whole #AARRGGBB name must match: the expected colours are built without an
    // alpha and so have 255, which means a half-transparent pixel of the right colour fails.
    if (colour.alpha() == 0)
        QCOMPARE(actual.alpha(), 0);
    else
        QCOMPARE(actual.name(QColor::HexArgb), colour.name(QColor::HexArgb));
}

// Tells direction by comparing how far down the stroke begins in two columns, not by exact pixels,
// so a slightly redrawn chevron still passes.
void TestResources::chevronsPointTheirWay()
{
    const QImage up = load(QStringLiteral(":/up.png"));
    const QImage down = load(QStringLiteral(":/down.png"));
    // The middle column holds the tip, a column near the edge one end of the stroke.
    QVERIFY(firstOpaqueRow(up, 11) >= 0 && firstOpaqueRow(up, 7) >= 0);
    // Column 11 is the middle of 23. For the up chevron the tip must begin in a smaller row than
    // the stroke at column 7; for the down chevron the relation is reversed.
    QVERIFY(firstOpaqueRow(up, 11) < firstOpaqueRow(up, 7));
    QVERIFY(firstOpaqueRow(down, 11) > firstOpaqueRow(down, 7));

    // The menu bars are a solid grey in their middle.
    const QImage menu = load(QStringLiteral(":/menu.png"));
    // The name puts alpha first, so the leading ff also requires the pixel to be fully opaque.
    QCOMPARE(menu.pixelColor(10, 10).name(QColor::HexArgb), QStringLiteral("#ff616161"));
}

NEROLITH_TEST_MAIN(TestResources)
#include "tst_resources.moc"
