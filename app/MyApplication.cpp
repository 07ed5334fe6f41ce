/*
 * Lets a start give way to a running copy; "-Auto" counts only directly after the program name,
 * matched exactly.
 */
#include "app/MyApplication.h"

#include <QStringList>

CMyApplication::CMyApplication(int& argc, char** argv)
    : CSingleInstanceApplication(argc, argv)
{
}

CMyApplication::~CMyApplication() = default;

bool EndsAsSecondInstance(const CMyApplication& app, const QStringList& arguments)
{
    const bool restart = arguments.size() > 1 && arguments.at(1) == QLatin1String("-Auto");
    return app.isRunning() && !restart;
}
