// The one rule of the addresses the dialogs take (adapters/common/NetAddress.h),
// which the device dialog, the found device's network dialog, the remote
// configuration's network page and the TV wall's remote channels all keep:
// which IPv4 addresses are a host's (nothing of 0.0.0.0/8, no multicast
// group, nothing from 240.0.0.0), what a host name is (labels of letters,
// digits and hyphens, none empty, none starting or ending with a hyphen, at
// most 63 characters each and 253 in all; digits and dots alone are an
// address, never a name), what a device's address text is, the one form
// an address is written in (no leading zeros), and where a gateway fits.
#include "adapters/common/NetAddress.h"

#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(netaddr::DeviceAddress)
Q_DECLARE_METATYPE(netaddr::GatewayFault)

namespace {

uint32_t Value(const char* dotted)
{
    uint32_t v = 0;
    netaddr::ParseIpv4(dotted, std::strlen(dotted), v);
    return v;
}

} // namespace

class TestNetAddress : public QObject
{
    Q_OBJECT

private slots:
    void hostAddresses_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("host");
        QTest::newRow("0.0.0.0, no address") << QByteArray("0.0.0.0") << false;
        QTest::newRow("0.0.0.1") << QByteArray("0.0.0.1") << false;
        QTest::newRow("0.1.2.3") << QByteArray("0.1.2.3") << false;
        QTest::newRow("0.255.255.255") << QByteArray("0.255.255.255") << false;
        QTest::newRow("1.0.0.0, the first above 0.0.0.0/8") << QByteArray("1.0.0.0") << true;
        QTest::newRow("loopback 127.0.0.13") << QByteArray("127.0.0.13") << true;
        QTest::newRow("192.168.1.20") << QByteArray("192.168.1.20") << true;
        QTest::newRow("223.255.255.255, the last below multicast") << QByteArray("223.255.255.255") << true;
        QTest::newRow("multicast 224.0.0.1") << QByteArray("224.0.0.1") << false;
        QTest::newRow("multicast 239.255.255.255") << QByteArray("239.255.255.255") << false;
        QTest::newRow("reserved 240.0.0.1") << QByteArray("240.0.0.1") << false;
        QTest::newRow("every host 255.255.255.255") << QByteArray("255.255.255.255") << false;
    }
    void hostAddresses()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, host);
        uint32_t v = 0;
        QVERIFY(netaddr::ParseIpv4(address.constData(), size_t(address.size()), v));
        QCOMPARE(netaddr::IsHost(v), host);
    }

    // Addresses and host names against the one rule of a device's address.
    void deviceAddresses_data()
    {
        using K = netaddr::DeviceAddress;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<K>("kind");
        QTest::newRow("one host's address") << QByteArray("192.168.1.20") << K::kIpv4;
        QTest::newRow("leading zeros") << QByteArray("010.001.000.009") << K::kIpv4;
        QTest::newRow("0.1.2.3") << QByteArray("0.1.2.3") << K::kNoHostIpv4;
        QTest::newRow("0.0.0.0") << QByteArray("0.0.0.0") << K::kNoHostIpv4;
        QTest::newRow("224.0.0.1") << QByteArray("224.0.0.1") << K::kNoHostIpv4;
        QTest::newRow("240.0.0.1") << QByteArray("240.0.0.1") << K::kNoHostIpv4;
        QTest::newRow("255.255.255.255") << QByteArray("255.255.255.255") << K::kNoHostIpv4;
        // Digits and dots alone are meant as an address, whole or not.
        QTest::newRow("a number above 255") << QByteArray("999.1.1.1") << K::kNoHostIpv4;
        QTest::newRow("three numbers") << QByteArray("10.0.7") << K::kNoHostIpv4;
        QTest::newRow("five numbers") << QByteArray("10.0.0.7.1") << K::kNoHostIpv4;
        QTest::newRow("a dot at the end") << QByteArray("10.0.0.7.") << K::kNoHostIpv4;
        QTest::newRow("digits alone") << QByteArray("1234") << K::kNoHostIpv4;
        QTest::newRow("a dot alone") << QByteArray(".") << K::kNoHostIpv4;
        // Host names.
        QTest::newRow("a single label") << QByteArray("gate") << K::kHostName;
        QTest::newRow("labels with digits and hyphens") << QByteArray("cam-7.example.org") << K::kHostName;
        QTest::newRow("capitals") << QByteArray("Gate-2.Example") << K::kHostName;
        QTest::newRow("digits and hyphens") << QByteArray("10-0-0-7") << K::kHostName;
        QTest::newRow("a label starting with a digit") << QByteArray("7cam.example") << K::kHostName;
        QTest::newRow("a label of one character") << QByteArray("a.b.c") << K::kHostName;
        QTest::newRow("a label of 63") << QByteArray(63, 'a') + ".b" << K::kHostName;
        QTest::newRow("253 in all") << (QByteArray(62, 'a') + '.').repeated(4) + "b" << K::kHostName;
        // No host names.
        QTest::newRow("address and port in one") << QByteArray("127.0.0.13:37112") << K::kNoHostName;
        QTest::newRow("a leading hyphen") << QByteArray("-1.2.3.4") << K::kNoHostName;
        QTest::newRow("a label starting with a hyphen") << QByteArray("cam.-x") << K::kNoHostName;
        QTest::newRow("a label ending with a hyphen") << QByteArray("cam-.example") << K::kNoHostName;
        QTest::newRow("a hyphen alone") << QByteArray("-") << K::kNoHostName;
        QTest::newRow("an empty label") << QByteArray("cam..example") << K::kNoHostName;
        QTest::newRow("a dot at the start") << QByteArray(".example") << K::kNoHostName;
        QTest::newRow("a dot at the end") << QByteArray("example.") << K::kNoHostName;
        QTest::newRow("an underscore") << QByteArray("cam_7") << K::kNoHostName;
        QTest::newRow("a blank") << QByteArray("cam 7") << K::kNoHostName;
        QTest::newRow("a slash") << QByteArray("cam/7") << K::kNoHostName;
        QTest::newRow("a letter beyond ASCII") << QByteArray("kam\xC3\xA9ra") << K::kNoHostName;
        QTest::newRow("a label of 64") << QByteArray(64, 'a') + ".b" << K::kNoHostName;
        QTest::newRow("254 in all") << (QByteArray(62, 'a') + '.').repeated(4) + "bc" << K::kNoHostName;
        QTest::newRow("empty") << QByteArray() << K::kNoHostName;
    }
    void deviceAddresses()
    {
        QFETCH(QByteArray, text);
        QFETCH(netaddr::DeviceAddress, kind);
        uint32_t value = 0x5A5A5A5A;
        QCOMPARE(netaddr::ClassifyDeviceAddress(text.constData(), size_t(text.size()), &value), kind);
        QCOMPARE(netaddr::IsHostName(text.constData(), size_t(text.size())), kind == netaddr::DeviceAddress::kHostName);
        if (kind == netaddr::DeviceAddress::kIpv4)
            QCOMPARE(value, Value(text.constData()));
        else
            QCOMPARE(value, 0x5A5A5A5Au);   // untouched
    }

    // The one written form of an address: what every dialog stores and
    // sends. Numbers with leading zeros are read in decimal and written
    // without them; what is no dotted address stays as typed. Whether the
    // device is reached by IP address or by domain name, a host name goes
    // only to the domain name mode.
    void plainAddresses_data()
    {
        using K = netaddr::DeviceAddress;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<K>("kind");
        QTest::addColumn<bool>("ipMode");   // taken where the device is reached by IP address
        QTest::newRow("plain") << QByteArray("127.0.0.13") << QByteArray("127.0.0.13") << K::kIpv4 << true;
        QTest::newRow("a leading zero") << QByteArray("127.0.0.013") << QByteArray("127.0.0.13") << K::kIpv4 << true;
        QTest::newRow("read in decimal, not octal") << QByteArray("127.0.0.012") << QByteArray("127.0.0.12")
                                                    << K::kIpv4 << true;
        QTest::newRow("padded as the masked field pads") << QByteArray("010.000.000.013") << QByteArray("10.0.0.13")
                                                         << K::kIpv4 << true;
        QTest::newRow("192.168.001.020") << QByteArray("192.168.001.020") << QByteArray("192.168.1.20") << K::kIpv4
                                         << true;
        QTest::newRow("a mask") << QByteArray("255.255.255.000") << QByteArray("255.255.255.0") << K::kNoHostIpv4
                                << false;
        QTest::newRow("no host's, zeros still dropped") << QByteArray("000.001.002.003") << QByteArray("0.1.2.3")
                                                        << K::kNoHostIpv4 << false;
        QTest::newRow("a number above 255 stays") << QByteArray("0999.1.1.1") << QByteArray("0999.1.1.1")
                                                  << K::kNoHostIpv4 << false;
        QTest::newRow("a host name stays") << QByteArray("cam-007.example") << QByteArray("cam-007.example")
                                           << K::kHostName << false;
        QTest::newRow("a name of one label") << QByteArray("Gate-2") << QByteArray("Gate-2") << K::kHostName << false;
        QTest::newRow("digits and hyphens") << QByteArray("010-0-0-7") << QByteArray("010-0-0-7") << K::kHostName
                                            << false;
        QTest::newRow("address and port") << QByteArray("127.0.0.013:37112") << QByteArray("127.0.0.013:37112")
                                          << K::kNoHostName << false;
        QTest::newRow("empty") << QByteArray() << QByteArray() << K::kNoHostName << false;
    }
    void plainAddresses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        QFETCH(netaddr::DeviceAddress, kind);
        QFETCH(bool, ipMode);
        const std::string plain = netaddr::PlainAddress(text.constData(), size_t(text.size()));
        QCOMPARE(QByteArray::fromStdString(plain), written);
        // The written form is what it was: the same kind, the same value,
        // and written again unchanged.
        uint32_t typed = 0, stored = 0;
        QCOMPARE(netaddr::ClassifyDeviceAddress(text.constData(), size_t(text.size()), &typed), kind);
        QCOMPARE(netaddr::ClassifyDeviceAddress(plain.data(), plain.size(), &stored), kind);
        QCOMPARE(stored, typed);
        QCOMPARE(netaddr::PlainAddress(plain.data(), plain.size()), plain);
        QCOMPARE(netaddr::IpModeTakes(kind), ipMode);
    }

    // The gateway of a host's address and mask: another host of the subnet.
    void gateways_data()
    {
        using F = netaddr::GatewayFault;
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QByteArray>("gateway");
        QTest::addColumn<F>("fault");
        QTest::newRow("a router of the subnet") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                                << QByteArray("192.168.1.1") << F::kNone;
        QTest::newRow("the address itself") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                            << QByteArray("192.168.1.20") << F::kTheAddress;
        QTest::newRow("outside the subnet") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                            << QByteArray("192.168.2.1") << F::kOutsideSubnet;
        QTest::newRow("the subnet's network") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                              << QByteArray("192.168.1.0") << F::kSubnetOwn;
        QTest::newRow("the subnet's broadcast") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                                << QByteArray("192.168.1.255") << F::kSubnetOwn;
        QTest::newRow("0.0.0.0") << QByteArray("192.168.1.20") << QByteArray("255.255.255.0")
                                 << QByteArray("0.0.0.0") << F::kNotHost;
        QTest::newRow("0.1.2.3 in the subnet") << QByteArray("1.2.3.4") << QByteArray("128.0.0.0")
                                               << QByteArray("0.1.2.3") << F::kNotHost;
        QTest::newRow("multicast in the subnet") << QByteArray("200.0.0.1") << QByteArray("128.0.0.0")
                                                 << QByteArray("230.0.0.1") << F::kNotHost;
        QTest::newRow("the other of a two-address subnet") << QByteArray("192.168.1.20")
                                                           << QByteArray("255.255.255.254")
                                                           << QByteArray("192.168.1.21") << F::kNone;
        QTest::newRow("itself in a two-address subnet") << QByteArray("192.168.1.20")
                                                        << QByteArray("255.255.255.254")
                                                        << QByteArray("192.168.1.20") << F::kTheAddress;
    }
    void gateways()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, mask);
        QFETCH(QByteArray, gateway);
        QFETCH(netaddr::GatewayFault, fault);
        QVERIFY(netaddr::IsMask(Value(mask.constData())));
        QCOMPARE(netaddr::CheckGateway(Value(address.constData()), Value(mask.constData()), Value(gateway.constData())),
                 fault);
    }
};

QTEST_APPLESS_MAIN(TestNetAddress)
#include "tst_net_address.moc"
