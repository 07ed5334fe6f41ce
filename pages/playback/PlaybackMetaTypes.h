#pragma once
// The playback records that travel by value in queued signals of the
// playback pages; the playback window registers them (RegisterPlaybackTypes).

#include <QMetaType>

#include "device/PlaybackRegistry.h"

Q_DECLARE_METATYPE(VG_Record_Result_Info)
Q_DECLARE_METATYPE(Series_Play_Info_t)

inline void RegisterPlaybackTypes()
{
    qRegisterMetaType<VG_Record_Result_Info>("VG_Record_Result_Info");
    qRegisterMetaType<Series_Play_Info_t>("Series_Play_Info_t");
}
