#pragma once
// Colours of texts that must stand out on the program's dark faces (the
// pages, dialogs and tables of resources/Resources/Style.conf): a link's blue
// and a warning's red, light enough to be read there (a contrast of at least
// 4.5:1 on the lightest of those faces). The pure blue and red of a light
// face could hardly be read on them.
#include <QColor>
#include <QString>
#include <QStringList>

namespace KitColours {

inline QColor Link() { return QColor(120, 170, 255); }
inline QColor Warning() { return QColor(255, 128, 128); }

// The text and a warning's red on the few light faces the program keeps (a
// form on a white gradient): dark enough to be read there (4.5:1 at least
// on white down to the gradient's grey).
inline QColor TextOnLight() { return QColor(51, 51, 51); }
inline QColor WarningOnLight() { return QColor(176, 32, 32); }

// The text and marks of a disabled control on those faces: muted, still
// legible (a contrast of at least 3:1), as the style sheet's
// "QWidget:disabled" gives them.
inline QColor DisabledText() { return QColor(122, 127, 134); }

// The close cross of a kit list's entry. At rest it is drawn light: it
// reads on the list's dark face and on the blue of a chosen row or of the
// row under the pointer (3:1 at least on each). Lit under the pointer it
// lies in an amber box that reads on either row, and is drawn dark on it.
inline QColor ListCross() { return QColor(255, 255, 255); }
inline QColor ListCrossLitBox() { return QColor(255, 220, 110); }
inline QColor ListCrossLit() { return QColor(24, 26, 30); }

// What a panel painted light adds to its style sheet, `panel` being the
// panel's selector ("QWidget#widget_2"): the program's style sheet gives
// every widget the light text of its dark faces, which can hardly be read
// on a light one. The texts lying on the panel's face (captions, radio
// buttons, check boxes) take the dark text, muted where disabled, and paint
// no box of the dark face around them; fields, lists and buttons keep
// their own faces and texts.
inline QString LightPanelTexts(const QString& panel)
{
    QStringList on, off;
    for (const char* kind : {"QLabel", "QRadioButton", "QCheckBox"}) {
        on << QStringLiteral("%1 %2").arg(panel, QLatin1String(kind));
        off << QStringLiteral("%1 %2:disabled").arg(panel, QLatin1String(kind));
    }
    return QStringLiteral("%1{color:%2;background:transparent;}%3{color:%4;}")
        .arg(on.join(QLatin1Char(',')), TextOnLight().name(), off.join(QLatin1Char(',')), DisabledText().name());
}

} // namespace KitColours
