#pragma once
// The width a combo box needs to show each of a set of texts whole, in its
// own font and look (its frame, arrow and margins, the style sheets over
// it). A combo box filled only after it is first shown, or with other
// entries at other times, keeps a width that shows its longest entry.
// GUI thread.

#include <QStringList>

class QComboBox;

namespace ComboWidth {

// The width the combo box needs for the longest of the texts.
int Needed(QComboBox* combo, const QStringList& texts);
// Makes that width the combo box's least width (a greater one stays).
void FitTexts(QComboBox* combo, const QStringList& texts);

} // namespace ComboWidth
