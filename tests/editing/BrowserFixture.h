#pragma once

// A data folder laid out from the installation data (with the demo articles and
// receipts), opened the way the editor opens it.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace kavrel::testsupport {

/// The shipped databases, built once per test program from the source tree.
inline QString shippedDatabases()
{
    static QTemporaryDir dir;
    static const bool built = [] {
        datastore::BuildShippedDatabases(sourceDir() + QStringLiteral("/data"), dir.path());
        return true;
    }();
    Q_UNUSED(built);
    return dir.path();
}

class BrowserFixture
{
public:
    explicit BrowserFixture(bool demo = true)
    {
        state = std::make_unique<shell::AppState>();
        state->makeCurrent();
        state->programPath = folders.programPath();
        state->computerName = QStringLiteral("test");
        state->settings.dataPath = folders.dataPath();
        state->settings.dataPathValid = true;
        state->settings.server
            = layOutDatabases(folders.dataPath(), folders.programPath(), demo, shippedDatabases());
        shell::DeriveDatabasePaths(*state);
        const QString problem = shell::OpenDatabases(*state);
        if (!problem.isEmpty()) {
            qWarning("%s", qPrintable(problem));
        }
        state->scaleModel = shell::ReadScaleModel(*state);
    }
    ~BrowserFixture() { state->dbs.closeAll(); }

    datastore::Database& data() { return *state->dbs.data; }
    datastore::Database& sys() { return *state->dbs.sys; }
    datastore::Database& sales() { return *state->dbs.sales; }

    TestFolders folders;
    std::unique_ptr<shell::AppState> state;
};

} // namespace kavrel::testsupport
