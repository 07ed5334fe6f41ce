/*
 * Turns the live view's state into an XML document and back. Write builds the whole tree in memory
 * and hands it to a shared guard for saving; Read parses through ReadDocument and reports the
 * outcome to the same guard, so a later Write can act on it. One mutex covers the guard, while
 * building and parsing run outside it.
 */
#include "app/PreviewFile.h"

#include "core/XmlHelpers.h"

#include <tinyxml.h>

#include <climits>
#include <mutex>

namespace {

// The saved view found damaged at its last read: before a save replaces it,
// what stands there now is looked at, and a good file the operator put back
// stays (what the client writes then goes beside it).
std::mutex g_guardMutex;
XmlHelpers::LoadGuard g_guard;

// Parsing in 64 bits lets the range check see the real number: "3000000000" parses but exceeds
// INT_MAX, so it is refused, not wrapped. On false, out keeps its value.
bool IntAttribute(const TiXmlElement* e, const char* name, int* out)
{
    const char* text = e->Attribute(name);
    if (!text)
        return false;
    bool ok = false;
    const qlonglong v = QByteArray(text).trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool UnsignedAttribute(const TiXmlElement* e, const char* name, unsigned* out)
{
    const char* text = e->Attribute(name);
    if (!text)
        return false;
    bool ok = false;
    const qulonglong v = QByteArray(text).trimmed().toULongLong(&ok);
    if (!ok || v > UINT_MAX)
        return false;
    *out = static_cast<unsigned>(v);
    return true;
}

} // namespace

namespace PreviewFile {

bool Write(const QString& path, const PreviewState& state)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("preview");
    doc.LinkEndChild(root);
    auto* monitor = new TiXmlElement("monitor");
    root->LinkEndChild(monitor);
    monitor->SetAttribute("ScreenNumber", state.screens);
    // A tour without a name is saved as none, since reading needs both the flag and a non-empty
    // name.
    const bool tour = state.tour && !state.tourName.isEmpty();
    monitor->SetAttribute("bProj", tour ? 1 : 0);
    monitor->SetAttribute("ProjName", tour ? state.tourName.toUtf8().constData() : "");
    for (const PreviewWindow& w : state.windows) {
        auto* e = new TiXmlElement("Wnd");
        monitor->LinkEndChild(e);
        e->SetAttribute("WndNo", w.window);
        e->SetAttribute("RealPlayType", w.stream);
        // Written as text because the id is unsigned: as an int, 4294967295 would become -1, which
        // UnsignedAttribute refuses.
        e->SetAttribute("DevID", QByteArray::number(w.device).constData());
        e->SetAttribute("ChannelNo", w.channel);
        e->SetAttribute("PlayStatus", w.playStatus);
        e->SetAttribute("ShowType", 0);
        e->SetAttribute("NerverFocus", QByteArray::number(w.neverFocus).constData());
    }
    std::lock_guard<std::mutex> lock(g_guardMutex);
    return g_guard.Save(doc, path.toUtf8().constData());
}

static bool ReadDocument(const QString& path, PreviewState* state)
{
    TiXmlDocument doc;
    if (!XmlHelpers::LoadDocument(doc, path.toUtf8().constData()))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("preview");
    const TiXmlElement* monitor = root ? root->FirstChildElement("monitor") : nullptr;
    int screens = 0;
    if (!monitor || !IntAttribute(monitor, "ScreenNumber", &screens))
        return false;
    PreviewState out;
    out.screens = screens;
    int proj = 0;
    const char* name = monitor->Attribute("ProjName");
    if (IntAttribute(monitor, "bProj", &proj) && proj != 0 && name && *name) {
        QByteArray bytes(name);
        // The cut may split a UTF-8 character, so trailing continuation bytes go, then their lead
        // byte. For example, 128 two-byte characters are 256 bytes; cut to 255 they end in a lone
        // lead byte, and dropping it leaves 127 characters.
        if (bytes.size() > 255) {
            bytes.truncate(255);
            while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80)
                bytes.chop(1);
            if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) >= 0xC0)
                bytes.chop(1);
        }
        out.tour = true;
        out.tourName = QString::fromUtf8(bytes);
    }
    for (const TiXmlElement* e = monitor->FirstChildElement(); e; e = e->NextSiblingElement()) {
        PreviewWindow w;
        // Reading stops at the first attribute that fails, so the later ones here keep 0; the
        // window is still added, marked incomplete.
        w.complete = IntAttribute(e, "PlayStatus", &w.playStatus) && IntAttribute(e, "WndNo", &w.window)
                     && UnsignedAttribute(e, "DevID", &w.device) && IntAttribute(e, "ChannelNo", &w.channel)
                     && IntAttribute(e, "RealPlayType", &w.stream);
        if (!UnsignedAttribute(e, "NerverFocus", &w.neverFocus))
            w.neverFocus = 0;
        out.windows.append(w);
    }
    *state = out;
    return true;
}

bool Read(const QString& path, PreviewState* state)
{
    const bool read = ReadDocument(path, state);
    std::lock_guard<std::mutex> lock(g_guardMutex);
    // Each failure, a missing file included, is noted as the same file error.
    g_guard.NoteLoad(path.toUtf8().constData(), read ? XML_OK : XML_FILE_ERROR);
    return read;
}

} // namespace PreviewFile
