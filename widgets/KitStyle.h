#pragma once
// CKitStyle: the program's widget style. It is the platform's own style in
// every respect but one: the picture it makes of an icon for a disabled
// control (a tool button's, a label's picture, an item view's row icon). The
// platform's disabled picture is a light grey that stands out more than the
// icon itself does on the program's dark pages; the kit's is muted, as every
// disabled control of the program is: the icon's own colours faded toward
// grey and laid half see-through on its face, so it reads as out of use and
// is still made out. GUI thread only (as every style).

#include <QProxyStyle>

class CKitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CKitStyle();

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;

    // The muted picture of an icon for a disabled control.
    static QImage Muted(const QImage& icon);
};
