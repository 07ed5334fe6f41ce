#pragma once
// CMyApplication: the program's one application object. Start-up creates it
// after the translation service and asks it once whether another copy of the
// program runs (isRunning); a second start without "-Auto" then ends.

#include "app/SingleInstanceApplication.h"

class CMyApplication : public CSingleInstanceApplication
{
    Q_OBJECT
public:
    CMyApplication(int& argc, char** argv);
    ~CMyApplication() override;
};

// Whether start-up must end because another copy runs: the first argument
// "-Auto" (a restart) lets a second copy run.
bool EndsAsSecondInstance(const CMyApplication& app, const QStringList& arguments);
