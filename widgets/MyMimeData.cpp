/*
 * Keeps one tree node by value and turns it into bytes only when a reader asks for the format:
 * SetItemData fills the record, hasFormat and formats announce it, and retrieveData writes it out.
 */
#include "widgets/MyMimeData.h"

#include <QDataStream>

const char* const MyMimeData::kFormat = "mydata";

MyMimeData::MyMimeData()
{
    m_formats << QString::fromLatin1(kFormat);
}

MyMimeData::~MyMimeData() = default;

void MyMimeData::SetItemData(const Tree_Item_Node& node)
{
    m_node = node;
    m_bHasItem = true;
}

bool MyMimeData::hasFormat(const QString& mimeType) const
{
    return m_formats.contains(mimeType) || QMimeData::hasFormat(mimeType);
}

QStringList MyMimeData::formats() const
{
    QStringList all = m_formats;
    for (const QString& f : QMimeData::formats()) {
        if (!all.contains(f))
            all << f;
    }
    return all;
}

QVariant MyMimeData::retrieveData(const QString& mimeType, QVariant::Type type) const
{
    if (m_formats.contains(mimeType)) {
        // The record's four fields, little-endian, nothing else.
        QByteArray bytes;
        // Without a record the array stays empty, though the format is still announced. With one
        // it holds 16 bytes, four 32-bit values, which a reader must take in this order.
        if (m_bHasItem) {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out << quint32(m_node.NodeType) << quint32(m_node.ID) << quint32(m_node.ChannelNo)
                << quint32(m_node.Param);
        }
        return bytes;
    }
    return QMimeData::retrieveData(mimeType, type);
}
