/*
 * Checks the keyboard layout code: BuildKeyGrid turns a keyboard type's row texts into key places
 * or a problem text, ReadKeyboard loads a keyboard from the data and system databases and creates
 * missing D01 key records, SaveKeyboard writes keys, the description and direct keys into the
 * chosen article table in one transaction, and the transfer exports keys as 5A records. A last
 * test drives KeyboardArticleModel, which lists only articles not placed on a key. init and
 * cleanup give each test fresh databases built from templates made once in initTestCase.
 */
#include "DesignerFixture.h"

#include "datastore/Recordset.h"
#include "designers/KeyboardArticles.h"
#include "designers/KeyboardLayout.h"
#include "shell/Texts.h"
#include "transfer/RecordOutput.h"
#include "transfer/TransferJob.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::designers;

// Test class: each slot is one test, and the _data slots supply rows to the slot of the same name.
class TestKeyboardLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyGrid_data();
    void keyGrid();
    void missingKeyRecordsAreCreated();
    void keyboardsThatCannotBeOpened_data();
    void keyboardsThatCannotBeOpened();
    void saveDerivesDirectKeysIntoTheArticleTable_data();
    void saveDerivesDirectKeysIntoTheArticleTable();
    void failedSaveKeepsTheOldKeys();
    void savedKeysGoOutAs5ARecords();
    void aSmallerTypeSendsOnlyItsKeys();
    void articleListFollowsPlacedArticles();

private:
    // Writes an active article row with its direct key and Update 0, so any later Update 1 comes
    // from saving.
    void addArticle(const QString& table, int number, const QString& name, int directKey = 0);
    // Runs raw SQL on the data connection, found by name without opening a new one, so a trigger
    // can be added that the save code knows nothing about.
    bool injectFailure(const QString& sql);

    designertest::Databases m_db;
};

void TestKeyboardLayout::initTestCase()
{
    m_db.buildTemplates();
}

void TestKeyboardLayout::init()
{
    m_db.setUp();
}

void TestKeyboardLayout::cleanup()
{
    m_db.tearDown();
}

void TestKeyboardLayout::addArticle(const QString& table, int number, const QString& name, int directKey)
{
    // D55 keeps the direct key in F8, D05 in F7.
    const QString column = table == QLatin1String("D55") ? QStringLiteral("F8") : QStringLiteral("F7");
    m_db.data().execute(
        QStringLiteral("insert into %1 (F1, F2, %2, Update) values (?, ?, ?, 0)").arg(table, column),
        { number, name, directKey });
}

bool TestKeyboardLayout::injectFailure(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(m_db.data().connectionName(), false));
    return query.exec(sql);
}

void TestKeyboardLayout::keyGrid_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("rowTexts");
    QTest::addColumn<int>("keys");
    // Places are listed in drawing order as key@row:column, rows and columns counted from 1.
    QTest::addColumn<QString>("places"); // key@row:column
    QTest::addColumn<QString>("problem");

    // Empty entries still take a column: in ",3,,4" key 3 is in column 2 and key 4 in column 4.
    QTest::newRow("gaps keep their columns") << 1 << 4 << QStringList { ",3,,4" } << 5 << "3@1:2 4@1:4"
                                             << "";
    // Spaces around numbers and a trailing comma are accepted.
    QTest::newRow("two rows, blanks and a closing comma")
        << 2 << 3 << QStringList { "0, 1,", "2,,5" } << 6 << "0@1:1 1@1:2 2@2:1 5@2:3"
        << "";
    QTest::newRow("a row without text draws nothing")
        << 2 << 2 << QStringList { "0,1", "" } << 2 << "0@1:1 1@1:2"
        << "";
    // Problem texts take the type code 7 first, then the offending values.
    QTest::newRow("no rows") << 0 << 10 << QStringList {} << 60 << ""
                             << shell::GetResText(4920).arg(7).arg(0).arg(10);
    QTest::newRow("no columns") << 6 << 0 << QStringList { "0" } << 60 << ""
                                << shell::GetResText(4920).arg(7).arg(6).arg(0);
    QTest::newRow("nine rows") << 9 << 1 << QStringList {} << 9 << ""
                               << shell::GetResText(4920).arg(7).arg(9).arg(1);
    QTest::newRow("a thousand keys") << 1 << 1 << QStringList { "0" } << 1000 << ""
                                     << shell::GetResText(4921).arg(7).arg(1000);
    QTest::newRow("no number") << 1 << 3 << QStringList { "0,x1,2" } << 3 << ""
                               << shell::GetResText(4922).arg(7).arg(1).arg(QStringLiteral("x1"));
    QTest::newRow("negative") << 1 << 3 << QStringList { "0,-1,2" } << 3 << ""
                              << shell::GetResText(4922).arg(7).arg(1).arg(QStringLiteral("-1"));
    // With Keys 3, key 3 is out of range: valid keys run from 0 to 2.
    QTest::newRow("not below Keys") << 2 << 2 << QStringList { "0,1", "2,3" } << 3 << ""
                                    << shell::GetResText(4923).arg(7).arg(2).arg(3).arg(3);
    // Key 1 already appeared in row 1, so row 2 is refused.
    QTest::newRow("repeated in another row")
        << 2 << 2 << QStringList { "0,1", "1,2" } << 3 << "" << shell::GetResText(4924).arg(7).arg(2).arg(1);
    // Three entries do not fit two columns.
    QTest::newRow("more entries than columns")
        << 1 << 2 << QStringList { "0,1,2" } << 3 << "" << shell::GetResText(4925).arg(7).arg(1).arg(2);
}

void TestKeyboardLayout::keyGrid()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QStringList, rowTexts);
    QFETCH(int, keys);
    QFETCH(QString, places);
    QFETCH(QString, problem);
    KeyboardType type;
    type.code = 7;
    type.rows = rows;
    type.cols = cols;
    type.rowTexts = rowTexts;
    type.keys = keys;
    const KeyGrid grid = BuildKeyGrid(type);
    // A problem and places are checked together: refused grids must draw no places.
    QCOMPARE(grid.problem, problem);
    QStringList drawn;
    for (const KeyPlace& p : grid.places) {
        drawn << QStringLiteral("%1@%2:%3").arg(p.key).arg(p.row).arg(p.column);
    }
    QCOMPARE(drawn.join(QLatin1Char(' ')), places);
}

void TestKeyboardLayout::missingKeyRecordsAreCreated()
{
    // a new keyboard of the 40-key type gets key records 0-39 with the defaults
    m_db.data().execute(QStringLiteral("insert into D91 (F1, F2, F3, Update) values (2, 4, 'Theke', 0)"));
    KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), 2);
    QVERIFY2(load.keyboard, qPrintable(load.problem));
    QCOMPARE(load.keyboard->createdKeys, 40);
    QCOMPARE(load.keyboard->places.size(), 40);
    QCOMPARE(load.keyboard->layerCount(), 2);
    // The created records are keys 0 to 39 of keyboard 2, all with the default values checked
    // below.
    QCOMPARE(m_db.value("select count(*) from D01 where F1=2").toInt(), 40);
    QCOMPARE(m_db.value("select min(Key) from D01 where F1=2").toInt(), 0);
    QCOMPARE(m_db.value("select max(Key) from D01 where F1=2").toInt(), 39);
    QCOMPARE(m_db.value("select count(*) from D01 where F1=2 and Value=96 and Parameter=0 and ttext='' and "
                        "P2=0 and tt2='' and P3=0 and TT5='' and Update=0")
                 .toInt(),
        40);
    // opening again adds nothing
    QCOMPARE(ReadKeyboard(m_db.data(), m_db.sys(), 2).keyboard->createdKeys, 0);
    QCOMPARE(m_db.value("select count(*) from D01 where F1=2").toInt(), 40);

    // keyboard 1 (60 keys) turned into the 80-key type keeps its keys and gets 60-79
    m_db.data().execute(
        QStringLiteral("update D01 set Parameter=7, ttext='Brot', Value=255 where F1=1 and Key=59"));
    // Type 3 has 80 keys, so 80 minus the 60 existing records gives 20 new ones.
    m_db.data().execute(QStringLiteral("update D91 set F2=3 where F1=1"));
    load = ReadKeyboard(m_db.data(), m_db.sys(), 1);
    QVERIFY2(load.keyboard, qPrintable(load.problem));
    QCOMPARE(load.keyboard->createdKeys, 20);
    QCOMPARE(m_db.value("select count(*) from D01 where F1=1").toInt(), 80);
    const KeyRecord* kept = load.keyboard->key(59);
    QVERIFY(kept);
    QCOMPARE(kept->layer[0], (KeyAssignment { 7, QStringLiteral("Brot") }));
    QVERIFY(kept->fixed());
    QVERIFY(load.keyboard->key(79));
    // Keys stop at 79, the last of the 80-key type.
    QVERIFY(!load.keyboard->key(80));
}

void TestKeyboardLayout::keyboardsThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no such keyboard") << "" << 9 << shell::GetResText(4918).arg(9);
    QTest::newRow("no such type") << "update D91 set F2=77 where F1=1" << 1
                                  << shell::GetResText(4919).arg(1).arg(77);
    // A "sys:" prefix sends the setup statement to the system database where keyboard types live.
    QTest::newRow("type without rows")
        << "sys:update keyboard set Rows=0 where F0=1" << 1 << shell::GetResText(4920).arg(1).arg(0).arg(10);
    QTest::newRow("row entry no number")
        << "sys:update keyboard set R2='10,11,zwölf' where F0=1" << 1
        << shell::GetResText(4922).arg(1).arg(2).arg(QStringLiteral("zwölf"));
    // R6 names key 60 on a type with 60 keys, one past the last.
    QTest::newRow("row entry above Keys") << "sys:update keyboard set R6='50,51,60' where F0=1" << 1
                                          << shell::GetResText(4923).arg(1).arg(6).arg(60).arg(60);
    // Key 5 already appears in an earlier row of this type.
    QTest::newRow("repeated entry") << "sys:update keyboard set R6='50,51,5' where F0=1" << 1
                                    << shell::GetResText(4924).arg(1).arg(6).arg(5);
}

void TestKeyboardLayout::keyboardsThatCannotBeOpened()
{
    QFETCH(QString, setup);
    QFETCH(int, number);
    QFETCH(QString, problem);
    if (setup.startsWith(QLatin1String("sys:"))) {
        m_db.sys().execute(setup.mid(4));
    } else if (!setup.isEmpty()) {
        m_db.data().execute(setup);
    }
    // D01 is emptied first so the count below shows that a refused read creates no key records.
    m_db.data().execute(QStringLiteral("delete * from D01"));
    const KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), number);
    QVERIFY(!load.keyboard);
    QCOMPARE(load.problem, problem);
    // nothing is created for a keyboard that cannot be drawn
    QCOMPARE(m_db.value("select count(*) from D01").toInt(), 0);
}

void TestKeyboardLayout::saveDerivesDirectKeysIntoTheArticleTable_data()
{
    // Scale model 3 stores articles in D55 with the key in F8; model 1 in D05 with F7.
    QTest::addColumn<int>("scaleModel");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("D05") << 1 << "D05"
                         << "F7";
    QTest::newRow("model 3: D55") << 3 << "D55"
                                  << "F8";
}

void TestKeyboardLayout::saveDerivesDirectKeysIntoTheArticleTable()
{
    QFETCH(int, scaleModel);
    QFETCH(QString, table);
    QFETCH(QString, column);
    const QString other = table == QLatin1String("D05") ? QStringLiteral("D55") : QStringLiteral("D05");
    addArticle(table, 12, QStringLiteral("Salami"));
    addArticle(table, 13, QStringLiteral("Käse; alt"));
    addArticle(table, 14, QStringLiteral("Brot"), 33); // had key 33, is on no key now
    addArticle(table, 15, QStringLiteral("Milch")); // no key before or after
    // The same article number in the other table with key 44 shows that only the chosen table
    // changes.
    addArticle(other, 12, QStringLiteral("elsewhere"), 44);

    KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), 1);
    QVERIFY2(load.keyboard, qPrintable(load.problem));
    // A copy is edited and handed to SaveKeyboard, as the designer would.
    Keyboard keyboard = *load.keyboard;
    keyboard.key(5)->layer[1] = { 12, QStringLiteral("Salami") };
    keyboard.key(3)->layer[0] = { 13, QStringLiteral("Käse; alt") };
    keyboard.description = QStringLiteral("Verkauf");
    SaveKeyboard(m_db.data(), keyboard, ArticleTableFor(scaleModel));

    QCOMPARE(m_db.value("select P2 from D01 where F1=1 and Key=5").toInt(), 12);
    QCOMPARE(m_db.value("select tt2 from D01 where F1=1 and Key=5").toString(), QStringLiteral("Salami"));
    QCOMPARE(m_db.value("select Parameter from D01 where F1=1 and Key=3").toInt(), 13);
    QCOMPARE(
        m_db.value("select ttext from D01 where F1=1 and Key=3").toString(), QStringLiteral("Käse; alt"));
    // Saving marks all 60 key records of keyboard 1 as updated, not only the edited ones.
    QCOMPARE(m_db.value("select count(*) from D01 where F1=1 and Update=1").toInt(), 60);
    QCOMPARE(m_db.value("select F3 from D91 where F1=1").toString(), QStringLiteral("Verkauf"));
    QCOMPARE(m_db.value("select Update from D91 where F1=1").toInt(), 1);
    // The D91 entry in UPD is set, flagging the keyboard table as changed.
    QVERIFY(m_db.value("select F2 from UPD where F1='D91'").toInt() != 0);

    const auto key = [&](int article) {
        return m_db.value(QStringLiteral("select %1 from %2 where F1=?").arg(column, table), { article })
            .toInt();
    };
    const auto changed = [&](int article) {
        return m_db.value(QStringLiteral("select Update from %1 where F1=?").arg(table), { article }).toInt();
    };
    // An article on key 5's second layer gets 85, one on key 3's first layer gets 3.
    QCOMPARE(key(12), 85);
    QCOMPARE(key(13), 3);
    // Article 14 lost key 33, so it is cleared to 0 and marked changed; article 15 had no key and
    // stays unmarked.
    QCOMPARE(key(14), 0);
    QCOMPARE(key(15), 0);
    QCOMPARE(changed(12), 1);
    QCOMPARE(changed(13), 1);
    QCOMPARE(changed(14), 1);
    QCOMPARE(changed(15), 0);
    // the other article table is not touched
    const QString otherColumn = other == QLatin1String("D55") ? QStringLiteral("F8") : QStringLiteral("F7");
    QCOMPARE(m_db.value(QStringLiteral("select %1 from %2 where F1=12").arg(otherColumn, other)).toInt(), 44);
}

void TestKeyboardLayout::failedSaveKeepsTheOldKeys()
{
    addArticle(QStringLiteral("D05"), 12, QStringLiteral("Salami"), 33);
    addArticle(QStringLiteral("D05"), 13, QStringLiteral("Wurst"));
    m_db.data().execute(QStringLiteral("update D01 set Parameter=12, ttext='Salami' where F1=1 and Key=33"));
    KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), 1);
    QVERIFY(load.keyboard);
    Keyboard keyboard = *load.keyboard;
    keyboard.key(33)->layer[0] = {};
    keyboard.key(4)->layer[0] = { 13, QStringLiteral("Wurst") };
    // the last step of the derivation fails, after the keys and the clearing
    QVERIFY(injectFailure(QStringLiteral("create trigger failing before update of F7 on D05 when new.F7 = 4 "
                                         "begin select raise(abort, 'injected failure'); end")));
    // The failure surfaces as an exception, and everything written before it must be rolled back.
    QVERIFY_THROWS_EXCEPTION(datastore::DbException, SaveKeyboard(m_db.data(), keyboard, ArticleTableFor(1)));
    QCOMPARE(m_db.value("select Parameter from D01 where F1=1 and Key=33").toInt(), 12);
    QCOMPARE(m_db.value("select Parameter from D01 where F1=1 and Key=4").toInt(), 0);
    QCOMPARE(m_db.value("select count(*) from D01 where Update=1").toInt(), 0);
    QCOMPARE(m_db.value("select F7 from D05 where F1=12").toInt(), 33);
    QCOMPARE(m_db.value("select Update from D05 where F1=12").toInt(), 0);
    QCOMPARE(m_db.value("select count(*) from UPD where F1='D91' and F2<>0").toInt(), 0);
    // Depth 0 shows the transaction was ended even though the save threw.
    QCOMPARE(m_db.data().transactionDepth(), 0);
}

void TestKeyboardLayout::savedKeysGoOutAs5ARecords()
{
    addArticle(QStringLiteral("D05"), 12, QStringLiteral("Salami"));
    addArticle(QStringLiteral("D05"), 7, QStringLiteral("Brot"));
    KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), 1);
    QVERIFY(load.keyboard);
    Keyboard keyboard = *load.keyboard;
    keyboard.key(5)->layer[1] = { 12, QStringLiteral("Salami") };
    keyboard.key(0)->layer[0] = { 7, QStringLiteral("Brot") };
    SaveKeyboard(m_db.data(), keyboard, ArticleTableFor(1));

    QTemporaryDir dir;
    transfer::BuildContext ctx;
    transfer::TransferJob job(m_db.data(), ctx);
    transfer::TransferOptions options;
    options.exportMode = true;
    options.exportName = dir.filePath(QStringLiteral("keys.txt"));
    // "D05u;" exports the changed articles; key records come out with them.
    const transfer::TransferResult result = job.ExportData(QStringLiteral("D05u;"), options);
    QVERIFY(result.completed);
    QFile file(result.file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> keys;
    QList<QByteArray> articles;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Key records start with "005A00"; the next 18 characters are compared, and article lines
        // starting "00L200M" give 9 characters each.
        if (line.startsWith("005A00")) {
            keys << line.mid(6, 18);
        } else if (line.startsWith("00L200M")) {
            articles << line.mid(7, 9);
        }
    }
    QCOMPARE(keys.size(), 60);
    QCOMPARE(keys.at(0), QByteArray("000000007080000000"));
    QCOMPARE(keys.at(5), QByteArray("005000000085000012"));
    QCOMPARE(keys.at(6), QByteArray("006000000086000000"));
    // the changed articles carry their direct keys
    QCOMPARE(articles, (QList<QByteArray> { "000007000", "000012085" }));
}

void TestKeyboardLayout::aSmallerTypeSendsOnlyItsKeys()
{
    // keyboard 1 has the 60 key records of its type; the type becomes the 40-key one
    QVERIFY(ReadKeyboard(m_db.data(), m_db.sys(), 1).keyboard);
    QCOMPARE(m_db.value("select count(*) from D01 where F1=1").toInt(), 60);
    m_db.data().execute(QStringLiteral("update D91 set F2=4 where F1=1"));
    // Exports D01 and returns the key numbers, read from the three digits after the record prefix;
    // the context needs the system database to know the type.
    auto sentKeys = [this] {
        QTemporaryDir dir;
        transfer::BuildContext ctx;
        ctx.sysDb = &m_db.sys();
        transfer::TransferJob job(m_db.data(), ctx);
        transfer::TransferOptions options;
        options.exportMode = true;
        options.exportName = dir.filePath(QStringLiteral("keys.txt"));
        const transfer::TransferResult result = job.ExportData(QStringLiteral("D01;"), options);
        QList<int> keys;
        QFile file(result.file);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("005A00")) {
                    keys << line.mid(6, 3).toInt();
                }
            }
        }
        return keys;
    };
    // the transfer leaves out the keys the type no longer has, before and after the designer saved
    QList<int> expected;
    for (int k = 0; k < 40; ++k) {
        expected << k;
    }
    // Even before the designer reopens the keyboard, the 60 stored records go out as keys 0 to 39
    // only.
    QCOMPARE(sentKeys(), expected);
    KeyboardLoad load = ReadKeyboard(m_db.data(), m_db.sys(), 1);
    QVERIFY2(load.keyboard, qPrintable(load.problem));
    // The read keeps only the type's 40 keys although 60 records are stored.
    QCOMPARE(int(load.keyboard->keys.size()), 40);
    // Saving then removes records 40 to 59 from D01.
    SaveKeyboard(m_db.data(), *load.keyboard, ArticleTableFor(1));
    QCOMPARE(m_db.value("select count(*) from D01 where F1=1").toInt(), 40);
    QCOMPARE(m_db.value("select max(Key) from D01 where F1=1").toInt(), 39);
    QCOMPARE(sentKeys(), expected);
}

void TestKeyboardLayout::articleListFollowsPlacedArticles()
{
    KeyboardArticleModel model;
    // The tester watches every change the model signals and fails the test on inconsistent ones.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset(
        { { 1, QStringLiteral("Zwiebel") }, { 2, QStringLiteral("apfel") }, { 3, QStringLiteral("Brot") },
            { 4, QStringLiteral("Apfel") }, { 10, QStringLiteral("Milch") } },
        { { 2, 1 } });
    const auto listed = [&] {
        QList<int> numbers;
        for (int r = 0; r < model.rowCount(); ++r) {
            numbers << model.articleAt(r);
        }
        return numbers;
    };
    QCOMPARE(listed(), (QList<int> { 1, 3, 4, 10 }));
    // The number column shows the article number padded to six digits.
    QCOMPARE(model.data(model.index(3, 0)).toString(), QStringLiteral("000010"));
    QCOMPARE(model.data(model.index(3, 1)).toString(), QStringLiteral("Milch"));

    model.place(3);
    QCOMPARE(listed(), (QList<int> { 1, 4, 10 }));
    // the same article on a second key: it comes back only when both are freed
    model.place(3);
    model.release(3);
    QVERIFY(!model.isListed(3));
    model.release(3);
    QCOMPARE(listed(), (QList<int> { 1, 3, 4, 10 }));

    model.sort(KeyboardArticleModel::NameColumn, Qt::AscendingOrder);
    // Names compare ignoring case: Apfel, Brot, Milch, Zwiebel.
    QCOMPARE(listed(), (QList<int> { 4, 3, 10, 1 }));
    model.release(2); // "apfel" and "Apfel": equal names go by number
    // Released into the sorted list, "apfel" (2) comes before "Apfel" (4) because equal names go
    // by number.
    QCOMPARE(listed(), (QList<int> { 2, 4, 3, 10, 1 }));
    model.sort(KeyboardArticleModel::NumberColumn, Qt::DescendingOrder);
    QCOMPARE(listed(), (QList<int> { 10, 4, 3, 2, 1 }));
    model.place(4);
    model.release(4);
    // Placing and releasing article 4 returns it to the same place in the descending order.
    QCOMPARE(listed(), (QList<int> { 10, 4, 3, 2, 1 }));
    // numbers that are no active article never enter the list
    model.release(99);
    // Releasing 99, which is not in the article list, and placing 0 leave the five rows as they
    // are.
    model.place(0);
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(!model.article(99));
    QCOMPARE(model.article(3)->name, QStringLiteral("Brot"));
}

QTEST_GUILESS_MAIN(TestKeyboardLayout)
#include "tst_keyboardlayout.moc"
