#pragma once
// What the catalogue and the adapter wrappers take from and give to the data
// store, behind plain types: this keeps the data store's headers and the
// adapter interface's records out of each other's translation units.

#include <QString>

// The P2P server settings handed to every adapter once, right after loading.
struct P2PServerParams {
    QString address;
    int port = 0;
    QString userName;
    QString password;
    int type = 0;
};

// The data store's "P2P" settings: address, port, login name, password, type.
P2PServerParams StoreP2PServerParams();

// Registers a maker served by an adapter entry (valid 1, maker, display text).
void StoreRegisterDeviceFactory(int maker, const char* info);
