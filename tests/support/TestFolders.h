#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kavrel::testsupport {

/// A throw-away program folder with a data folder inside, for tests that need
/// real files.
class TestFolders
{
public:
    TestFolders();
    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString programPath() const; // <root>/program
    QString dataPath() const; // <root>/data/ (with trailing separator)

private:
    QTemporaryDir m_root;
};

/// The source tree, for fixture files.
QString sourceDir();

} // namespace kavrel::testsupport
