// Network addresses as the port box takes them: what is one, what it names, and why a
// malformed one is refused before any attempt.
#include "formats/netaddress.h"
#include "testhome.h"

#include <QtTest>

class TestNetAddress : public QObject {
    Q_OBJECT

private slots:
    void parsesHostsAndPorts_data();
    void parsesHostsAndPorts();
    void refusesMalformedAddresses_data();
    void refusesMalformedAddresses();
};

void TestNetAddress::parsesHostsAndPorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("hostPort");
    QTest::newRow("name") << "rfc2217://lab-pi:3001" << false << "lab-pi" << 3001 << "lab-pi:3001";
    QTest::newRow("raw, ipv4") << "tcp://192.168.1.20:4001" << true << "192.168.1.20" << 4001
                               << "192.168.1.20:4001";
    QTest::newRow("ipv6") << "rfc2217://[::1]:2217" << false << "::1" << 2217 << "[::1]:2217";
    QTest::newRow("ipv6 with zone") << "tcp://[fe80::1%eth0]:23" << true << "fe80::1%eth0" << 23
                                    << "[fe80::1%eth0]:23";
    QTest::newRow("scheme in capitals, fqdn") << "RFC2217://rack-3.lab.example.org:65535" << false
                                              << "rack-3.lab.example.org" << 65535
                                              << "rack-3.lab.example.org:65535";
}

void TestNetAddress::parsesHostsAndPorts()
{
    QFETCH(QString, name);
    QFETCH(bool, raw);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, hostPort);
    QVERIFY(isNetworkAddress(name.toStdString()));
    std::string error;
    const std::optional<NetAddress> a = parseNetAddress(name.toStdString(), &error);
    QVERIFY2(a, error.c_str());
    QCOMPARE(a->kind == NetAddress::Kind::RawTcp, raw);
    QCOMPARE(QString::fromStdString(a->host), host);
    QCOMPARE(int(a->port), port);
    QCOMPARE(QString::fromStdString(a->hostPort()), hostPort);
}

void TestNetAddress::refusesMalformedAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("why");
    QTest::newRow("device") << "/dev/ttyUSB0" << false << "it begins with neither rfc2217:// nor tcp://";
    QTest::newRow("other scheme") << "telnet://lab-pi:23" << false << "it begins with neither rfc2217:// nor tcp://";
    QTest::newRow("no port") << "rfc2217://lab-pi" << true << "no port number";
    QTest::newRow("empty port") << "tcp://lab-pi:" << true << "no port number";
    QTest::newRow("no host") << "tcp://:3001" << true << "no host";
    QTest::newRow("port zero") << "tcp://lab-pi:0" << true << "the port number is 0";
    QTest::newRow("port too big") << "tcp://lab-pi:65536" << true << "the port number is above 65535";
    QTest::newRow("port not a number") << "tcp://lab-pi:telnet" << true << "the port is not a number";
    QTest::newRow("credentials") << "rfc2217://admin:secret@lab-pi:3001" << true
                                 << "no user name or password is taken";
    QTest::newRow("path") << "tcp://lab-pi:3001/ttyS0" << true << "only a host and a port number";
    QTest::newRow("bare ipv6") << "tcp://::1:3001" << true << "an IPv6 address goes in brackets";
    QTest::newRow("unclosed bracket") << "tcp://[::1:3001" << true << "the IPv6 address has no closing bracket";
    QTest::newRow("not ipv6 in brackets") << "tcp://[lab-pi]:3001" << true
                                          << "not an IPv6 address between the brackets";
    QTest::newRow("space in host") << "tcp://lab pi:3001" << true << "not a host name";
    QTest::newRow("hyphen ends label") << "tcp://lab-.pi:3001" << true << "not a host name";
    QTest::newRow("empty label") << "tcp://lab..pi:3001" << true << "not a host name";
}

void TestNetAddress::refusesMalformedAddresses()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(QString, why);
    QCOMPARE(isNetworkAddress(name.toStdString()), network);
    std::string error;
    QVERIFY(!parseNetAddress(name.toStdString(), &error));
    QCOMPARE(QString::fromStdString(error),
             QStringLiteral("Not a valid network address: \"%1\" (%2)").arg(name, why));
}

QTEST_GUILESS_MAIN(TestNetAddress)
#include "tst_netaddress.moc"
