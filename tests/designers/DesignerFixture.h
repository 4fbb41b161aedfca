/*
 * Builds the databases and bitmap bytes the designer tests work on. Databases::buildTemplates
 * builds the system and master database files once into a template folder under a base AppState;
 * setUp then copies both files into fresh folders, makes a new AppState current and opens the
 * copies, so each test starts from the same stored rows, and tearDown closes them and drops the
 * folders. Bmp1 and Bmp24 write bitmap files byte by byte, WriteFile stores such bytes,
 * InjectInsertFailure plants a failing trigger, and FakeBrowser records the refresh calls a
 * designer makes.
 */
#pragma once

// Shared set-up of the designer tests: the shipped system and master databases,
// built once from the installation data and copied for every test, and small
// bitmap files.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/gui/BrowserServices.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace designertest {

using namespace kavrel;

/// A 1-bit bottom-up bitmap file (colour 0 black, 1 white); `black` decides each pixel.
inline QByteArray Bmp1(int width, int height, const std::function<bool(int, int)>& black = {}, int cut = 0)
{
    // Rows are padded to whole 32-bit words: width 32 gives 4 bytes a row, width 33 gives 8.
    const int stride = ((width + 31) / 32) * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and a two-entry
    // colour table of 4 bytes each.
    const int offset = 14 + 40 + 8;
    // The buffer starts all zero, so every header field not written below, such as compression,
    // stays 0.
    QByteArray f(offset + stride * height, '\0');
    auto put32
        = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    auto put16
        = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    f[0] = 'B';
    f[1] = 'M';
    // The stored file size is taken before any cut, so a truncated file still claims its full
    // length.
    put32(2, quint32(f.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, quint32(width));
    // A positive height marks the rows as stored bottom-up.
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 1);
    put32(34, quint32(stride * height));
    // Colour table entry 1 is white; entry 0 keeps the zero fill, which makes it black.
    put32(58, 0xFFFFFF);
    for (int y = 0; y < height; ++y) {
        // Picture row y lands at file row height-1-y because of the bottom-up order: with height
        // 16, row 0 is the last row in the file.
        uchar* row = reinterpret_cast<uchar*>(f.data()) + offset + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            // A bit set to 1 selects white, so only pixels the callback calls black stay 0;
            // without a callback every pixel is white.
            if (!black || !black(x, y)) {
                // The most significant bit of a byte is its leftmost pixel: x=9 sets bit 0x40 of
                // byte 1.
                row[x / 8] |= uchar(0x80 >> (x % 8));
            }
        }
    }
    // cut removes that many bytes from the end to give a truncated file; 0 leaves it whole.
    f.chop(cut);
    return f;
}

/// A 24-bit bitmap file; `rgb` gives each pixel as 0xRRGGBB. A negative
/// `height` writes the rows top-down.
inline QByteArray Bmp24(int width, int height, const std::function<quint32(int, int)>& rgb)
{
    const int rows = std::abs(height);
    // Three bytes a pixel padded to 4: width 5 needs 15 bytes and is stored as 16.
    const int stride = ((width * 24 + 31) / 32) * 4;
    // No colour table: pixels start right after the 54 header bytes.
    QByteArray f(54 + stride * rows, '\0');
    auto put32
        = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    auto put16
        = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, quint32(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    // The height goes in as a signed 32-bit value, so a negative height keeps its sign in the
    // file.
    put32(22, quint32(qint32(height)));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < rows; ++y) {
        // Top-down files keep row y at position y; bottom-up ones store it at rows-1-y.
        uchar* row = reinterpret_cast<uchar*>(f.data()) + 54 + (height < 0 ? y : rows - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const quint32 c = rgb(x, y);
            // Bytes go blue, green, red: 0x112233 is written as 33 22 11.
            row[x * 3] = uchar(c & 0xFF);
            row[x * 3 + 1] = uchar((c >> 8) & 0xFF);
            row[x * 3 + 2] = uchar((c >> 16) & 0xFF);
        }
    }
    return f;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // False when the file cannot be opened or fewer bytes than given were written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// Makes every insert into `table` that meets `condition` fail, as a full disk or
/// a lost share would: a trigger on the database file itself.
inline bool InjectInsertFailure(datastore::Database& db, const QString& table, const QString& condition = {})
{
    // The connection is looked up by the database's name without being opened, so the trigger
    // lands only if that connection is already open.
    QSqlQuery query(QSqlDatabase::database(db.connectionName(), false));
    // The trigger aborts with the text 'injected failure', which error messages can then carry; an
    // empty condition leaves out the when clause so every insert fails.
    return query.exec(QStringLiteral("create trigger failing before insert on %1 %2 begin select "
                                     "raise(abort, 'injected failure'); end")
                          .arg(table, condition.isEmpty() ? QString() : QStringLiteral("when ") + condition));
}

class Databases
{
public:
    /// Builds the templates (once per test executable); `demo` adds the demo
    /// data's sample articles to the master database.
    void buildTemplates(bool demo = false)
    {
        // The base state is made current before the builds and kept in m_base for the whole run.
        m_base = std::make_unique<shell::AppState>();
        m_base->makeCurrent();
        m_templates = std::make_unique<testsupport::TestFolders>();
        const QString root = testsupport::sourceDir() + QStringLiteral("/data/");
        datastore::BuildDatabase(
            root + QStringLiteral("system"), m_templates->dataPath() + QStringLiteral("kavrsys.db"));
        // With demo, the demo master folder is a second source for the same master database.
        QStringList master { root + QStringLiteral("master") };
        if (demo) {
            master << root + QStringLiteral("demo/master");
        }
        datastore::BuildDatabase(master, m_templates->dataPath() + QStringLiteral("kavrdat.db"));
    }

    /// Fresh copies, opened in a new current state.
    void setUp()
    {
        // New folders for every test, so the copies below never meet an earlier test's files.
        m_folders = std::make_unique<testsupport::TestFolders>();
        m_state = std::make_unique<shell::AppState>();
        // Made current before the databases are opened, replacing the previous test's state as the
        // current one.
        m_state->makeCurrent();
        m_state->programPath = m_folders->programPath();
        m_state->computerName = QStringLiteral("test");
        for (const char* db : { "kavrsys.db", "kavrdat.db" }) {
            // A failed copy records a test failure and leaves setUp before the paths are set.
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
        // Closes only when setUp has run; the databases are closed and the state dropped before
        // the folders whose files they use.
        if (m_state) {
            m_state->dbs.closeAll();
        }
        m_state.reset();
        m_folders.reset();
    }

    datastore::Database& data() { return *m_state->dbs.data; }
    datastore::Database& sys() { return *m_state->dbs.sys; }
    shell::AppState& state() { return *m_state; }
    QString root() const { return m_folders->root(); }

    // Scalar queries run on the master database only.
    QVariant value(const QString& sql, const QVariantList& params = {}) { return data().scalar(sql, params); }

private:
    std::unique_ptr<shell::AppState> m_base;
    std::unique_ptr<testsupport::TestFolders> m_templates;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
};

/// Stands in for the overview browser: records the refresh calls it gets.
class FakeBrowser : public shell::BrowserServices
{
public:
    // Construction registers this browser; destruction registers null, whichever browser is
    // registered at that time.
    FakeBrowser() { shell::RegisterBrowser(this); }
    ~FakeBrowser() override { shell::RegisterBrowser(nullptr); }
    QStringList calls;
    void LoadTree() override { calls << QStringLiteral("LoadTree"); }
    void LoadGrid(const QString& table, const QString& filter, int selector) override
    {
        // Each call becomes text, e.g. LoadGrid(D14,,0) for table D14, an empty filter and
        // selector 0.
        calls << QStringLiteral("LoadGrid(%1,%2,%3)").arg(table, filter).arg(selector);
    }
    void ShowSearch(const QString& text) override { calls << QStringLiteral("ShowSearch(%1)").arg(text); }
    void Search(int startRow, int column, int condition) override
    {
        // Search also records the current state's search text after a colon, e.g.
        // Search(0,1,0:21).
        calls << QStringLiteral("Search(%1,%2,%3:%4)")
                     .arg(startRow)
                     .arg(column)
                     .arg(condition)
                     .arg(shell::AppState::current().searchText);
    }
    // Both queries answer with empty text.
    QString searchBoxText() const override { return {}; }
    QString gridTable() const override { return {}; }
};

} // namespace designertest
