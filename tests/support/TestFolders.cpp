/*
 * Creates the program and data folders under a temporary root that goes away with the object.
 */
#include "support/TestFolders.h"

#include <QDir>

namespace kavrel::testsupport {

TestFolders::TestFolders()
{
    QDir(m_root.path()).mkpath(QStringLiteral("program"));
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
}

QString TestFolders::programPath() const
{
    return m_root.path() + QStringLiteral("/program");
}

QString TestFolders::dataPath() const
{
    // The trailing separator lets callers append a file name directly, as databaseLocation does.
    return m_root.path() + QStringLiteral("/data/");
}

QString sourceDir()
{
    // An environment variable overrides the build-time default.
    return qEnvironmentVariable("KAVREL_SOURCE_DIR", QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT));
}

} // namespace kavrel::testsupport
