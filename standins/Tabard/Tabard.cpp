// Tabard: three configuration pages of one device, drawn in the host widget;
// every read and write goes through the host's callbacks.
#include "standins/Tabard/Tabard.h"

#include "adapters/common/AdapterInterface.h"
#include "adapters/common/ConfigBlocks.h"
#include "adapters/common/NetAddress.h"

#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QHash>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The one state behind the pages and the exported functions. The widgets belong to the host's
// widget tree and can be destroyed with it, so they are held in QPointers, which turn null by
// themselves; get and set stay null until Tabard_SetCallbackFunc.
struct Tabard {
    QHash<QString, QString> texts;
    QPointer<QWidget> host;
    QPointer<QTabWidget> panel;
    TabardGetConfigFunc get = nullptr;
    TabardSetConfigFunc set = nullptr;
    // Handed back unchanged to the host with each get and set call.
    unsigned long user = 0;
    // Device page.
    QPointer<QLabel> deviceValues;
    QPointer<QLabel> deviceStatus;
    // Network page.
    QPointer<QLineEdit> ip, mask, gateway, tcpPort, httpPort;
    QPointer<QLabel> mac;
    QPointer<QLabel> netStatus;
    std::vector<uint8_t> netBlock;   // the block as the device holds it (read, or last saved)
    // True only after a successful read of the network block. SaveNetwork refuses while it is
    // false, so a zeroed or half-filled block never goes to the device.
    bool netRead = false;
    // Clock page.
    QPointer<QLabel> clock;
    QPointer<QLabel> clockStatus;
    // Starts with int32 words: year, month, day, weekday, hour, minute, second and a zero, at
    // offsets 0 to 28.
    std::vector<uint8_t> clockBlock;
    // A child of the host, so it goes with the host if Tabard_UnInit does not delete it first.
    QPointer<QObject> filter;
};

Tabard& T()
{
    static Tabard t;
    return t;
}

// An entry with an empty value counts as missing, so a language file cannot blank a label.
QString Text(const char* key, const char* fallback)
{
    const QString v = T().texts.value(QLatin1String(key));
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}

// The "String" section of a language file: key=value lines.
QHash<QString, QString> ReadTexts(const QString& path)
{
    QHash<QString, QString> out;
    QFile f(path);
    // An unreadable file, or one above 4 MiB, gives an empty table, and Text then answers with the
    // built-in fallbacks.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024)
        return out;
    bool inStrings = false;
    // Splitting the bytes before decoding is sound because a newline byte never occurs inside a
    // UTF-8 sequence.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            // Each line that begins with a bracket ends the section before it, so keys of other
            // sections are left out even after [String].
            inStrings = line.trimmed() == QLatin1String("[String]");
            continue;
        }
        // The first equals sign divides the line: "A=b=c" gives key "A" and value "b=c". A line
        // that starts with the sign has no key and is dropped. Spaces are kept on both sides, and
        // a repeated key takes its last value.
        const int eq = line.indexOf(QLatin1Char('='));
        if (inStrings && eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// Keeps the panel over the whole host.
class HostFilter : public QObject
{
public:
    using QObject::QObject;
    // Qt sets the widget's new size before it sends the resize event, so host->size() is already
    // the new one here. Returning false lets the host handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && T().panel && watched == T().host)
            T().panel->setGeometry(QRect(QPoint(0, 0), T().host->size()));
        return false;
    }
};

int32_t I32(const uint8_t* p)
{
    // Copied rather than cast, since the offset into a byte block need not be aligned for an
    // int32_t.
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

QString Field(const char* p, size_t n)
{
    // Stops at the first zero byte or after n bytes, so a field filled to its end without a
    // terminator is not read past.
    return QString::fromUtf8(p, int(strnlen(p, n)));
}

// Reads one block through the host and gives back its result, which the callers take as success
// only when 0. The block's length is not passed on, so the caller must size it for the command
// beforehand.
int Get(int command, int channel, std::vector<uint8_t>& block)
{
    // Without a callback the answer is an ordinary failure, which the pages show as a device that
    // could not be read.
    if (!T().get)
        return -1;
    return T().get(command, channel, 0, block.data(), T().user, 0);
}

void SetStatus(QLabel* label, int result, const char* okKey, const char* okText, const char* failKey,
               const char* failText)
{
    // The label may have gone with its page while the host's callback ran.
    if (!label)
        return;
    label->setText(result == 0 ? Text(okKey, okText) : Text(failKey, failText));
    // A red that reads on the host's dark pages.
    label->setStyleSheet(result == 0 ? QString() : QStringLiteral("color:rgb(255,128,128);"));
}

// Makes two independent reads and shows the lines of whichever succeeded; the status reports
// success only if both did. If only the summary arrives, the label has type, firmware and build
// date but no counts.
void ReadDevicePage()
{
    std::vector<uint8_t> counts(40, 0), summary(cfgblock::InterfaceBlockSize(cfgblock::CODE_DEVICE_SUMMARY, 0), 0);
    const int a = Get(0, 0, counts);
    const int b = Get(cfgblock::CODE_DEVICE_SUMMARY, 0, summary);
    QStringList lines;
    if (a == 0)
        lines << Text("Tabard.Channels", "Channels") + QStringLiteral(": %1").arg(I32(counts.data()))
              << Text("Tabard.Alarm inputs", "Alarm inputs") + QStringLiteral(": %1").arg(I32(counts.data() + 4))
              << Text("Tabard.Alarm outputs", "Alarm outputs") + QStringLiteral(": %1").arg(I32(counts.data() + 8))
              << Text("Tabard.IP channels", "IP channels") + QStringLiteral(": %1").arg(I32(counts.data() + 16));
    if (b == 0) {
        // The cast needs the block to be at least as long as DeviceSummary, which rests on the
        // size InterfaceBlockSize gave for this code.
        const auto* s = reinterpret_cast<const cfgblock::DeviceSummary*>(summary.data());
        lines << Text("Tabard.Type", "Type") + QStringLiteral(": ") + Field(s->typeText, sizeof s->typeText)
              << Text("Tabard.Firmware", "Firmware") + QStringLiteral(": ") + Field(s->firmware, sizeof s->firmware)
              << Text("Tabard.Build date", "Build date") + QStringLiteral(": ")
                     + Field(s->buildDate, sizeof s->buildDate);
    }
    if (T().deviceValues)
        T().deviceValues->setText(lines.join(QLatin1Char('\n')));
    SetStatus(T().deviceStatus, (a == 0 && b == 0) ? 0 : -1, "Tabard.Read", "Read from the device",
              "Tabard.Read failed", "The device could not be read");
}

void ReadNetworkPage()
{
    // Zeroed before the read, so no bytes of an earlier read remain in the block if this one
    // fails.
    T().netBlock.assign(sizeof(VG_NET_CONFIGURE), 0);
    const int r = Get(cfgblock::CODE_NET_CONFIG, -1, T().netBlock);
    // Set on each read, so one failure blocks saving until a later read succeeds.
    T().netRead = r == 0;
    VG_NET_CONFIGURE n;
    std::memcpy(&n, T().netBlock.data(), sizeof n);
    // A page that could not be read shows nothing of another device.
    T().ip->setText(r == 0 ? Field(n.IP, sizeof n.IP) : QString());
    T().mask->setText(r == 0 ? Field(n.SubMask, sizeof n.SubMask) : QString());
    T().gateway->setText(r == 0 ? Field(n.GateWay, sizeof n.GateWay) : QString());
    T().mac->setText(r == 0 ? Field(n.MAC, sizeof n.MAC) : QString());
    T().tcpPort->setText(r == 0 ? QString::number(n.TCPPort) : QString());
    T().httpPort->setText(r == 0 ? QString::number(n.HttpPort) : QString());
    SetStatus(T().netStatus, r, "Tabard.Read", "Read from the device", "Tabard.Read failed",
              "The device could not be read");
}

void ShowClock()
{
    // The weekday at offset 12 is skipped. The words 2024, 3, 7, 4, 9, 5, 0 are shown as
    // "2024-03-07 09:05:00".
    const std::vector<uint8_t>& b = T().clockBlock;
    if (T().clock && b.size() >= 32)
        T().clock->setText(QStringLiteral("%1-%2-%3 %4:%5:%6")
                               .arg(I32(b.data()), 4, 10, QLatin1Char('0'))
                               .arg(I32(b.data() + 4), 2, 10, QLatin1Char('0'))
                               .arg(I32(b.data() + 8), 2, 10, QLatin1Char('0'))
                               .arg(I32(b.data() + 16), 2, 10, QLatin1Char('0'))
                               .arg(I32(b.data() + 20), 2, 10, QLatin1Char('0'))
                               .arg(I32(b.data() + 24), 2, 10, QLatin1Char('0')));
}

void ReadClockPage()
{
    // Get passes no length to the host, so the block must have the full size of this command
    // before the call.
    T().clockBlock.assign(cfgblock::InterfaceBlockSize(cfgblock::CODE_47_CLOCK, 0), 0);
    const int r = Get(cfgblock::CODE_47_CLOCK, 0, T().clockBlock);
    if (r == 0)
        ShowClock();
    SetStatus(T().clockStatus, r, "Tabard.Read", "Read from the device", "Tabard.Read failed",
              "The device could not be read");
}

// Four numbers from 0 to 255 separated by dots; `value`, when given, gets
// its value, the first number highest.
bool IsAddress(const QString& text, uint32_t* value = nullptr)
{
    // A character beyond Latin-1 becomes '?', which no address holds.
    const QByteArray bytes = text.toLatin1();
    // Parsed into a local, so the caller's value stays untouched when the text is no address.
    uint32_t v = 0;
    if (!netaddr::ParseIpv4(bytes.constData(), size_t(bytes.size()), v))
        return false;
    if (value)
        *value = v;
    return true;
}

// The value of an address (IsAddress).
uint32_t AddressValue(const QString& text)
{
    uint32_t value = 0;
    IsAddress(text, &value);
    return value;
}

// A subnet mask (netaddr::IsMask) as dotted text.
bool IsMask(const QString& text)
{
    uint32_t mask = 0;
    // The order matters: the mask rule is applied only to a value that was really parsed.
    return IsAddress(text, &mask) && netaddr::IsMask(mask);
}

// An address's dotted text.
QString AddressText(uint32_t value)
{
    return QString::fromStdString(netaddr::Ipv4Text(value));
}

// That the field named is no host's address.
QString NotAHost(const QString& field)
{
    return Text("Tabard.Not a host address",
                "%1 cannot be one from 0.0.0.0 to 0.255.255.255, a multicast address (224.0.0.0 to "
                "239.255.255.255) or one from 240.0.0.0 (255.255.255.255 among them): it must be the address of "
                "one host (as 192.168.1.10); nothing was sent.")
        .arg(field);
}

// Says which field is wrong, and puts the operator in it.
void RefuseField(QLineEdit* edit, const QString& text)
{
    if (T().netStatus) {
        T().netStatus->setText(text);
        T().netStatus->setStyleSheet(QStringLiteral("color:rgb(255,128,128);"));
    }
    // Focus and selection together let the operator type the replacement at once.
    edit->setFocus();
    edit->selectAll();
}

// Saves the network page. A field the operator changed must be whole (an
// address of four numbers from 0 to 255, a port from 1 to 65535; the address
// and the gateway a host's (netaddr::IsHost), nor, whichever of the three
// the operator changed, the address the subnet's own network or broadcast
// address, the gateway another host of the subnet (netaddr::CheckGateway)),
// else the page says which field is wrong and sends nothing; a field left as
// the device gave it goes back as it was.
void SaveNetwork()
{
    // Before the first read the block is empty, and the copy into VG_NET_CONFIGURE below would run
    // past its end.
    if (!T().set || T().netBlock.size() < sizeof(VG_NET_CONFIGURE))
        return;
    if (!T().netRead) {
        SetStatus(T().netStatus, -1, "Tabard.Read", "Read from the device", "Tabard.Read failed",
                  "The device could not be read");
        return;
    }
    // Edits are made in this copy, so each early return below leaves the kept block as the device
    // gave it.
    VG_NET_CONFIGURE n;
    std::memcpy(&n, T().netBlock.data(), sizeof n);
    // The field pointers lead into n: until the write loop near the end they give the device's
    // values for comparison, and that loop then changes n through them.
    const struct {
        QLineEdit* edit;
        char* field;
        size_t size;
        const char *key, *fallback;
    } addresses[] = {{T().ip, n.IP, sizeof n.IP, "Tabard.IP address", "IP address"},
                     {T().mask, n.SubMask, sizeof n.SubMask, "Tabard.Subnet mask", "Subnet mask"},
                     {T().gateway, n.GateWay, sizeof n.GateWay, "Tabard.Gateway", "Gateway"}};
    for (const auto& a : addresses) {
        const QString text = a.edit->text().trimmed();
        // An untouched field skips the checks, so a value the device itself holds, even an empty
        // one, does not stop the operator from saving something else.
        if (text == Field(a.field, a.size))
            continue;
        if (!IsAddress(text)) {
            RefuseField(a.edit, Text("Tabard.Not an address",
                                     "%1 is not four numbers from 0 to 255 (as 192.168.1.10); nothing was sent.")
                                    .arg(Text(a.key, a.fallback)));
            return;
        }
        if (a.edit == T().mask && !IsMask(text)) {
            RefuseField(a.edit, Text("Tabard.Not a mask",
                                     "%1 must be a mask such as 255.255.255.0 or 255.255.0.0 (ones from the "
                                     "left without a gap, not 0.0.0.0 or 255.255.255.255); nothing was sent.")
                                    .arg(Text(a.key, a.fallback)));
            return;
        }
        // No host answers at an address of 0.0.0.0/8; a multicast address
        // names a group of hosts, and 240.0.0.0 upward is reserved
        // (255.255.255.255 is every host).
        if (a.edit != T().mask && !netaddr::IsHost(AddressValue(text))) {
            RefuseField(a.edit, NotAHost(Text(a.key, a.fallback)));
            return;
        }
    }
    // The gateway lies in the subnet of the address and mask, whichever of
    // the three the operator changed (the device cannot reach it otherwise).
    bool changed = false;
    // One change is enough to check all three together: a new mask can leave an unchanged gateway
    // outside the subnet.
    for (const auto& a : addresses)
        changed = changed || a.edit->text().trimmed() != Field(a.field, a.size);
    if (changed) {
        const QString ip = T().ip->text().trimmed(), mask = T().mask->text().trimmed(),
                      gateway = T().gateway->text().trimmed();
        // A field left as the device gave it may hold no valid address or mask; without both there
        // is no subnet to test against.
        if (IsAddress(ip) && IsMask(mask)) {
            // The subnet's first and last addresses name the subnet and all
            // its hosts; a subnet of two addresses (31 ones) has no such
            // pair, both are hosts.
            const netaddr::Subnet subnet(AddressValue(ip), AddressValue(mask));
            const auto refuseOwn = [&](QLineEdit* edit, const char* key, const char* fallback) {
                RefuseField(edit, Text("Tabard.Network or broadcast address",
                                       "%1 cannot be %2 or %3, the subnet's own network and broadcast addresses "
                                       "with this subnet mask: give the address of one host between them; nothing "
                                       "was sent.")
                                      .arg(Text(key, fallback), AddressText(subnet.network),
                                           AddressText(subnet.broadcast)));
            };
            if (subnet.IsOwn(AddressValue(ip))) {
                refuseOwn(T().ip, "Tabard.IP address", "IP address");
                return;
            }
            // The gateway by the rule the found device's network dialog
            // keeps too: another host of the subnet.
            const netaddr::GatewayFault fault = IsAddress(gateway)
                ? netaddr::CheckGateway(AddressValue(ip), AddressValue(mask), AddressValue(gateway))
                : netaddr::GatewayFault::kNone;
            const QString gatewayName = Text("Tabard.Gateway", "Gateway");
            switch (fault) {
            // The loop above tested only a changed gateway; this case covers one left as the
            // device gave it when the address or mask changes.
            case netaddr::GatewayFault::kNotHost:
                RefuseField(T().gateway, NotAHost(gatewayName));
                return;
            case netaddr::GatewayFault::kOutsideSubnet:
                RefuseField(T().gateway, Text("Tabard.Not in the subnet",
                                              "%1 must lie in the subnet of the IP address and the subnet mask (as "
                                              "192.168.1.1 for 192.168.1.10 and 255.255.255.0); nothing was sent.")
                                             .arg(gatewayName));
                return;
            case netaddr::GatewayFault::kTheAddress:
                RefuseField(T().gateway, Text("Tabard.Gateway is the address",
                                              "%1 cannot be the IP address itself: it must be another host's "
                                              "address in its subnet, the router's (as 192.168.1.1 for "
                                              "192.168.1.10); nothing was sent.")
                                             .arg(gatewayName));
                return;
            case netaddr::GatewayFault::kSubnetOwn:
                refuseOwn(T().gateway, "Tabard.Gateway", "Gateway");
                return;
            case netaddr::GatewayFault::kNone:
                break;
            }
        }
    }
    const struct {
        QLineEdit* edit;
        int32_t held;
        const char *key, *fallback;
    } ports[] = {{T().tcpPort, n.TCPPort, "Tabard.TCP port", "TCP port"},
                 {T().httpPort, n.HttpPort, "Tabard.HTTP port", "HTTP port"}};
    // Collected here and put into n only after both ports have passed.
    int32_t typedPorts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const QString text = ports[i].edit->text().trimmed();
        bool number = false;
        const int port = text.toInt(&number);
        // The held number passes even outside 1 to 65535: with 0 held, "0" goes back as it was,
        // while "0" typed over 80 is refused. Text such as "80a" fails the conversion and is
        // refused too.
        const bool asHeld = text == QString::number(ports[i].held);
        typedPorts[i] = asHeld ? ports[i].held : port;
        if (!asHeld && !(number && port >= 1 && port <= 65535)) {
            RefuseField(ports[i].edit,
                        Text("Tabard.Not a port", "%1 is not a number from 1 to 65535; nothing was sent.")
                            .arg(Text(ports[i].key, ports[i].fallback)));
            return;
        }
    }
    // A changed address goes as every dialog of the client writes one: each
    // number in decimal without leading zeros (netaddr::PlainAddress); the
    // page then shows what was sent.
    QString sent[3];
    // Writing starts only now that every field has passed, so a refusal never leaves n partly
    // changed.
    for (int i = 0; i < 3; ++i) {
        const auto& a = addresses[i];
        const QString text = a.edit->text().trimmed();
        // This comparison needs the device's old text and must come before the memset that clears
        // the field.
        if (text == Field(a.field, a.size)) {
            sent[i] = text;
        } else {
            const QByteArray latin = text.toLatin1();   // four numbers and dots, checked above
            sent[i] = QString::fromStdString(netaddr::PlainAddress(latin.constData(), size_t(latin.size())));
        }
        std::memset(a.field, 0, a.size);
        // One byte less than the field, so the last byte stays zero and ends the text.
        const QByteArray bytes = sent[i].toUtf8().left(int(a.size) - 1);
        std::memcpy(a.field, bytes.constData(), size_t(bytes.size()));
    }
    n.TCPPort = typedPorts[0];
    n.HttpPort = typedPorts[1];
    // The block the page keeps changes only when the device took it.
    std::vector<uint8_t> block = T().netBlock;
    // n began as a copy of this block, so settings the page does not offer go back as they were
    // read.
    std::memcpy(block.data(), &n, sizeof n);
    const int r = T().set(cfgblock::CODE_NET_CONFIG, -1, block.data(), T().user, 0);
    // After a refusal the typed text stays in the fields and is still compared with what the
    // device holds, so Save can be pressed again. After success the new block becomes the basis
    // for the next comparison.
    if (r == 0) {
        T().netBlock = block;
        for (int i = 0; i < 3; ++i)
            addresses[i].edit->setText(sent[i]);
    }
    SetStatus(T().netStatus, r, "Tabard.Saved", "Saved to the device", "Tabard.Save failed",
              "The device did not take the settings");
}

void SaveClock()
{
    if (!T().set)
        return;
    std::vector<uint8_t>& b = T().clockBlock;
    // Gives the block its full size even if the clock was never read; bytes already held beyond
    // the time words are kept.
    b.resize(cfgblock::InterfaceBlockSize(cfgblock::CODE_47_CLOCK, 0), 0);
    // The device takes this computer's time.
    const QDateTime now = QDateTime::currentDateTime();
    // Date and time come from one reading of the clock, so they cannot fall on either side of
    // midnight. Qt counts Monday as 1 to Sunday as 7; the remainder makes Sunday 0 and leaves
    // Monday to Saturday as 1 to 6.
    const int32_t fields[8] = {now.date().year(), now.date().month(), now.date().day(), now.date().dayOfWeek() % 7,
                               now.time().hour(), now.time().minute(), now.time().second(), 0};
    // Writes 32 bytes, so the block size for this command must not be smaller.
    std::memcpy(b.data(), fields, sizeof fields);
    const int r = T().set(cfgblock::CODE_47_CLOCK, 0, b.data(), T().user, 0);
    // The label is redrawn only after the device has accepted the time.
    if (r == 0)
        ShowClock();
    SetStatus(T().clockStatus, r, "Tabard.Saved", "Saved to the device", "Tabard.Save failed",
              "The device did not take the settings");
}

QLabel* StatusLabel(QWidget* page)
{
    auto* l = new QLabel(page);
    // The three pages share this object name, so a search by name must start from the page and not
    // from the panel.
    l->setObjectName(QStringLiteral("TabardStatus"));
    l->setWordWrap(true); // a refusal names the field and what it takes
    return l;
}

// Builds the widgets with the texts loaded at this moment and leaves the values empty; they are
// filled by Tabard_Refresh.
void BuildPanel(QWidget* host)
{
    Tabard& t = T();
    t.panel = new QTabWidget(host);
    t.panel->setObjectName(QStringLiteral("TabardPanel"));

    // Created without a parent; addTab hands the page to the tab widget, which then owns it and
    // deletes it with the panel.
    auto* device = new QWidget;
    auto* dl = new QVBoxLayout(device);
    t.deviceValues = new QLabel(device);
    t.deviceValues->setObjectName(QStringLiteral("TabardDeviceValues"));
    t.deviceStatus = StatusLabel(device);
    dl->addWidget(t.deviceValues);
    dl->addWidget(t.deviceStatus);
    dl->addStretch();
    t.panel->addTab(device, Text("Tabard.Device", "Device"));

    auto* net = new QWidget;
    auto* form = new QFormLayout(net);
    auto edit = [net](const char* name) {
        auto* e = new QLineEdit(net);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    t.ip = edit("TabardIp");
    t.mask = edit("TabardMask");
    t.gateway = edit("TabardGateway");
    t.tcpPort = edit("TabardTcpPort");
    t.httpPort = edit("TabardHttpPort");
    t.mac = new QLabel(net);
    form->addRow(Text("Tabard.IP address", "IP address"), t.ip);
    form->addRow(Text("Tabard.Subnet mask", "Subnet mask"), t.mask);
    form->addRow(Text("Tabard.Gateway", "Gateway"), t.gateway);
    form->addRow(Text("Tabard.TCP port", "TCP port"), t.tcpPort);
    form->addRow(Text("Tabard.HTTP port", "HTTP port"), t.httpPort);
    form->addRow(Text("Tabard.MAC", "MAC"), t.mac);
    auto* saveNet = new QPushButton(Text("Tabard.Save", "Save"), net);
    saveNet->setObjectName(QStringLiteral("TabardSaveNetwork"));
    // The handler captures nothing and looks the state up through T() at the click, so it uses the
    // callbacks set by then, even if they came after the panel was built.
    QObject::connect(saveNet, &QPushButton::clicked, [] { SaveNetwork(); });
    form->addRow(saveNet);
    t.netStatus = StatusLabel(net);
    form->addRow(t.netStatus);
    t.panel->addTab(net, Text("Tabard.Network", "Network"));

    auto* clockPage = new QWidget;
    auto* cl = new QVBoxLayout(clockPage);
    t.clock = new QLabel(clockPage);
    t.clock->setObjectName(QStringLiteral("TabardClock"));
    auto* saveClock = new QPushButton(Text("Tabard.Set to this computer's time", "Set to this computer's time"),
                                      clockPage);
    saveClock->setObjectName(QStringLiteral("TabardSaveClock"));
    QObject::connect(saveClock, &QPushButton::clicked, [] { SaveClock(); });
    t.clockStatus = StatusLabel(clockPage);
    cl->addWidget(new QLabel(Text("Tabard.Device time", "Device time"), clockPage));
    cl->addWidget(t.clock);
    cl->addWidget(saveClock);
    cl->addWidget(t.clockStatus);
    cl->addStretch();
    t.panel->addTab(clockPage, Text("Tabard.Time", "Time"));

    // HostFilter reacts only to later resizes, so the first size is set here.
    t.panel->setGeometry(QRect(QPoint(0, 0), host->size()));
    // A child added to a parent that is already visible stays hidden until it is shown.
    t.panel->show();
}

} // namespace

// Replaces the whole table. Tab, row and button texts are fixed when the panel is built, so this
// must come before Tabard_Init to reach them; status lines and device values look their texts up
// anew each time. The result is true even if the file could not be read.
bool Tabard_Language(QString languageFile)
{
    T().texts = ReadTexts(languageFile);
    return true;
}

bool Tabard_Init(QWidget* host)
{
    // One panel at a time. If the host was destroyed together with its panel, the pointer is null
    // again and a new call succeeds.
    if (!host || T().panel)
        return false;
    T().host = host;
    BuildPanel(host);
    T().filter = new HostFilter(host);
    host->installEventFilter(T().filter);
    return true;
}

// The pointers arrive untyped, so the host's functions must match TabardGetConfigFunc and
// TabardSetConfigFunc exactly. Both are stored even when the result is false: with only get
// present the pages can be read, while the save buttons do nothing.
bool Tabard_SetCallbackFunc(void* get, void* set, unsigned long user)
{
    T().get = reinterpret_cast<TabardGetConfigFunc>(get);
    T().set = reinterpret_cast<TabardSetConfigFunc>(set);
    T().user = user;
    return T().get && T().set;
}

bool Tabard_MoveWindow(QRect* rect, bool flag)
{
    if (!rect || !T().panel)
        return false;
    // Only the size of the rectangle counts: one at (30, 40) of 800 by 600 puts the panel at (0,
    // 0) of the host with that size. The next resize of the host fits the panel to it again.
    T().panel->setGeometry(QRect(QPoint(0, 0), rect->size()));
    T().panel->setVisible(flag);
    return true;
}

// Reads the pages in turn. True means that the reads were tried, not that they succeeded; each
// page's status line tells that.
bool Tabard_Refresh()
{
    if (!T().panel)
        return false;
    // Each read runs the host's code, which may close the panel. This copy turns null with the
    // very panel that was being filled, even if T().panel has since been given a new one, and the
    // checks between the pages then stop the refresh.
    QPointer<QTabWidget> panel = T().panel;
    ReadDevicePage();
    if (!panel)
        return false;
    ReadNetworkPage();
    if (!panel)
        return false;
    ReadClockPage();
    return true;
}

bool Tabard_UnInit()
{
    Tabard& t = T();
    if (t.host && t.filter)
        t.host->removeEventFilter(t.filter);
    // Deleting through data() does nothing when the host has already taken the object with it.
    delete t.filter.data();
    t.filter = nullptr;
    // The QPointer turns null with this delete, which is what lets Tabard_Init build a panel
    // again. The language texts are kept for that next panel.
    delete t.panel.data();
    t.host = nullptr;
    // The callbacks are dropped too, so the host must call Tabard_SetCallbackFunc again before a
    // new panel can read or save.
    t.get = nullptr;
    t.set = nullptr;
    t.user = 0;
    return true;
}
