#pragma once
// The two modes of the TV-wall page, shared by its option panel and the page.

#include <QMetaType>

enum EDITMODE {
    WALL_CONFIG_MODE = 0,   // wall layout editing
    TOUR_CONFIG_MODE = 1    // decoder channel-tour configuration
};
Q_DECLARE_METATYPE(EDITMODE)

// Registers EDITMODE under its name (connections by signature carry it).
void RegisterEditModeType();
