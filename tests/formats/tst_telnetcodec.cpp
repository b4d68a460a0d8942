// The Telnet stream of a network port: data undoubled, commands and negotiation taken
// out and answered, COM-PORT-OPTION answers read, the same however TCP cuts the stream.
#include "formats/telnetcodec.h"
#include "testhome.h"

#include <QtTest>

using namespace telnet;

// Lets std::string be a column type. The streams hold NUL bytes, which a std::string keeps because
// it carries its length.
Q_DECLARE_METATYPE(std::string)

namespace {

// The list is of int because 0xff in braces would be a narrowing error where char is signed. It
// also lets command constants such as WILL stand among plain numbers.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(char(b));
    return out;
}

// What came out of a whole stream, gathered over its pieces, so that runs with different cuts can
// be compared as one result.
struct Decoded {
    std::string data, reply;
    std::vector<ComPortAnswer> answers;
};

// Decodes `stream` cut into pieces of `piece` bytes (0: whole).
Decoded decodeIn(TelnetClient &client, const std::string &stream, size_t piece)
{
    Decoded out;
    // Piece 0 makes the step the whole stream. The max keeps the step above 0 for an empty stream
    // too, for which the loop does not run.
    const size_t step = piece ? piece : std::max<size_t>(stream.size(), 1);
    for (size_t at = 0; at < stream.size(); at += step) {
        // decode works in place: it overwrites the piece with the data found in it and returns how
        // many bytes that is, so it gets a copy it may change and only the first n bytes count.
        // Replies have to be appended to out.reply, which is handed over again for each piece.
        std::string part = stream.substr(at, step);
        const size_t n = client.decode(&part[0], part.size(), out.reply);
        out.data += part.substr(0, n);
        // Answers are fetched after each piece. One that stayed with the client after being taken
        // would show up twice and fail the comparison.
        for (const ComPortAnswer &a : client.takeAnswers())
            out.answers.push_back(a);
    }
    return out;
}

// Bytes are compared as spaced hex so that a failed QCOMPARE prints control bytes and NULs
// readably.
QString hex(const std::string &s) { return QString::fromLatin1(QByteArray::fromStdString(s).toHex(' ')); }

} // namespace

class TestTelnetCodec : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row, so the two names have to stay in step.
    void escapeDoublesIacOnly_data();
    void escapeDoublesIacOnly();
    void requestsAreFramedAndEscaped();
    void decodesTheSameHoweverTheStreamIsCut_data();
    void decodesTheSameHoweverTheStreamIsCut();
    void negotiationAnswersOnceAndNeverLoops_data();
    void negotiationAnswersOnceAndNeverLoops();
    void comPortOfferIsSettledByTheServer_data();
    void comPortOfferIsSettledByTheServer();
    void overlongSubnegotiationIsDropped();
};

void TestTelnetCodec::escapeDoublesIacOnly_data()
{
    QTest::addColumn<std::string>("data");
    QTest::addColumn<std::string>("escaped");
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("no iac") << std::string("ab\r\n\0", 5) << std::string("ab\r\n\0", 5);
    QTest::newRow("one iac") << bytes({0xff}) << bytes({0xff, 0xff});
    // Only 0xff is doubled; 0xfe, 0xfa and 0xf0 mean something only after a 0xff and stay single.
    // Three 0xff among 7 bytes make 10.
    QTest::newRow("iac run and others") << bytes({1, 0xff, 0xff, 0xfe, 0xfa, 0xf0, 0xff})
                                        << bytes({1, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xfa, 0xf0, 0xff, 0xff});
}

void TestTelnetCodec::escapeDoublesIacOnly()
{
    QFETCH(std::string, data);
    QFETCH(std::string, escaped);
    // The output starts non-empty to check that escape appends and leaves what is there.
    std::string out = "x";
    escape(data.data(), data.size(), out);
    QCOMPARE(hex(out), hex("x" + escaped));
    // And back, through the decoder.
    TelnetClient client(false);
    // A piece of one byte splits each doubled 0xff between two calls, so the decoder has to
    // remember the first half.
    QCOMPARE(hex(decodeIn(client, escaped, 1).data), hex(data));
}

void TestTelnetCodec::requestsAreFramedAndEscaped()
{
    // The rate goes out as four bytes, highest first: 115200 is 0x0001c200, so 00 01 c2 00 between
    // the opening ff fa 44 1 and the closing ff f0.
    QCOMPARE(hex(baudRateRequest(115200)), hex(bytes({0xff, 0xfa, 44, 1, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xf0})));
    // A rate with a 0xFF byte has it doubled inside the subnegotiation.
    QCOMPARE(hex(baudRateRequest(0x0001ffff)),
             hex(bytes({0xff, 0xfa, 44, 1, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0})));
    // A control request carries a single value byte, unlike the four of a rate.
    QCOMPARE(hex(comPortRequest(SET_CONTROL, CONTROL_DTR_OFF)), hex(bytes({0xff, 0xfa, 44, 5, 9, 0xff, 0xf0})));
    TelnetClient client(true);
    QCOMPARE(hex(client.greeting()),
             hex(bytes({0xff, WILL, 0, 0xff, DO, 0, 0xff, WILL, 3, 0xff, DO, 3, 0xff, WILL, 44})));
}

void TestTelnetCodec::decodesTheSameHoweverTheStreamIsCut_data()
{
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<std::string>("data");
    QTest::addColumn<QString>("answers");   // command=value, in order
    QTest::newRow("plain data") << std::string("hello\r\n") << std::string("hello\r\n") << QString();
    // Four 0xff in a row are two data bytes, not one run to be folded into one.
    QTest::newRow("doubled iac") << bytes({'a', 0xff, 0xff, 'b', 0xff, 0xff, 0xff, 0xff})
                                 << bytes({'a', 0xff, 'b', 0xff, 0xff}) << QString();
    QTest::newRow("commands between data are dropped")
        << bytes({'a', 0xff, 241 /*NOP*/, 'b', 0xff, 249 /*GA*/, 0xff, 242 /*DM*/, 'c'})
        << std::string("abc") << QString();
    // The server's code is the client's plus 100, so 101 answers request 1 and the test expects
    // command 1. The data on both sides of the subnegotiation joins up as "xy".
    QTest::newRow("baud answer")
        << bytes({'x', 0xff, 0xfa, 44, 101, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xf0, 'y'})
        << std::string("xy") << QStringLiteral("1=115200");
    // The doubled bytes have to be undone before the value is read: 00 01 ff ff is 131071.
    QTest::newRow("baud with doubled iac")
        << bytes({0xff, 0xfa, 44, 101, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0})
        << std::string() << QStringLiteral("1=131071");
    QTest::newRow("modem state, parity, control, purge")
        << bytes({0xff, 0xfa, 44, 107, 0x99, 0xff, 0xf0, 0xff, 0xfa, 44, 103, 3, 0xff, 0xf0,
                  0xff, 0xfa, 44, 105, 8, 0xff, 0xf0, 0xff, 0xfa, 44, 112, 1, 0xff, 0xf0})
        << std::string() << QStringLiteral("7=153 3=3 5=8 12=1");
    // Code 108 comes without a value byte and is still an answer, with value 0.
    QTest::newRow("flow suspend has no value")
        << bytes({0xff, 0xfa, 44, 108, 0xff, 0xf0}) << std::string() << QStringLiteral("8=0");
    // Four ways to be no answer: code 1 is below 100, code 100 is the signature, code 101 has one
    // byte where a rate needs four, and option 24 is not 44. The z shows that decoding goes on
    // after them.
    QTest::newRow("client codes, signature, short and other options are not answers")
        << bytes({0xff, 0xfa, 44, 1, 0, 0, 0, 1, 0xff, 0xf0, 0xff, 0xfa, 44, 100, 'h', 'i', 0xff, 0xf0,
                  0xff, 0xfa, 44, 101, 1, 0xff, 0xf0, 0xff, 0xfa, 24, 0, 'v', 't', 0xff, 0xf0, 'z'})
        << std::string("z") << QString();
    // The 0xff 241 closes the open subnegotiation, whose value 7 still counts, and is itself
    // consumed, so only q is data.
    QTest::newRow("subnegotiation without IAC SE ends at the next command")
        << bytes({0xff, 0xfa, 44, 102, 7, 0xff, 241, 'q'}) << std::string("q") << QStringLiteral("2=7");
}

void TestTelnetCodec::decodesTheSameHoweverTheStreamIsCut()
{
    QFETCH(std::string, stream);
    QFETCH(std::string, data);
    QFETCH(QString, answers);
    // A new client for each size, since state left by one run would leak into the next. The small
    // sizes put the cuts at different places within commands, doubled bytes and values.
    for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5)}) {
        TelnetClient client(true);
        const Decoded d = decodeIn(client, stream, piece);
        QCOMPARE(hex(d.data), hex(data));
        QStringList seen;
        for (const ComPortAnswer &a : d.answers)
            seen << QStringLiteral("%1=%2").arg(a.command).arg(a.value);
        QCOMPARE(seen.join(' '), answers);
        // None of these streams negotiates an option, so nothing may be sent back.
        QCOMPARE(hex(d.reply), QString());
    }
}

void TestTelnetCodec::negotiationAnswersOnceAndNeverLoops_data()
{
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<std::string>("reply");
    // The client has sent its greeting: WILL and DO BINARY and SGA, WILL COM-PORT.
    QTest::newRow("acks of what was asked are not answered")
        << bytes({0xff, DO, 0, 0xff, WILL, 0, 0xff, DO, 3, 0xff, WILL, 3, 0xff, DO, 44}) << std::string();
    QTest::newRow("a repeated ack is not answered either")
        << bytes({0xff, DO, 3, 0xff, DO, 3}) << std::string();
    // A refused offer changes no state, so a repeated one is refused again; this differs from
    // acks, which are silent once the state is as asked.
    QTest::newRow("echo offered: refused at each offer")
        << bytes({0xff, WILL, 1, 0xff, WILL, 1}) << bytes({0xff, DONT, 1, 0xff, DONT, 1});
    QTest::newRow("unknown option asked of us: refused at each request")
        << bytes({0xff, DO, 24, 0xff, DO, 24}) << bytes({0xff, WONT, 24, 0xff, WONT, 24});
    // DO 0 confirms the client's own offer, the first DONT turns it off and gets WONT, and the
    // second finds it off already and gets nothing.
    QTest::newRow("binary withdrawn after it was on: acknowledged")
        << bytes({0xff, DO, 0, 0xff, DONT, 0, 0xff, DONT, 0}) << bytes({0xff, WONT, 0});
    QTest::newRow("server's binary withdrawn: acknowledged once")
        << bytes({0xff, WILL, 0, 0xff, WONT, 0, 0xff, WONT, 0}) << bytes({0xff, DONT, 0});
    // DONT 0 declines what the greeting offered and needs no reply. The DO 0 after it is a new
    // request, so it gets WILL 0.
    QTest::newRow("binary asked again after refusal: taken")
        << bytes({0xff, DONT, 0, 0xff, DO, 0}) << bytes({0xff, WILL, 0});
}

void TestTelnetCodec::negotiationAnswersOnceAndNeverLoops()
{
    QFETCH(std::string, stream);
    QFETCH(std::string, reply);
    for (size_t piece : {size_t(0), size_t(1), size_t(2)}) {
        TelnetClient client(true);
        // The returned bytes are not needed, but the call is: the rows expect DO 0 to be taken as
        // the answer to an offer already made.
        client.greeting();
        const Decoded d = decodeIn(client, stream, piece);
        QCOMPARE(hex(d.reply), hex(reply));
        QCOMPARE(hex(d.data), QString());
        QVERIFY(client.heardCommand());
    }
}

void TestTelnetCodec::comPortOfferIsSettledByTheServer_data()
{
    QTest::addColumn<bool>("offered");
    QTest::addColumn<std::string>("stream");
    // The enum travels as an int, which needs no metatype of its own.
    QTest::addColumn<int>("offer");
    QTest::newRow("not heard yet") << true << std::string("data") << int(TelnetClient::Offer::Pending);
    QTest::newRow("accepted") << true << bytes({0xff, DO, 44}) << int(TelnetClient::Offer::Accepted);
    QTest::newRow("refused") << true << bytes({0xff, DONT, 44}) << int(TelnetClient::Offer::Refused);
    // A client that made no offer ends at Refused, and the server's DO 44 is answered with WONT
    // 44.
    QTest::newRow("asked without an offer: taken")
        << false << bytes({0xff, DO, 44}) << int(TelnetClient::Offer::Refused);
}

void TestTelnetCodec::comPortOfferIsSettledByTheServer()
{
    QFETCH(bool, offered);
    QFETCH(std::string, stream);
    QFETCH(int, offer);
    TelnetClient client(offered);
    client.greeting();
    const Decoded d = decodeIn(client, stream, 1);
    QCOMPARE(int(client.comPort()), offer);
    // "data" is the one row without a command, and it is recognised here by its text, so a change
    // to that row has to be made here too.
    QCOMPARE(client.heardCommand(), stream != "data");
    if (!offered)   // a server that asks for it when it was not offered is told no
        QCOMPARE(hex(d.reply), hex(bytes({0xff, WONT, 44})));
}

void TestTelnetCodec::overlongSubnegotiationIsDropped()
{
    std::string stream = bytes({0xff, 0xfa, 44, 101});
    // Four times the limit under code 101, a code that would otherwise give an answer. The bytes
    // must not turn up as data either: only "ok" does, and the short subnegotiation after it is
    // read normally.
    stream += std::string(TelnetClient::MAX_SUBNEGOTIATION * 4, '\x01');
    stream += bytes({0xff, 0xf0, 'o', 'k', 0xff, 0xfa, 44, 107, 0x10, 0xff, 0xf0});
    TelnetClient client(true);
    const Decoded d = decodeIn(client, stream, 7);
    QCOMPARE(QString::fromStdString(d.data), QStringLiteral("ok"));
    QCOMPARE(int(d.answers.size()), 1);
    // The extra parentheses keep the comma inside the braces from being taken as a second macro
    // argument.
    QVERIFY((d.answers[0] == ComPortAnswer{NOTIFY_MODEMSTATE, 0x10}));
}

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnetcodec.moc"
