#pragma once
// Small helpers the pages share: connections made by signature when both
// sides have the signal and the slot (a page wires itself to its parent, the
// main window, without knowing its class), and the body of a page whose
// area is still to come (its translated title and a one-line note).

#include <QString>

class QObject;
class QWidget;

namespace PageWiring {

// Connects sender's signal to receiver's slot, or to receiver's signal when
// member names one; both given as signatures ("sig_AddDevice(long)"). False,
// with nothing connected, when either side lacks them.
bool Connect(QObject* sender, const char* signal, QObject* receiver, const char* member);

// Whether an object has the signal or slot (normalised signature).
bool Has(const QObject* object, const char* signature);

// Lays out a title (object name "PageTitle", translated from titleKey) and
// a note (object name "PageNote", translated from noteKey) on the page.
void BuildPlaceholder(QWidget* page, const char* titleKey, const char* noteKey);

} // namespace PageWiring
