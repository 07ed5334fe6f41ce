#include "widgets/ComboWidth.h"

#include <QComboBox>

#include <memory>

namespace ComboWidth {

int Needed(QComboBox* combo, const QStringList& texts)
{
    if (!combo)
        return 0;
    // A hidden twin under the same parent, of the same name, font and sheet,
    // takes the same look; sized to its contents, it gives the width.
    std::unique_ptr<QComboBox> twin(new QComboBox(combo->parentWidget()));
    twin->hide();
    twin->setObjectName(combo->objectName());
    twin->setStyleSheet(combo->styleSheet());
    twin->setFont(combo->font());
    twin->setIconSize(combo->iconSize());
    twin->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    twin->addItems(texts);
    twin->ensurePolished();
    return twin->sizeHint().width();
}

void FitTexts(QComboBox* combo, const QStringList& texts)
{
    const int width = Needed(combo, texts);
    if (combo && width > combo->minimumWidth())
        combo->setMinimumWidth(width);
}

} // namespace ComboWidth
