#pragma once
// Small helpers the pages share: connections made by signature when both
// sides have the signal and the slot (a page wires itself to its parent, the
// main window, without knowing its class).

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

} // namespace PageWiring
