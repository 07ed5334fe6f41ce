#pragma once
// The process-wide services of the client, created in one order and freed in
// the reverse order, so that nothing is left to static destruction and no
// service outlives one it uses. The program calls Start once its application
// object exists and Stop before it returns from main; tests do the same.
//
// Start creates, in this order:
//   1. diagnostics: Qt's messages routed into the one sink (platform/
//      DebugOutput.h), with the client's file logger beside the console when
//      asked for;
//   2. the translation service, set up on the program folder;
//   3. the state hub (CAppContext), with the logic layer's router factory
//      installed (the router itself starts with the first UI callback);
//   4. the data store (CDataManager);
//   5. the DDNS client;
//   6. the adapter and player catalogue (CSdkManager, read but not loaded);
//   7. the alarm handle with its worker.
// Stop frees them in reverse: alarm handle, logic layer (its module threads
// joined), catalogue, DDNS client, record index, data store, state hub,
// translation service, file logger, diagnostics routing.
//
// GUI thread only.

#include <QString>
#include <QStringList>

struct ProcessServicesOptions
{
    QString programFolder;   // empty: the application's folder
    bool fileLog = false;    // also write diagnostics to the client log file
};

namespace ProcessServices {

// The first two steps only (diagnostics and the translation service with the
// language of configPath), for the program's start before its application
// object exists; Start then goes on from the state hub.
void StartLanguage(const QString& programFolder, const QString& configPath);
// Starts every service; a second call while they run does nothing. 0.
int Start(const ProcessServicesOptions& options = ProcessServicesOptions());
// Stops and frees every service in reverse order; nothing when none runs.
void Stop();
bool Running();
// "start <service>" and "stop <service>" lines of the last Start and Stop, in
// the order they happened; the main window's shut-down adds its own steps.
QStringList Journal();
void Note(const QString& line);

} // namespace ProcessServices
