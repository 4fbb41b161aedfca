#pragma once

// Shared set-up of the record editor tests: the shipped system and master
// databases, built once from the installation data and copied for every test.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace editortest {

using namespace kavrel;

/// A Windows bitmap file of the given size and bit depth, white; `cut` bytes
/// are taken off its end.
inline QByteArray MakeBitmap(int width, int height, int bitsPerPixel, int cut = 0)
{
    const int paletteSize = bitsPerPixel <= 8 ? (1 << bitsPerPixel) * 4 : 0;
    const int stride = ((width * bitsPerPixel + 31) / 32) * 4;
    const int offset = 14 + 40 + paletteSize;
    QByteArray file(offset + stride * height, char(0));
    auto put16 = [&file](int at, quint32 v) {
        file[at] = char(v & 0xFF);
        file[at + 1] = char((v >> 8) & 0xFF);
    };
    auto put32 = [&](int at, quint32 v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, quint32(file.size()));
    put32(10, quint32(offset));
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, quint32(bitsPerPixel));
    put32(34, quint32(stride * height));
    if (bitsPerPixel == 1) {
        put32(54, 0x000000); // black
        put32(58, 0xFFFFFF); // white
    }
    for (int i = offset; i < file.size(); ++i) {
        file[i] = char(0xFF);
    }
    file.chop(cut);
    return file;
}

class Databases
{
public:
    /// Builds the templates (once per test executable).
    void buildTemplates()
    {
        // texts are looked up while test data tables are built, before any test's own state
        m_base = std::make_unique<shell::AppState>();
        m_base->makeCurrent();
        m_templates = std::make_unique<testsupport::TestFolders>();
        const QString root = testsupport::sourceDir() + QStringLiteral("/data/");
        datastore::BuildDatabase(
            root + QStringLiteral("system"), m_templates->dataPath() + QStringLiteral("kavrsys.db"));
        datastore::BuildDatabase(
            root + QStringLiteral("master"), m_templates->dataPath() + QStringLiteral("kavrdat.db"));
    }

    /// Fresh copies, opened in a new current state.
    void setUp()
    {
        m_folders = std::make_unique<testsupport::TestFolders>();
        m_state = std::make_unique<shell::AppState>();
        m_state->makeCurrent();
        m_state->programPath = m_folders->programPath();
        m_state->computerName = QStringLiteral("test");
        for (const char* db : { "kavrsys.db", "kavrdat.db" }) {
            QVERIFY(QFile::copy(
                m_templates->dataPath() + QLatin1String(db), m_folders->dataPath() + QLatin1String(db)));
        }
        m_state->dbs.sys.path = m_folders->dataPath() + QStringLiteral("kavrsys.db");
        m_state->dbs.data.path = m_folders->dataPath() + QStringLiteral("kavrdat.db");
        m_state->dbs.sys.openWith();
        m_state->dbs.data.openWith();
    }

    void tearDown()
    {
        if (m_state) {
            m_state->dbs.closeAll();
        }
        m_state.reset();
        m_folders.reset();
    }

    datastore::Database& data() { return *m_state->dbs.data; }
    datastore::Database& sys() { return *m_state->dbs.sys; }
    shell::AppState& state() { return *m_state; }
    QString programPath() const { return m_folders->programPath(); }

    QVariant value(const QString& sql, const QVariantList& params = {}) { return data().scalar(sql, params); }

    /// Whether `UPD` marks a table as changed.
    bool updFlag(const QString& table)
    {
        return data().scalar(QStringLiteral("select F2 from UPD where F1=?"), { table }).toLongLong() != 0;
    }

    /// Adds a `field` row for a test table (column name F<fieldnr>).
    void addField(const QString& table, int fieldnr, int type, int length, const QString& flag = {},
        const QString& link = {}, const QVariant& def = {}, bool required = false, bool index = false,
        int bl = 0, int bt = 0, int ct = -1)
    {
        sys().execute(QStringLiteral(
                          "insert into field ([table], fieldnr, name, type, length, flag, edit, la, cl, "
                          "ct, Button, bl, bt, LinkItem, Locked, LockedNeu, [default], [Index], required, "
                          "dbfname) values (?, ?, ?, ?, ?, ?, -1, 1, 2800, ?, 0, ?, ?, ?, 0, 0, ?, ?, ?, ?)"),
            { table, fieldnr, QStringLiteral("1563"), type, length, flag,
                ct >= 0 ? ct : 300 + 420 * (fieldnr - 1), bl, bt, link, def, index ? -1 : 0,
                required ? -1 : 0, QStringLiteral("F%1").arg(fieldnr) });
    }

private:
    std::unique_ptr<shell::AppState> m_base;
    std::unique_ptr<testsupport::TestFolders> m_templates;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
};

} // namespace editortest
