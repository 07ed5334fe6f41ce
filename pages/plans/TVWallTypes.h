#pragma once
// The two modes of the TV-wall page, shared by its option panel and the page.

#include <QMetaType>
#include <Qt>

enum EDITMODE {
    WALL_CONFIG_MODE = 0,   // wall layout editing
    TOUR_CONFIG_MODE = 1    // decoder channel-tour configuration
};
Q_DECLARE_METATYPE(EDITMODE)

// Registers EDITMODE under its name (connections by signature carry it).
void RegisterEditModeType();

// The action a drop onto the wall or into a tour is taken with: a move when
// the drag offers one, else the copy the device trees offer.
inline Qt::DropAction WallDropAction(Qt::DropActions possible)
{
    return (possible & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction;
}
