#pragma once
// What the data store needs of the alarm and operation log database when a
// user logs in and when a user is deleted. The log database implements it;
// the data store reaches it only through this interface.

#include <QString>

class IUserLogStore
{
public:
    virtual ~IUserLogStore() = default;
    // Opens the database; false when it cannot be opened. One that waits
    // for a fault that can pass (a full drive ...) to be opened is no
    // failure here: it tells the operator its cause itself, after the login.
    virtual bool Open() = 0;
    // Creates the logged-in user's two tables (when missing).
    virtual void CreateTables() = 0;
    // Drops the two tables of that user.
    virtual void DropUserTables(const QString& userName) = 0;
    // Ends the store's own work (its purge thread) before the data store goes.
    virtual void Stop() = 0;
};
