/*
 * Checks that a grid bound to a statement, with no column definitions of its own, heads its
 * columns with the names as the statement or table spells them. Each row creates a fresh database
 * holding table D05 with mixed-case columns and one record. It binds a GridEX to the row's SQL,
 * then reads every horizontal header from the grid's tree view model and compares the list with
 * the expected spelling.
 */
#include "datastore/Database.h"
#include "shell/gui/GridEX.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::datastore;

// A grid without column definitions heads its columns with the statement's names.
// A server returns every unquoted name in lower case; the headers must not.
class TestGridNames : public QObject
{
    Q_OBJECT

private slots:
    void headersAsSpelled_data();
    void headersAsSpelled();
};

void TestGridNames::headersAsSpelled_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("headers");

    // With *, the headers come from the table's own definition, so ArtName must keep its capitals.
    QTest::newRow("star") << QStringLiteral("select * from D05 order by F1")
                          << QStringList { "ID", "F1", "ArtName" };
    QTest::newRow("columns and aliases")
        << QStringLiteral("select F1 as Nummer, ArtName, F1 * 2 as Doppelt from D05")
        << QStringList { "Nummer", "ArtName", "Doppelt" };
    QTest::newRow("aggregate") << QStringLiteral("select count(*) as Anzahl, sum(F1) as Summe from D05")
                               << QStringList { "Anzahl", "Summe" };
}

void TestGridNames::headersAsSpelled()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, headers);
    testsupport::TestFolders folders;
    QVERIFY(folders.isValid());
    auto db
        = Database::create(testsupport::databaseLocation(folders.dataPath(), QStringLiteral("kavrdat.db")));
    // The mixed-case spellings here are what the "star" row expects back, so a lower-cased name
    // such as "artname" fails the comparison.
    ColumnDef id { QStringLiteral("ID"), ColumnType::AutoIncrement };
    ColumnDef f1 { QStringLiteral("F1"), ColumnType::Long };
    ColumnDef name { QStringLiteral("ArtName"), ColumnType::Text, 20 };
    db->createTable(QStringLiteral("D05"), { id, f1, name });
    db->execute(QStringLiteral("insert into D05 (F1, ArtName) values (7, 'Salami')"));

    shell::GridEX grid;
    grid.bind(*db, sql);
    // The grid shows its rows in a child QTreeView, so the test reads the headers from that view's
    // model.
    auto* view = grid.findChild<QTreeView*>();
    QVERIFY(view);
    QStringList shown;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        shown << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, headers);
}

QTEST_MAIN(TestGridNames)
#include "tst_gridnames.moc"
